// The request-head parser: any bytes give Complete, Incomplete or Invalid within the limits, and
// feeding the same bytes in two pieces (resuming) gives the same answer as feeding them whole.
#include "framework/http/requestparser.h"

#include <cstdint>
#include <cstdlib>

// Parses the input once as a whole, then as a prefix followed by a resumed parse, and aborts when
// the two answers differ.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace varnesk;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RequestHeadLimits limits;
    // Tight limits let short inputs reach the limit checks.
    limits.maxLineBytes = 256;
    limits.maxHeaderCount = 8;
    limits.maxHeadBytes = 1024;

    const HeadParseResult whole = parseRequestHead(bytes, limits);
    if (whole.status == HeadParseResult::Status::Complete) {
        if (whole.consumed <= 0 || whole.consumed > bytes.size() || whole.consumed > limits.maxHeadBytes)
            std::abort();
        if (whole.head.headers.size() > limits.maxHeaderCount || !whole.head.path.startsWith('/'))
            std::abort();
        (void)bodyFraming(whole.head);
        (void)decodeQuery(whole.head.rawQuery);
    } else if (whole.status == HeadParseResult::Status::Invalid) {
        if (whole.errorStatus < 400 || whole.errorStatus > 505)
            std::abort();
    }

    // The first byte picks the split and still counts as input. The modulus allows 0 up to the
    // full size: 10 bytes starting with 'G' (71) split at 71 % 11 = 5. Empty input must not read
    // data[0].
    const qsizetype split = size > 0 ? qsizetype(data[0]) % (bytes.size() + 1) : 0;
    const HeadParseResult first = parseRequestHead(bytes.first(split), limits);
    if (first.status == HeadParseResult::Status::Incomplete) {
        // Resuming passes the whole buffer again, with first.consumed as the starting offset, not
        // just the remaining bytes.
        const HeadParseResult resumed = parseRequestHead(bytes, limits, first.consumed);
        if (resumed.status != whole.status || resumed.consumed != whole.consumed
            || resumed.errorStatus != whole.errorStatus || resumed.head.headers != whole.head.headers)
            std::abort();
    }
    return 0;
}
