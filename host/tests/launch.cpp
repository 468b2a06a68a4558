// launch [--cwd FOLDER] PROGRAM [ARGUMENTS]: starts PROGRAM with the command line
// "PROGRAM" ARGUMENTS, where \uXXXX in ARGUMENTS stands for that UTF-16 unit (so a lone
// surrogate can be passed), waits for it and ends with its exit code.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Unescape(const std::wstring& text) {
  std::wstring result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 5 < text.size() && text[i + 1] == L'u') {
      result += static_cast<wchar_t>(std::wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
      i += 5;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  int next = 1;
  const wchar_t* folder = nullptr;
  if (next + 1 < count && std::wcscmp(arguments[next], L"--cwd") == 0) {
    folder = arguments[next + 1];
    next += 2;
  }
  if (next >= count) {
    std::fprintf(stderr, "usage: launch [--cwd FOLDER] PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  const wchar_t* program = arguments[next];
  std::wstring command_line = L"\"" + std::wstring(program) + L"\"";
  if (next + 1 < count && arguments[next + 1][0] != L'\0') {
    command_line += L" " + Unescape(arguments[next + 1]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                        &startup, &process)) {
    std::fprintf(stderr, "launch: CreateProcessW failed with %lu\n", ::GetLastError());
    return 3;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
