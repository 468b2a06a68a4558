#pragma once

#include <windows.h>

#include <string>

// Gives the window's frame the light or dark look of the user's app theme.
void ApplySystemTheme(HWND window);

// A top-level window of the class HOST_WIN32_WINDOW, created hidden at the scale of the monitor
// it opens on. A subclass MAY add to HandleMessage, AfterCreate and BeforeDestroy and MUST pass
// the messages it does not handle on to Win32Window::HandleMessage.
class Win32Window {
 public:
  struct Point {
    int x;
    int y;
  };
  struct Size {
    int width;
    int height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the hidden window; origin and size are logical pixels. False when the window or
  // what AfterCreate builds could not be made.
  bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
  void Teardown();
  void SetQuitOnClose(bool quit_on_close);
  void ShowNormal();
  // Makes child the window's content, filling the client area.
  void AttachContent(HWND child);

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept;

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam) noexcept;
  virtual bool AfterCreate();
  virtual void BeforeDestroy();

  RECT GetClientArea() const;

 private:
  bool m_quit_on_close = false;
  HWND m_window = nullptr;
  HWND m_child_content = nullptr;
};
