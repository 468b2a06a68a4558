/*
 * Wraps the engine's C interface in an owning object: Create turns a project into a controller,
 * and the destructor releases it.
 */
#include "view_controller.h"

#include <vector>

std::unique_ptr<ViewController> ViewController::Create(int width, int height,
                                                       const EngineProject& project) {
  std::vector<const char*> arguments;
  const VkeProjectDesc desc = project.Describe(arguments);
  // The constructor is private, so make_unique cannot be used. A null controller is still wrapped;
  // engine() and view_window() then return null, which callers must check. The argument vector
  // outlives the create call, so pointers into it stay valid throughout.
  return std::unique_ptr<ViewController>(
      new ViewController(VkeViewControllerCreate(width, height, &desc)));
}

ViewController::ViewController(VkeViewControllerRef controller) : m_controller(controller) {}

ViewController::~ViewController() {
  if (m_controller != nullptr) {
    VkeViewControllerDestroy(m_controller);
  }
}

VkeEngineRef ViewController::engine() const {
  return m_controller != nullptr ? VkeViewControllerGetEngine(m_controller) : nullptr;
}

HWND ViewController::view_window() const {
  if (m_controller == nullptr) {
    return nullptr;
  }
  VkeViewRef view = VkeViewControllerGetView(m_controller);
  return view != nullptr ? VkeViewGetWindow(view) : nullptr;
}

void ViewController::ForceRedraw() {
  VkeViewControllerForceRedraw(m_controller);
}

std::optional<LRESULT> ViewController::HandleTopLevelMessage(HWND window, UINT message,
                                                             WPARAM wparam, LPARAM lparam) {
  // A handled message may well have the result 0, so the optional, not the value, tells handled
  // from unhandled.
  LRESULT result = 0;
  if (VkeViewControllerHandleTopLevelMessage(m_controller, window, message, wparam, lparam,
                                             &result)) {
    return result;
  }
  return std::nullopt;
}
