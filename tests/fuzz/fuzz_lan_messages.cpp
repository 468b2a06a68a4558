// The peer messages' readers: any bytes give a record or a FormatException, and what a writer
// emits reads back as the same record.
#include "core/protocol/messages.h"
#include "framework/errors.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace varnesk;

template <typename T>
void roundTrip(const T &value)
{
    if (!(T::fromJson(decodeJsonObject(serializeJson(value.toJson()), u"Fuzz")) == value))
        std::abort();
}

template <typename T, typename Read>
void tryRead(Read &&read)
{
    try {
        roundTrip<T>(read());
    } catch (const FormatException &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    tryRead<InfoDto>([&] { return InfoDto::deserialize(text); });
    tryRead<RegisterDto>([&] { return RegisterDto::deserialize(text); });
    tryRead<MulticastDto>([&] { return MulticastDto::deserialize(text); });
    Json json;
    try {
        json = decodeJsonObject(text, u"Fuzz");
    } catch (const FormatException &) {
        return 0;
    }
    tryRead<InfoRegisterDto>([&] { return InfoRegisterDto::fromJson(json); });
    tryRead<FileMetadata>([&] { return FileMetadata::fromJson(json); });
    try {
        // The kind travels as a MIME type, so only the rest must survive the trip.
        const FileDto file = FileDto::fromJson(json);
        FileDto back = FileDto::fromJson(decodeJsonObject(serializeJson(file.toJson()), u"Fuzz"));
        back.fileType = file.fileType;
        if (!(back == file))
            std::abort();
    } catch (const FormatException &) {
    }
    return 0;
}
