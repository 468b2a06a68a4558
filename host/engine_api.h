#pragma once
// The UI engine's Windows embedding library, as the host uses it. A plain C interface, so the
// host and the engine need not share a C++ runtime; every call is made on the main thread.

#include <windows.h>

#include <stdbool.h>
#include <stddef.h>

#ifdef VKE_BUILDING_ENGINE
#define VKE_API __declspec(dllexport)
#else
#define VKE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VkeEngine* VkeEngineRef;
typedef struct VkeViewController* VkeViewControllerRef;
typedef struct VkeView* VkeViewRef;
typedef struct VkePluginRegistrar* VkePluginRegistrarRef;

// What the engine starts from. The paths are relative to the folder of the executable, which
// the engine resolves them against (never the working directory).
typedef struct {
  size_t struct_size;
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* app_library_path;
  // NULL runs the application library's main.
  const char* entry_point;
  int entry_argument_count;
  const char* const* entry_arguments;
} VkeProjectDesc;

typedef void (*VkeNextFrameCallback)(void* user_data);

// Rebinds the engine's standard output and error after a console was attached.
VKE_API void VkeResyncOutputStreams(void);
// The DPI of a monitor; 96 is 100 %.
VKE_API UINT VkeGetDpiForMonitor(HMONITOR monitor);

// Starts an engine on the project and a view of width x height physical pixels. The result
// may lack the engine or the view when either could not be made; release it all the same.
VKE_API VkeViewControllerRef VkeViewControllerCreate(int width, int height,
                                                     const VkeProjectDesc* project);
// Shuts the view and its engine down.
VKE_API void VkeViewControllerDestroy(VkeViewControllerRef controller);
VKE_API VkeEngineRef VkeViewControllerGetEngine(VkeViewControllerRef controller);
VKE_API VkeViewRef VkeViewControllerGetView(VkeViewControllerRef controller);
// Makes a frame pending, so the next-frame callback fires even when the first frame was
// presented before the callback was set.
VKE_API void VkeViewControllerForceRedraw(VkeViewControllerRef controller);
// Offers a message of the top-level window to the engine and its plug-ins. Answers true when
// one of them handled it, with the message result in *result.
VKE_API bool VkeViewControllerHandleTopLevelMessage(VkeViewControllerRef controller, HWND window,
                                                    UINT message, WPARAM wparam, LPARAM lparam,
                                                    LRESULT* result);

VKE_API HWND VkeViewGetWindow(VkeViewRef view);

// Called once, when the engine has presented its next frame.
VKE_API void VkeEngineSetNextFrameCallback(VkeEngineRef engine, VkeNextFrameCallback callback,
                                           void* user_data);
VKE_API void VkeEngineReloadSystemFonts(VkeEngineRef engine);
VKE_API VkePluginRegistrarRef VkeEngineGetRegistrarForPlugin(VkeEngineRef engine,
                                                             const char* plugin_name);

#ifdef __cplusplus
}
#endif
