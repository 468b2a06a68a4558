/*
 * Top-level window of the host, holding one child as its content. OpenWindow passes the object to
 * CreateWindowExW, WindowProcedure stores it with the window, and later messages reach
 * HandleMessage through that pointer. The child attached by AttachContent then follows the
 * window's size and takes its focus. All window objects share one window class and a live count,
 * which decides when the class is unregistered.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "engine_api.h"
#include "resource.h"

namespace {

constexpr const wchar_t kWindowClassName[] = L"HOST_WIN32_WINDOW";
constexpr const wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE, newer than the SDK headers at hand.
constexpr DWORD kDarkModeAttribute = 20;

// Counts Win32Window objects, not native windows: an object counts from construction, even before
// OpenWindow.
int g_live_windows = 0;

// Registers the window class on first use and unregisters it when the last window object goes.
class WindowClassRegistrar {
 public:
  static WindowClassRegistrar& Instance() {
    static WindowClassRegistrar registrar;
    return registrar;
  }

  // Registers only when the flag is clear, so windows can be opened again after
  // UnregisterWindowClass has reset it.
  const wchar_t* GetWindowClass() {
    if (!m_registered) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = Win32Window::WindowProcedure;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.lpszClassName = kWindowClassName;
      ::RegisterClassW(&window_class);
      m_registered = true;
    }
    return kWindowClassName;
  }

  void UnregisterWindowClass() {
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    m_registered = false;
  }

 private:
  bool m_registered = false;
};

int Scale(int value, double scale) {
  // The fraction is dropped: 10 at 125% gives 12.
  return static_cast<int>(value * scale);
}

// Lets Windows scale the caption and frame with the monitor; the call exists from Windows 10
// on, so it is looked up.
void EnableNonClientScaling(HWND window) {
  HMODULE user32 = ::LoadLibraryExW(L"User32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) {
    return;
  }
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  // Where the function is missing, the window is still created, just without this scaling.
  if (enable != nullptr) {
    enable(window);
  }
  ::FreeLibrary(user32);
}

}  // namespace

void ApplySystemTheme(HWND window) {
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  // If the setting cannot be read, the frame keeps its current look. A value of 0 means dark, so
  // the flag is the inverse of what is read.
  if (::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &light_theme, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = light_theme == 0;
  ::DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

Win32Window::Win32Window() {
  ++g_live_windows;
}

Win32Window::~Win32Window() {
  // Lowered before Teardown, so that the last object sees zero there and unregisters the class.
  --g_live_windows;
  Teardown();
}

// Opens the window hidden; ShowNormal shows it. Position and size are given for 96 DPI and scaled
// by the monitor nearest to the unscaled origin: at 144 DPI, origin 10, 10 becomes 15, 15 and a
// width of 800 becomes 1200. False means that creation or AfterCreate failed.
bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size) {
  Teardown();
  const wchar_t* window_class = WindowClassRegistrar::Instance().GetWindowClass();

  const POINT target{origin.x, origin.y};
  HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  const double scale = VkeGetDpiForMonitor(monitor) / 96.0;

  HWND window = ::CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return false;
  }
  ApplySystemTheme(window);
  return AfterCreate();
}

void Win32Window::Teardown() {
  // Destroying the window sends WM_DESTROY, whose handler calls BeforeDestroy again, so the hook
  // must tolerate repeated calls, also when no window was ever opened.
  BeforeDestroy();
  if (m_window != nullptr) {
    ::DestroyWindow(m_window);
    m_window = nullptr;
  }
  if (g_live_windows == 0) {
    WindowClassRegistrar::Instance().UnregisterWindowClass();
  }
}

void Win32Window::SetQuitOnClose(bool quit_on_close) {
  m_quit_on_close = quit_on_close;
}

void Win32Window::ShowNormal() {
  ::ShowWindow(m_window, SW_SHOWNORMAL);
}

void Win32Window::AttachContent(HWND child) {
  // Remembered for WM_SIZE and WM_ACTIVATE. The parent is changed before the move because a
  // child's position is relative to its parent's client area.
  m_child_content = child;
  ::SetParent(child, m_window);
  const RECT frame = GetClientArea();
  ::MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
  ::SetFocus(child);
}

RECT Win32Window::GetClientArea() const {
  RECT frame{};
  ::GetClientRect(m_window, &frame);
  return frame;
}

bool Win32Window::AfterCreate() {
  return true;
}

void Win32Window::BeforeDestroy() {}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept {
  // The object is linked here, before CreateWindowExW returns, so later creation messages already
  // find it and m_window. Messages before this one get default handling, and this one goes on to
  // DefWindowProcW, whose result lets creation continue.
  if (message == WM_NCCREATE) {
    auto* creation = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    EnableNonClientScaling(window);
    static_cast<Win32Window*>(creation->lpCreateParams)->m_window = window;
  } else if (auto* that =
                 reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return that->HandleMessage(window, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so the hook and later calls no longer see a handle to a dying window. This
      // path serves both a user's close and Teardown, so either posts the quit message when
      // quit-on-close is set.
      m_window = nullptr;
      BeforeDestroy();
      if (g_live_windows == 0) {
        WindowClassRegistrar::Instance().UnregisterWindowClass();
      }
      if (m_quit_on_close) {
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_SIZE:
      if (m_child_content != nullptr) {
        RECT frame{};
        ::GetClientRect(window, &frame);
        ::MoveWindow(m_child_content, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (m_child_content != nullptr) {
        ::SetFocus(m_child_content);
      }
      return 0;
    case WM_DPICHANGED: {
      // Taking the rectangle that Windows suggests keeps the window's apparent size on the new
      // monitor. The size change brings a WM_SIZE, which fits the child.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}
