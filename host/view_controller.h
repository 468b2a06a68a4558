#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "engine_api.h"
#include "engine_project.h"

// Owns an engine's view controller; destroying it shuts the view and the engine down.
class ViewController {
 public:
  static std::unique_ptr<ViewController> Create(int width, int height,
                                                const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  VkeEngineRef engine() const;
  // The view's native window, or none when the controller has no view.
  HWND view_window() const;

  void ForceRedraw();
  // The result when the engine handled the message.
  std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam);

 private:
  explicit ViewController(VkeViewControllerRef controller);

  VkeViewControllerRef m_controller;
};
