// The upload offer's reader: any bytes give an offer or a FormatException, and a written offer
// reads back with the same sender and the same files in the same order.
#include "core/protocol/messages.h"
#include "framework/errors.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace varnesk;
    PrepareUploadRequestDto offer;
    try {
        offer = PrepareUploadRequestDto::deserialize(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const FormatException &) {
        return 0;
    }
    PrepareUploadRequestDto back = PrepareUploadRequestDto::deserialize(serializeJson(offer.toJson()));
    if (back.files.size() != offer.files.size())
        std::abort();
    // Kinds travel as MIME types of the names; everything else must come back as it was.
    for (qsizetype i = 0; i < back.files.size(); ++i)
        back.files[i].second.fileType = offer.files[i].second.fileType;
    if (!(back == offer))
        std::abort();
    return 0;
}
