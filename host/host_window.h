#pragma once

#include <memory>

#include "engine_project.h"
#include "view_controller.h"
#include "win32_window.h"

// The main window: runs the engine on its project and shows the engine's view as its content,
// from the engine's first frame on.
class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject& project);
  ~HostWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) noexcept override;
  bool AfterCreate() override;
  void BeforeDestroy() override;

 private:
  EngineProject m_project;
  std::unique_ptr<ViewController> m_view_controller;
};
