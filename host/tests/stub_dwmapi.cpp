// Records the frame attributes that the host sets.
#include "stub_log.h"

// A BOOL-sized attribute, such as the host's dark-mode flag, is logged with its value. Another
// size is logged without reading the data. The result is S_OK either way.
extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD attribute,
                                                                     LPCVOID data, DWORD size) {
  if (size == sizeof(BOOL)) {
    StubLog("dwmapi", "attribute %lu = %d", attribute, *static_cast<const BOOL*>(data));
  } else {
    StubLog("dwmapi", "attribute %lu size %lu", attribute, size);
  }
  return S_OK;
}
