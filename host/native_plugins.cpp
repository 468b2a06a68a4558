#include "native_plugins.h"

#include "plugin_api.h"

namespace {

struct NativePlugin {
  const char* name;
  void (*register_with)(VkePluginRegistrarRef registrar);
};

constexpr NativePlugin kNativePlugins[] = {
    {"vk_network", vk_network_register},         // network connectivity
    {"vk_drop", vk_drop_register},               // file drag-and-drop
    {"vk_windows", vk_windows_register},         // multiple windows
    {"vk_picker", vk_picker_register},           // file selector
    {"vk_clipboard", vk_clipboard_register},     // clipboard
    {"vk_permissions", vk_permissions_register}, // permission handler
    {"vk_capture", vk_capture_register},         // screen capturer
    {"vk_screens", vk_screens_register},         // screen retriever
    {"vk_tray", vk_tray_register},               // tray icon and menu
    {"vk_content", vk_content_register},         // URI content reader
    {"vk_links", vk_links_register},             // URL launcher
    {"vk_window", vk_window_register},           // window manager
};

}  // namespace

void RegisterNativePlugins(VkeEngineRef engine) {
  for (const NativePlugin& plugin : kNativePlugins) {
    plugin.register_with(VkeEngineGetRegistrarForPlugin(engine, plugin.name));
  }
}
