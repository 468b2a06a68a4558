/*
 * Debug console output and UTF-8 conversion of the command line for the host. The argument reader
 * passes each wide argument through Utf8FromWide, which reports failure as an empty string.
 */
#include "utils.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

#include "engine_api.h"

namespace {
// The longest command line that Windows passes to a process.
constexpr size_t kMaxTextUnits = 32767;
}  // namespace

void AttachDebugConsole() {
  if (!::AllocConsole()) {
    return;
  }
  std::freopen("CONOUT$", "w", stdout);
  // If standard error cannot be reopened, descriptor 2 is made a copy of standard output's.
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  VkeResyncOutputStreams();
}

std::vector<std::string> GetUtf8CommandLineArguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return {};
  }
  std::vector<std::string> result;
  // Starts at 1 to skip the program name. An argument that cannot be converted becomes an empty
  // string, so later ones keep their positions.
  for (int i = 1; i < count; ++i) {
    result.push_back(Utf8FromWide(arguments[i]));
  }
  ::LocalFree(arguments);
  return result;
}

std::string Utf8FromWide(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  const int length = static_cast<int>(::wcsnlen(text, kMaxTextUnits));
  // With an explicit length the size excludes a terminator: one "é" gives 2 bytes. Empty text
  // gives 0 and returns early.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
  if (size == 0) {
    return {};
  }
  std::string utf8(static_cast<size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size,
                            nullptr, nullptr) == 0) {
    return {};
  }
  return utf8;
}
