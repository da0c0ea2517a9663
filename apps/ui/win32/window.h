// Window base of the user-interface layer: a C++ object behind a Win32 window. The object
// is found from the window through GWLP_USERDATA, stored when the window is created; the
// object must outlive its window. Everything runs on the thread that created the window.
#pragma once

#include <windows.h>

namespace zp::ui {

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND handle() const { return handle_; }

  // Registers a window class whose procedure is this layer's (once per process; a class
  // that exists already counts as registered).
  static bool RegisterWindowClass(HINSTANCE instance, const char* class_name, HICON icon,
                            HBRUSH background);

  // Creates the window of a class registered above; nullptr when creation failed (also
  // when WM_CREATE answered -1).
  HWND Create(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
              int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance);

 protected:
  // Every message of the window; the default passes it to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND handle_ = nullptr;
};

}  // namespace zp::ui
