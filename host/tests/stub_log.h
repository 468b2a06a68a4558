#pragma once
// Shared by the stand-ins: one line per event, appended to the file named by VARNESK_STUB_LOG, and
// the test modes listed in VARNESK_STUB_MODE (comma-separated).

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

inline void StubLog(const char* source, const char* format, ...) {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(L"VARNESK_STUB_LOG", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return;
  }
  char line[2048];
  int used = std::snprintf(line, sizeof(line), "%s: ", source);
  va_list arguments;
  va_start(arguments, format);
  used += std::vsnprintf(line + used, sizeof(line) - used - 1, format, arguments);
  va_end(arguments);
  if (used > static_cast<int>(sizeof(line)) - 2) {
    used = sizeof(line) - 2;
  }
  line[used++] = '\n';
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  ::WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
  ::CloseHandle(file);
}

inline bool StubMode(const char* mode) {
  char modes[512];
  DWORD length = ::GetEnvironmentVariableA("VARNESK_STUB_MODE", modes, sizeof(modes));
  if (length == 0 || length >= sizeof(modes)) {
    return false;
  }
  for (char* token = std::strtok(modes, ","); token != nullptr; token = std::strtok(nullptr, ",")) {
    if (std::strcmp(token, mode) == 0) {
      return true;
    }
  }
  return false;
}

// Messages the tests send to the stand-in view.
constexpr UINT kStubReleaseFrames = WM_APP + 1;
// wParam: MAKEWPARAM(left, top), lParam: MAKELPARAM(width, height) of the suggested rectangle.
constexpr UINT kStubSendDpiChanged = WM_APP + 2;
// Shrinks the view, so that the host's WM_SIZE handling shows by resizing it back.
constexpr UINT kStubShrinkView = WM_APP + 3;

// A registrar of the stand-in engine, as the stand-in plug-ins read it.
struct VkePluginRegistrar {
  char plugin_name[64];
};
