#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include "engine_project.h"
#include "host_window.h"
#include "utils.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Started from a console, the engine's output goes there; under a debugger, to a new one.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
    AttachDebugConsole();
  }
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.SetEntryArguments(GetUtf8CommandLineArguments());

  HostWindow window(project);
  if (!window.OpenWindow(L"Varnesk", {10, 10}, {1280, 720})) {
    return EXIT_FAILURE;
  }
  window.SetQuitOnClose(true);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return EXIT_SUCCESS;
}
