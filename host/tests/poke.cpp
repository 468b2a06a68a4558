// poke COMMAND [ARGS] [; COMMAND [ARGS]]...: looks at and talks to the host's main window (class
// HOST_WIN32_WINDOW) and reads the program's resources, one output line per command. Ends with
// 0, or 1 when a command failed, 2 when a wait ran out.
//   wait exists|visible|hidden|gone MS     state
//   send|post|send-view MSG WPARAM LPARAM  (send-view: to the engine's view)
//   reg-dword KEY NAME VALUE   reg-sz KEY NAME TEXT   reg-delete KEY NAME   (under HKCU)
//   version FILE   resources FILE   capture FILE.bmp
//   idle MS   (keeps Wine's own processes up between the programs that a test starts)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::wstring>;

// The length -1 makes the first call count the terminator too, so "ab" gives 3 and the string gets
// 2 characters. The second call writes its terminator onto the string's own. A failed conversion
// gives an empty string.
std::string Utf8(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
  return result;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 010 is 8. Text that is no
// number gives 0 rather than an error. Values too large are clamped to the signed maximum, so pass
// -1 to get all bits set.
long long Number(const std::wstring& text) {
  return std::wcstoll(text.c_str(), nullptr, 0);
}

HWND MainWindow() {
  return ::FindWindowW(L"HOST_WIN32_WINDOW", nullptr);
}

// Polls every 25 ms. A missing window counts as gone, not as hidden, since the hidden state needs
// a window that exists.
int Wait(const Arguments& args) {
  const std::wstring& state = args.at(1);
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(Number(args.at(2)));
  for (;;) {
    HWND window = MainWindow();
    bool reached = state == L"exists"    ? window != nullptr
                   : state == L"visible" ? window != nullptr && ::IsWindowVisible(window)
                   : state == L"hidden"  ? window != nullptr && !::IsWindowVisible(window)
                                         : window == nullptr;
    if (reached) {
      std::printf("wait %s ok\n", Utf8(state).c_str());
      return 0;
    }
    // The deadline is tested after the state, so a wait of 0 ms still looks once.
    if (::GetTickCount64() >= deadline) {
      std::printf("wait %s timed out\n", Utf8(state).c_str());
      return 2;
    }
    ::Sleep(25);
  }
}

// Prints the window rectangle as left, top, width and height. The client rectangle starts at 0,0,
// so its right and bottom are already its size. The icon flag looks at the window class, not at an
// icon set on the single window.
int State() {
  HWND window = MainWindow();
  if (window == nullptr) {
    std::printf("state none\n");
    return 1;
  }
  RECT frame{};
  ::GetWindowRect(window, &frame);
  RECT client{};
  ::GetClientRect(window, &client);
  wchar_t title[256] = L"";
  ::GetWindowTextW(window, title, 256);
  std::printf("state visible=%d rect=%ld,%ld,%ld,%ld client=%ldx%ld icon=%d title=%s\n",
              ::IsWindowVisible(window) ? 1 : 0, frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top, client.right, client.bottom,
              ::GetClassLongPtrW(window, GCLP_HICON) != 0 ? 1 : 0, Utf8(title).c_str());
  return 0;
}

// Posting returns without waiting for the host, while both send forms wait for the message result.
// Missing numbers make at() throw, which wmain reports.
int Message(const Arguments& args) {
  HWND window = MainWindow();
  if (window != nullptr && args[0] == L"send-view") {
    // Takes the first child in Z order as the engine's view. Without a child this is null and ends
    // in the "no window" answer below.
    window = ::GetWindow(window, GW_CHILD);
  }
  if (window == nullptr) {
    std::printf("%s: no window\n", Utf8(args[0]).c_str());
    return 1;
  }
  const auto message = static_cast<UINT>(Number(args.at(1)));
  const auto wparam = static_cast<WPARAM>(Number(args.at(2)));
  const auto lparam = static_cast<LPARAM>(Number(args.at(3)));
  if (args[0] == L"post") {
    return ::PostMessageW(window, message, wparam, lparam) ? (std::printf("posted\n"), 0) : 1;
  }
  DWORD_PTR result = 0;
  // Running into the 20 second limit also lands here and still ends with 0, so a test has to read
  // the output line to tell an answer from none.
  if (!::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 20000, &result)) {
    // The window may be gone by the time the answer would come (WM_ENDSESSION, WM_CLOSE).
    std::printf("result none\n");
    return 0;
  }
  std::printf("result=%lld\n", static_cast<long long>(result));
  return 0;
}

int Registry(const Arguments& args) {
  const std::wstring& key = args.at(1);
  const std::wstring& name = args.at(2);
  LSTATUS status;
  if (args[0] == L"reg-dword") {
    DWORD value = static_cast<DWORD>(Number(args.at(3)));
    status = ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_DWORD, &value,
                               sizeof(value));
  } else if (args[0] == L"reg-sz") {
    const std::wstring& text = args.at(3);
    // The size is in bytes and includes the terminator: "on" is (2 + 1) * 2 = 6.
    status = ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_SZ,
                               text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  } else {
    status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
    // Deleting what is already absent counts as done, so a test can clean up without knowing
    // whether the value was set.
    if (status == ERROR_FILE_NOT_FOUND) {
      status = ERROR_SUCCESS;
    }
  }
  std::printf("%s %s %s\n", Utf8(args[0]).c_str(), Utf8(name).c_str(),
              status == ERROR_SUCCESS ? "ok" : "failed");
  return status == ERROR_SUCCESS ? 0 : 1;
}

int Version(const Arguments& args) {
  const std::wstring& file = args.at(1);
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &handle);
  // The pointers that VerQueryValueW hands out below lead into this block, so it has to live until
  // the last line is printed.
  std::vector<char> block(size);
  if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    std::printf("version none\n");
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    // Each version is two 32-bit halves of two words each: 0x00010002 in the upper half prints as
    // 1.2. The mask drops flag bits that the file does not declare as valid.
    std::printf("version fixed file=%u.%u.%u.%u product=%u.%u.%u.%u type=%lu os=0x%lx "
                "flags=0x%lx\n",
                unsigned{HIWORD(fixed->dwFileVersionMS)}, unsigned{LOWORD(fixed->dwFileVersionMS)},
                unsigned{HIWORD(fixed->dwFileVersionLS)}, unsigned{LOWORD(fixed->dwFileVersionLS)},
                unsigned{HIWORD(fixed->dwProductVersionMS)}, unsigned{LOWORD(fixed->dwProductVersionMS)},
                unsigned{HIWORD(fixed->dwProductVersionLS)}, unsigned{LOWORD(fixed->dwProductVersionLS)},
                fixed->dwFileType, fixed->dwFileOS, fixed->dwFileFlags & fixed->dwFileFlagsMask);
  }
  WORD* translation = nullptr;
  // Here the length is in bytes, and one language and code page pair takes 4. Just the first pair
  // is printed.
  if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
      length >= 4) {
    std::printf("version translation=%04x%04x\n", translation[0], translation[1]);
  }
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                             L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    // The string table is fixed and does not follow the translation read above. Strings stored
    // under another table, and keys that are absent, print no line.
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
    wchar_t* text = nullptr;
    if (::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) {
      std::printf("version %s=%s\n", Utf8(key).c_str(), Utf8(text).c_str());
    }
  }
  return 0;
}

BOOL CALLBACK ListType(HMODULE, LPWSTR type, LONG_PTR) {
  // A type is either a small integer stored in the pointer itself or a real string. Icons, for
  // example, come as 3, which must not be read as an address.
  if (IS_INTRESOURCE(type)) {
    std::printf("resources type %u\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(type)));
  } else {
    std::printf("resources type %s\n", Utf8(type).c_str());
  }
  // TRUE keeps the enumeration going to the next type.
  return TRUE;
}

// The answer points into the loaded module: it needs no release, but ends with FreeLibrary. When
// nothing is found it is null and size stays untouched.
const unsigned char* Resource(HMODULE module, const wchar_t* name, const wchar_t* type,
                              DWORD* size) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (found == nullptr) {
    return nullptr;
  }
  *size = ::SizeofResource(module, found);
  return static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
}

// PNG stores its numbers with the highest byte first: 0, 0, 1, 0 is 256.
unsigned ReadBig32(const unsigned char* bytes) {
  return (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

int Resources(const Arguments& args) {
  // Loaded as data, the file's code does not run, so its resources can be read without starting
  // anything.
  HMODULE module = ::LoadLibraryExW(args.at(1).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    std::printf("resources none\n");
    return 1;
  }
  ::EnumResourceTypesW(module, ListType, 0);
  DWORD size = 0;
  const unsigned char* group = Resource(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON, &size);
  if (group != nullptr && size >= 6) {
    const unsigned count = group[4] | (group[5] << 8);
    std::printf("resources icon-group 101 count=%u\n", count);
    // The group is a 6-byte header and then 14 bytes per icon. Checking the end of each entry
    // stops a count larger than the data: with 40 bytes, two entries fit (34) and a third (48)
    // does not.
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= size; ++i) {
      const unsigned char* entry = group + 6 + 14 * i;
      const unsigned bits = entry[6] | (entry[7] << 8);
      // The entry holds the number of the RT_ICON resource with the image, not the image itself.
      const unsigned id = entry[12] | (entry[13] << 8);
      DWORD image_size = 0;
      const unsigned char* image = Resource(module, MAKEINTRESOURCEW(id), RT_ICON, &image_size);
      // The highest offset read below is 25, so an image of more than 26 bytes covers the
      // signature and the header fields.
      const bool png = image != nullptr && image_size > 26 &&
                       std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0;
      // The width is a single byte, in which 0 stands for 256.
      std::printf("resources icon size=%u bits=%u png=%d", entry[0] == 0 ? 256 : entry[0], bits,
                  png ? 1 : 0);
      if (png) {
        std::printf(" pixels=%ux%u depth=%u colour=%u", ReadBig32(image + 16),
                    ReadBig32(image + 20), image[24], image[25]);
      }
      std::printf("\n");
    }
  }
  const unsigned char* manifest = Resource(module, MAKEINTRESOURCEW(1), RT_MANIFEST, &size);
  if (manifest != nullptr) {
    // Resource data need not end in a null, so the length comes from the resource size.
    std::string text(reinterpret_cast<const char*>(manifest), size);
    // Line breaks become spaces to keep the manifest on one output line.
    for (char& c : text) {
      if (c == '\r' || c == '\n') {
        c = ' ';
      }
    }
    std::printf("resources manifest %s\n", text.c_str());
  }
  ::FreeLibrary(module);
  return 0;
}

// The main window as shown on the screen, as a 24-bit BMP.
int Capture(const Arguments& args) {
  // The pixels come from the screen, not from the window, so anything lying over the window is
  // captured too.
  HWND window = MainWindow();
  RECT frame{};
  if (window == nullptr || !::GetWindowRect(window, &frame)) {
    std::printf("capture: no window\n");
    return 1;
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A positive height makes the rows run bottom-up, the order a BMP file uses, so the pixels can
  // be written as they are.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // This memory belongs to the bitmap, so the file is written before the bitmap is deleted.
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Kept to be put back later, because a bitmap should not be deleted while selected into a device
  // context.
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  ::GdiFlush();
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
  const DWORD stride = ((width * 3 + 3) / 4) * 4;
  const DWORD image_size = stride * height;
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  // The pixels follow both headers directly: 14 + 40 = 54.
  header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
  header.bfSize = header.bfOffBits + image_size;
  FILE* out = _wfopen(args.at(1).c_str(), L"wb");
  bool written = out != nullptr && std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                 std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
                 std::fwrite(bits, image_size, 1, out) == 1;
  if (out != nullptr) {
    std::fclose(out);
  }
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  std::printf("capture %s\n", written ? "ok" : "failed");
  return written ? 0 : 1;
}

int Run(const Arguments& args) {
  const std::wstring& command = args.at(0);
  if (command == L"wait") return Wait(args);
  if (command == L"state") return State();
  if (command == L"send" || command == L"post" || command == L"send-view") return Message(args);
  // A starts-with test: rfind from position 0 can match nowhere else.
  if (command.rfind(L"reg-", 0) == 0) return Registry(args);
  if (command == L"version") return Version(args);
  if (command == L"resources") return Resources(args);
  if (command == L"capture") return Capture(args);
  if (command == L"idle") {
    ::Sleep(static_cast<DWORD>(Number(args.at(1))));
    return 0;
  }
  std::printf("unknown command %s\n", Utf8(command).c_str());
  return 1;
}

}  // namespace

// Splits the arguments at each ";" standing alone and runs the commands in order. The first code
// other than 0 stops the run and becomes the exit code, so later commands can rely on an earlier
// wait.
int wmain(int count, wchar_t** arguments) {
  std::vector<Arguments> commands(1);
  for (int i = 1; i < count; ++i) {
    if (std::wcscmp(arguments[i], L";") == 0) {
      commands.emplace_back();
    } else {
      commands.back().emplace_back(arguments[i]);
    }
  }
  for (const Arguments& command : commands) {
    // Leading, trailing or doubled separators leave empty commands, as does a call without
    // arguments. Skipping them guarantees Run a first word.
    if (command.empty()) {
      continue;
    }
    int code;
    try {
      code = Run(command);
    } catch (const std::exception&) {
      std::printf("%s: missing arguments\n", Utf8(command[0]).c_str());
      code = 1;
    }
    // Flushed after each command, so redirected output shows up before a following wait or idle
    // holds the program.
    std::fflush(stdout);
    if (code != 0) {
      return code;
    }
  }
  return 0;
}
