// The JSON readers and the Device reader: any bytes give a value or a FormatException.
#include "framework/errors.h"
#include "framework/json.h"
#include "models/device.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace varnesk;
    // Input that is not a JSON object ends here quietly, since a FormatException is an accepted
    // answer.
    try {
        const Json json = decodeJsonObject(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), u"Fuzz");
        for (const auto &[key, value] : json.items()) {
            // A separate try for each reader lets a wrong type in one still leave the others to
            // run on the same key.
            try { (void)optionalString(json, key); } catch (const FormatException &) {}
            try { (void)optionalBool(json, key); } catch (const FormatException &) {}
            try { (void)optionalInt(json, key); } catch (const FormatException &) {}
            (void)enumByName<DeviceType>(value);
        }
        try {
            const Device device = Device::fromJson(json);
            // Compares records rather than JSON text, so the written form may differ from the
            // input.
            if (!(Device::fromJson(device.toJson()) == device))
                std::abort();
        } catch (const FormatException &) {
        }
    } catch (const FormatException &) {
    }
    return 0;
}
