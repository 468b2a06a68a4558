// The engine stand-in: a child window as the view, the application library loaded from the data
// folder beside the executable, "frames" presented on a timer, and a log of what the host asks.
//
// Modes (VARNESK_STUB_MODE, first engine of the process only): no-view, no-engine, early-frame (the
// first frame is presented while the controller is made, before any callback is set),
// hold-frames (no frame until the view gets kStubReleaseFrames), prevent-close (the hook
// handles WM_CLOSE, as the window manager plug-in's prevent-close does).
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include <shellscalingapi.h>

#include "engine_api.h"
#include "stub_log.h"

// State of one engine. A frame is presented only while frame_pending is set; Present clears it and
// VkeViewControllerForceRedraw sets it again. The next-frame callback and its data form a one-shot
// pair, used up by the next frame.
struct VkeEngine {
  VkeViewController* controller = nullptr;
  int number = 0;
  HMODULE app = nullptr;
  VkeNextFrameCallback next_frame = nullptr;
  void* next_frame_data = nullptr;
  // Starts set, so the first timer tick presents a frame without a redraw request.
  bool frame_pending = true;
  bool hold_frames = false;
  int frames = 0;
  // Callers get pointers to the mapped values. Map nodes stay put when others are inserted, so a
  // registrar handed out earlier remains valid until the engine is deleted.
  std::map<std::string, VkePluginRegistrar> registrars;
  std::vector<std::string> arguments;
};

struct VkeView {
  HWND window = nullptr;
};

struct VkeViewController {
  VkeEngine* engine = nullptr;
  // Kept apart from engine, which no-engine mode hides from the host.
  VkeEngine* owned_engine = nullptr;
  // Stays null in no-view mode, so code that reaches the window through it checks first.
  VkeView* view = nullptr;
  bool prevent_close = false;
};

namespace {

constexpr wchar_t kViewClass[] = L"VK_STUB_VIEW";
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameIntervalMs = 20;
// Counts engines created and is not lowered on destruction, so numbers are not reused and the test
// modes apply to the first engine even after it is gone.
int g_engines = 0;

// The folder comes back without a trailing backslash; callers add their own.
std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves that the whole path arrived. Otherwise the buffer doubles, from 260 to
    // 520 units and so on.
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\'));
}

std::string Narrow(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // Passing -1 makes the reported size include the terminator, which the string does not count:
  // "data" gives 5, so the result has length 4. A failed conversion gives 0 and an empty string.
  std::string result(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
  return result;
}

// Completes one frame: the pending flag is cleared and the frame counted before the view is
// invalidated, so the later WM_PAINT shows the new number. The timer and early-frame mode both
// come through here.
void Present(VkeEngine* engine) {
  engine->frame_pending = false;
  ++engine->frames;
  if (engine->controller->view != nullptr) {
    ::InvalidateRect(engine->controller->view->window, nullptr, TRUE);
  }
  StubLog("engine", "engine %d frame %d", engine->number, engine->frames);
  if (VkeNextFrameCallback callback = engine->next_frame) {
    // Cleared before the call, so that a callback which registers itself again is kept for the
    // next frame and not wiped on return.
    engine->next_frame = nullptr;
    StubLog("engine", "engine %d next-frame callback", engine->number);
    callback(engine->next_frame_data);
  }
}

void Paint(HWND window, VkeEngine* engine) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  HDC dc = ::BeginPaint(window, &paint);
  RECT frame;
  ::GetClientRect(window, &frame);
  HBRUSH background = ::CreateSolidBrush(RGB(0xF5, 0xF6, 0xF7));
  ::FillRect(dc, &frame, background);
  ::DeleteObject(background);
  RECT band = frame;
  // The title band takes the top sixth of the view: a height of 600 pixels gives a band of 100.
  band.bottom = band.top + (frame.bottom - frame.top) / 6;
  HBRUSH green = ::CreateSolidBrush(RGB(0x07, 0xC1, 0x60));
  ::FillRect(dc, &band, green);
  ::DeleteObject(green);

  const int dpi = static_cast<int>(::GetDpiForWindow(window));
  // A negative height asks for character height instead of cell height. The size is scaled from 96
  // DPI, so 28 becomes 42 at 144 DPI.
  HFONT title = ::CreateFontW(-MulDiv(28, dpi, 96), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                              CLEARTYPE_QUALITY, 0, L"Tahoma");
  HFONT body = ::CreateFontW(-MulDiv(14, dpi, 96), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0,
                             0, CLEARTYPE_QUALITY, 0, L"Tahoma");
  ::SetBkMode(dc, TRANSPARENT);
  // The original font is kept so that it can be selected back before the two created fonts are
  // deleted; a font must not be deleted while it is selected into a device context.
  HGDIOBJ previous = ::SelectObject(dc, title);
  ::SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  RECT text = band;
  text.left += MulDiv(24, dpi, 96);
  ::DrawTextW(dc, L"Varnesk", -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);

  ::SelectObject(dc, body);
  ::SetTextColor(dc, RGB(0x1F, 0x23, 0x29));
  std::wstring lines = L"Engine stand-in: the application library draws here.\n";
  lines += L"View " + std::to_wstring(frame.right) + L" x " + std::to_wstring(frame.bottom) +
           L" physical pixels at " + std::to_wstring(dpi) + L" DPI, frame " +
           std::to_wstring(engine->frames) + L".\nArguments:";
  for (const std::string& argument : engine->arguments) {
    int size = ::MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, wide.data(), size);
    lines += L" \u201C" + wide + L"\u201D";
  }
  if (engine->arguments.empty()) {
    lines += L" none";
  }
  RECT area = frame;
  area.top = band.bottom + MulDiv(16, dpi, 96);
  area.left += MulDiv(24, dpi, 96);
  ::DrawTextW(dc, lines.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
  ::SelectObject(dc, previous);
  ::DeleteObject(title);
  ::DeleteObject(body);
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The engine pointer is stored only after CreateWindowExW returns, so messages sent during
  // creation find null and take the default path. The initial size is therefore not logged.
  auto* engine = reinterpret_cast<VkeEngine*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (engine == nullptr) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  switch (message) {
    case WM_TIMER:
      // Ticks keep arriving every 20 ms, but one presents only if a frame is due and frames are
      // not held. A held frame stays pending and appears on the first tick after the release.
      if (wparam == kFrameTimer && engine->frame_pending && !engine->hold_frames) {
        Present(engine);
      }
      return 0;
    case WM_PAINT:
      Paint(window, engine);
      return 0;
    case WM_SIZE:
      StubLog("view", "engine %d size %dx%d", engine->number, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_SETFOCUS:
      StubLog("view", "engine %d focus", engine->number);
      return 0;
    case kStubReleaseFrames:
      StubLog("view", "engine %d frames released", engine->number);
      engine->hold_frames = false;
      return 0;
    case kStubShrinkView:
      ::MoveWindow(window, 0, 0, 10, 10, TRUE);
      return 0;
    case kStubSendDpiChanged: {
      // Position and size are turned into edges: left 100, top 50, width 600 and height 400 give
      // the rectangle 100, 50, 700, 450. SendMessageW returns only after the top-level window has
      // handled the message, so the pointer to this local stays valid for the handler.
      RECT suggested{LOWORD(wparam), HIWORD(wparam), LOWORD(wparam) + LOWORD(lparam),
                     HIWORD(wparam) + HIWORD(lparam)};
      ::SendMessageW(::GetAncestor(window, GA_ROOT), WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The view is parked under a hidden window of its own until the host adopts it.
HWND CreateViewWindow(VkeEngine* engine, int width, int height) {
  // One parking window serves the views of all engines in the process, and the view class is
  // registered along with it on the first call.
  static HWND parking = nullptr;
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  if (parking == nullptr) {
    WNDCLASSW view_class{};
    view_class.lpfnWndProc = ViewProcedure;
    view_class.hInstance = module;
    view_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    view_class.lpszClassName = kViewClass;
    ::RegisterClassW(&view_class);
    // Created without WS_VISIBLE, so a view under it stays off screen although the view itself has
    // WS_VISIBLE. Once SetParent moves the view under a visible window, it shows without a further
    // call.
    parking = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                module, nullptr);
  }
  // The view's timer is set right after creation, but its ticks arrive through the thread's
  // message loop. Timed frames therefore wait until the caller returns to pumping messages.
  HWND view = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                                0, width, height, parking, nullptr, module, nullptr);
  ::SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  ::SetTimer(view, kFrameTimer, kFrameIntervalMs, nullptr);
  return view;
}

// The host's main window in this thread, if there is one.
HWND FindHostWindow() {
  HWND host = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[64];
        // The name must match kWindowClassName in host/win32_window.cpp; if the two differ, the
        // host's style and visibility can no longer be recorded.
        if (::GetClassNameW(window, name, 64) && std::wcscmp(name, L"HOST_WIN32_WINDOW") == 0) {
          *reinterpret_cast<HWND*>(found) = window;
          // Stops the enumeration at the first match. If no window matches, host stays null.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&host));
  return host;
}

bool HostWindowVisible() {
  HWND host = FindHostWindow();
  return host != nullptr && ::IsWindowVisible(host);
}

}  // namespace

extern "C" {

void VkeResyncOutputStreams(void) {
  StubLog("engine", "resync output streams");
}

UINT VkeGetDpiForMonitor(HMONITOR monitor) {
  // Preset to 96, the unscaled density, which remains the answer if the query writes nothing.
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  ::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(monitor, &info);
  StubLog("engine", "monitor %ld,%ld %ldx%ld dpi %u", info.rcMonitor.left, info.rcMonitor.top,
          info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top,
          dpi_x);
  return dpi_x;
}

// Builds the engine, its view and the controller, then loads the application library and runs its
// entry point before returning. The caller owns the controller and ends it with
// VkeViewControllerDestroy. A missing library is only logged; the controller is still returned.
VkeViewControllerRef VkeViewControllerCreate(int width, int height,
                                             const VkeProjectDesc* project) {
  // Read before the counter goes up, or no engine would count as the first.
  const bool first = g_engines == 0;
  auto* controller = new VkeViewController;
  auto* engine = new VkeEngine;
  engine->controller = controller;
  engine->number = ++g_engines;
  for (int i = 0; i < project->entry_argument_count; ++i) {
    // Copied, because Paint shows the arguments long after the caller's array may be gone.
    engine->arguments.emplace_back(project->entry_arguments[i]);
  }
  StubLog("engine", "engine %d create %dx%d with %d arguments", engine->number, width, height,
          project->entry_argument_count);
  StubLog("engine", "engine %d project assets=%s icu=%s library=%s entry=%s", engine->number,
          Narrow(project->assets_path).c_str(), Narrow(project->icu_data_path).c_str(),
          Narrow(project->app_library_path).c_str(),
          project->entry_point != nullptr ? project->entry_point : "main");
  if (HWND host = FindHostWindow(); first && host != nullptr) {
    StubLog("engine", "host window style 0x%08lx class icon %d",
            static_cast<unsigned long>(::GetWindowLongW(host, GWL_STYLE)),
            ::GetClassLongPtrW(host, GCLP_HICON) != 0 ? 1 : 0);
  }
  controller->engine = engine;
  // The second pointer keeps the engine reachable for deletion when no-engine mode clears the
  // first.
  controller->owned_engine = engine;
  controller->prevent_close = first && StubMode("prevent-close");
  engine->hold_frames = first && StubMode("hold-frames");
  // Without a view there is no timer either, so in no-view mode no timed frame is presented.
  if (!(first && StubMode("no-view"))) {
    controller->view = new VkeView;
    controller->view->window = CreateViewWindow(engine, width, height);
  }

  // Made absolute because LOAD_WITH_ALTERED_SEARCH_PATH needs a full path; the library's own
  // dependencies are then looked for in its folder first.
  const std::wstring library = ExecutableFolder() + L"\\" + project->app_library_path;
  engine->app = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  using AppMain = void (*)(int, const char* const*);
  auto main = engine->app != nullptr
                  ? reinterpret_cast<AppMain>(
                        reinterpret_cast<void*>(::GetProcAddress(engine->app, "vk_app_main")))
                  : nullptr;
  if (main != nullptr) {
    StubLog("engine", "engine %d runs %s", engine->number, Narrow(library).c_str());
    main(project->entry_argument_count, project->entry_arguments);
  } else {
    StubLog("engine", "engine %d found no application library at %s", engine->number,
            Narrow(library).c_str());
  }

  if (first && StubMode("early-frame")) {
    // This takes the pending frame while no callback can be set yet. A callback registered
    // afterwards waits until VkeViewControllerForceRedraw makes another frame due.
    Present(engine);
  }
  if (first && StubMode("no-engine")) {
    controller->engine = nullptr;
  }
  return controller;
}

// The view window goes first, since its procedure still uses the engine for messages sent during
// destruction. Logging the host window's visibility lets a test check whether the host was hidden
// before shutdown.
void VkeViewControllerDestroy(VkeViewControllerRef controller) {
  StubLog("engine", "destroy controller (host window visible: %d)", HostWindowVisible() ? 1 : 0);
  if (controller->view != nullptr) {
    ::DestroyWindow(controller->view->window);
    delete controller->view;
  }
  delete controller->owned_engine;
  delete controller;
}

VkeEngineRef VkeViewControllerGetEngine(VkeViewControllerRef controller) {
  return controller->engine;
}

VkeViewRef VkeViewControllerGetView(VkeViewControllerRef controller) {
  return controller->view;
}

// Only marks a frame as due; the next timer tick presents it unless frames are held. Several calls
// before that tick still give one frame.
void VkeViewControllerForceRedraw(VkeViewControllerRef controller) {
  StubLog("engine", "engine %d force redraw", controller->engine->number);
  controller->engine->frame_pending = true;
}

// Each message is logged, handled or not. The result is written only when true is returned, so the
// caller must ignore it otherwise.
bool VkeViewControllerHandleTopLevelMessage(VkeViewControllerRef controller, HWND, UINT message,
                                            WPARAM, LPARAM, LRESULT* result) {
  StubLog("engine", "hook 0x%04x", message);
  if (controller->prevent_close && message == WM_CLOSE) {
    StubLog("engine", "close prevented");
    *result = 0;
    return true;
  }
  return false;
}

HWND VkeViewGetWindow(VkeViewRef view) {
  return view->window;
}

// Replaces a callback still waiting and does not ask for a frame itself. If the last frame has
// already been presented, the callback runs only after a forced redraw.
void VkeEngineSetNextFrameCallback(VkeEngineRef engine, VkeNextFrameCallback callback,
                                   void* user_data) {
  StubLog("engine", "engine %d next-frame callback set", engine->number);
  engine->next_frame = callback;
  engine->next_frame_data = user_data;
}

void VkeEngineReloadSystemFonts(VkeEngineRef engine) {
  StubLog("engine", "engine %d font reload", engine->number);
}

VkePluginRegistrarRef VkeEngineGetRegistrarForPlugin(VkeEngineRef engine,
                                                     const char* plugin_name) {
  StubLog("engine", "engine %d registrar %s", engine->number, plugin_name);
  // Creates the entry on the first request; the same name later gives the same pointer. The stored
  // name is cut to 63 characters and a terminator, while the map key keeps the full name.
  VkePluginRegistrar& registrar = engine->registrars[plugin_name];
  std::snprintf(registrar.plugin_name, sizeof(registrar.plugin_name), "%s", plugin_name);
  return &registrar;
}

}  // extern "C"
