#include "host_window.h"

#include <utility>

#include "native_plugins.h"
#include "plugin_api.h"

HostWindow::HostWindow(const EngineProject& project) : m_project(project) {}

HostWindow::~HostWindow() {
  m_view_controller.reset();
}

bool HostWindow::AfterCreate() {
  if (!Win32Window::AfterCreate()) {
    return false;
  }
  const RECT frame = GetClientArea();
  m_view_controller =
      ViewController::Create(frame.right - frame.left, frame.bottom - frame.top, m_project);
  VkeEngineRef engine = m_view_controller->engine();
  if (engine == nullptr || m_view_controller->view_window() == nullptr) {
    return false;
  }
  RegisterNativePlugins(engine);
  // The multi-window plug-in's windows each run an engine of their own in this process; they get
  // no native plug-in from the host.
  vk_windows_set_window_created_callback([](VkeViewControllerRef) {});
  AttachContent(m_view_controller->view_window());
  VkeEngineSetNextFrameCallback(
      engine, [](void* window) { static_cast<HostWindow*>(window)->ShowNormal(); }, this);
  // The first frame may already be out; the redraw makes sure the callback still fires.
  m_view_controller->ForceRedraw();
  return true;
}

void HostWindow::BeforeDestroy() {
  if (m_view_controller) {
    // Forgotten before the release, so messages sent while the engine shuts down skip it.
    std::unique_ptr<ViewController> released = std::move(m_view_controller);
    released.reset();
  }
  Win32Window::BeforeDestroy();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  // At log-off and shutdown the host agrees at once and ends the window itself: the
  // application's own close handling is not asked.
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != 0) {
        ::DestroyWindow(window);
      }
      return 0;
  }
  if (m_view_controller) {
    if (std::optional<LRESULT> result =
            m_view_controller->HandleTopLevelMessage(window, message, wparam, lparam)) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && m_view_controller && m_view_controller->engine() != nullptr) {
    VkeEngineReloadSystemFonts(m_view_controller->engine());
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
