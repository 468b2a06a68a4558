// The chunked body decoder: any bytes, cut into pieces and read with a small output bound, give
// the same status and body as one whole read, and never more body than input.
#include "framework/http/chunkeddecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace varnesk;
    if (size < 1)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ChunkedDecoder whole;
    QByteArray wholeOut;
    const ChunkedDecoder::Step wholeStep = whole.decode(bytes, wholeOut, bytes.size() + 1);
    if (wholeOut.size() > bytes.size() || wholeStep.consumed > bytes.size())
        std::abort();

    ChunkedDecoder pieces;
    QByteArray out;
    qsizetype pos = 0;
    ChunkedDecoder::Step step;
    while (pos < bytes.size()) {
        const qsizetype end = qMin(bytes.size(), pos + piece);
        const qsizetype before = out.size();
        step = pieces.decode(bytes.sliced(pos, end - pos), out, 7);
        if (out.size() - before > 7)
            std::abort();
        pos += step.consumed;
        if (step.status != ChunkedDecoder::Status::NeedMore)
            break;
        if (step.consumed == 0 && out.size() == before && end - pos > 0)
            std::abort(); // no progress with input left and room for output
    }
    if (pos >= bytes.size() && step.status == ChunkedDecoder::Status::NeedMore
        && wholeStep.status != ChunkedDecoder::Status::NeedMore)
        std::abort();
    if (step.status != ChunkedDecoder::Status::NeedMore && step.status != wholeStep.status)
        std::abort();
    if (wholeStep.status == ChunkedDecoder::Status::Done && (out != wholeOut || pos != wholeStep.consumed))
        std::abort();
    return 0;
}
