/*
 * Links each Win32 window to the C++ Window object behind it. Create passes `this` as the creation
 * parameter, and Procedure stores it in GWLP_USERDATA at WM_NCCREATE. From then on, Procedure
 * sends every message to the virtual HandleMessage. Messages arriving before that point, or for a
 * window with no object, go to DefWindowProcA. At WM_NCDESTROY the link is cleared and handle_
 * becomes null; the destructor clears the link itself before destroying a window that is still
 * alive.
 */
#include "apps/ui/win32/window.h"

namespace zp::ui {

Window::~Window() {
  if (handle_) {
    // Clearing the pointer first sends the messages raised by DestroyWindow to DefWindowProcA,
    // since the derived parts of this object are already destroyed.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

bool Window::RegisterWindowClass(HINSTANCE instance, const char* class_name, HICON icon,
                           HBRUSH background) {
  WNDCLASSA window_class = {};
  // A class that already has this name counts as success, and its procedure, icon and background
  // are left unchanged.
  if (GetClassInfoA(instance, class_name, &window_class)) return true;
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = &Window::Procedure;
  window_class.hInstance = instance;
  window_class.hIcon = icon;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = class_name;
  return ::RegisterClassA(&window_class) != 0;
}

HWND Window::Create(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance) {
  // `this` arrives in Procedure as lpCreateParams of WM_NCCREATE.
  return CreateWindowExA(ex_style, class_name, title, style, x, y, width, height, parent, menu,
                         instance, this);
}

LRESULT Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefaultHandling(message, wparam, lparam);
}

LRESULT Window::DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(handle_, message, wparam, lparam);
}

LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Until WM_NCCREATE the user data is zero, so earlier messages reach DefWindowProcA below.
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) self->handle_ = window;
  }
  if (!self) return DefWindowProcA(window, message, wparam, lparam);
  LRESULT result = self->HandleMessage(message, wparam, lparam);
  // Clearing after the handler runs lets HandleMessage still see handle_ during WM_NCDESTROY,
  // while the destructor then skips DestroyWindow.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->handle_ = nullptr;
  }
  return result;
}

}  // namespace zp::ui
