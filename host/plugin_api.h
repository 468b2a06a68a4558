#pragma once
// The registration entries of the native plug-in libraries that the host imports.

#include "engine_api.h"

#ifdef VK_BUILDING_PLUGIN
#define VK_PLUGIN_API __declspec(dllexport)
#else
#define VK_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

VK_PLUGIN_API void vk_network_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_drop_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_windows_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_picker_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_clipboard_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_permissions_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_capture_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_screens_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_tray_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_content_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_links_register(VkePluginRegistrarRef registrar);
VK_PLUGIN_API void vk_window_register(VkePluginRegistrarRef registrar);

// Run for each window that the multi-window plug-in creates, each with an engine of its own.
typedef void (*VkWindowCreatedCallback)(VkeViewControllerRef controller);
VK_PLUGIN_API void vk_windows_set_window_created_callback(VkWindowCreatedCallback callback);

#ifdef __cplusplus
}
#endif
