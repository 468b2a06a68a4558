// One plug-in stand-in per VK_PLUGIN_KIND: its registration entry records its name and the
// registrar it got. The multi-window one (VK_PLUGIN_MULTI_WINDOW) can open a preview window
// that runs a second engine, as the image preview does.
#include "plugin_api.h"
#include "stub_log.h"

#define VK_JOIN(a, b, c) a##b##c
#define VK_ENTRY(kind) VK_JOIN(vk_, kind, _register)
#define VK_TEXT(x) #x
#define VK_NAME(kind) "vk_" VK_TEXT(kind)

namespace {

const char kPluginName[] = VK_NAME(VK_PLUGIN_KIND);

#ifdef VK_PLUGIN_MULTI_WINDOW
VkWindowCreatedCallback g_window_created = nullptr;

void CALLBACK OpenPreview(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VK_STUB_PREVIEW";
  ::RegisterClassW(&window_class);
  HWND window = ::CreateWindowExW(0, L"VK_STUB_PREVIEW", L"Image preview",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 480, 360, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
  RECT frame{};
  ::GetClientRect(window, &frame);
  const char* arguments[] = {"multi_window", "1",
                             "{\"filePath\":\"C:\\\\images\\\\a.png\",\"fileName\":\"a.png\"}"};
  VkeProjectDesc project{};
  project.struct_size = sizeof(project);
  project.assets_path = L"data\\ui_assets";
  project.icu_data_path = L"data\\icudtl.dat";
  project.app_library_path = L"data\\app.so";
  project.entry_argument_count = 3;
  project.entry_arguments = arguments;
  // Lives as long as the process: the test ends it with the main window.
  VkeViewControllerRef controller = VkeViewControllerCreate(frame.right, frame.bottom, &project);
  HWND view = VkeViewGetWindow(VkeViewControllerGetView(controller));
  ::SetParent(view, window);
  ::MoveWindow(view, 0, 0, frame.right, frame.bottom, TRUE);
  StubLog(kPluginName, "preview window created");
  if (g_window_created != nullptr) {
    g_window_created(controller);
    StubLog(kPluginName, "window-created callback returned");
  }
}
#endif

}  // namespace

extern "C" VK_PLUGIN_API void VK_ENTRY(VK_PLUGIN_KIND)(VkePluginRegistrarRef registrar) {
  StubLog(kPluginName, "register (registrar %s)",
          registrar != nullptr ? registrar->plugin_name : "none");
#ifdef VK_PLUGIN_MULTI_WINDOW
  if (StubMode("preview")) {
    ::SetTimer(nullptr, 0, 50, OpenPreview);
  }
#endif
}

#ifdef VK_PLUGIN_MULTI_WINDOW
extern "C" VK_PLUGIN_API void vk_windows_set_window_created_callback(
    VkWindowCreatedCallback callback) {
  StubLog(kPluginName, "window-created callback set");
  g_window_created = callback;
}
#endif
