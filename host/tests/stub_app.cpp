// The application library stand-in: records the entry-point arguments byte for byte.
#include <string>

#include "stub_log.h"

extern "C" __declspec(dllexport) void vk_app_main(int count, const char* const* arguments) {
  StubLog("app", "argc %d", count);
  for (int i = 0; i < count; ++i) {
    std::string hex;
    for (const char* c = arguments[i]; *c != '\0'; ++c) {
      char byte[3];
      std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(*c));
      hex += byte;
    }
    StubLog("app", "arg %d [%s]", i, hex.c_str());
  }
}
