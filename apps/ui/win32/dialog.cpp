/*
 * Binds a Dialog object to its window through DWLP_USER, set on WM_INITDIALOG and cleared on
 * WM_NCDESTROY, so Procedure routes each message to the object. The mode is recorded before the
 * window exists because Procedure reads it on WM_INITDIALOG to decide on centring.
 */
#include "apps/ui/win32/dialog.h"

#include <vector>

#include "apps/ui/win32/centre_on_owner.h"

namespace zp::ui {

Dialog::~Dialog() {
  if (handle_ && !modal_) {
    // Unbinding first makes Procedure ignore the messages DestroyWindow sends to an object being
    // destroyed.
    SetWindowLongPtrA(handle_, DWLP_USER, 0);
    DestroyWindow(handle_);
  }
}

INT_PTR Dialog::RunModal(HINSTANCE instance, int template_id, HWND owner) {
  modal_ = true;
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(template_id), owner, &Dialog::Procedure,
                         reinterpret_cast<LPARAM>(this));
}

HWND Dialog::CreateModeless(HINSTANCE instance, int template_id, HWND parent) {
  modal_ = false;
  return CreateDialogParamA(instance, MAKEINTRESOURCEA(template_id), parent, &Dialog::Procedure,
                            reinterpret_cast<LPARAM>(this));
}

void Dialog::End(INT_PTR result) {
  if (handle_) EndDialog(handle_, result);
}

void Dialog::SetItemText(int id, const std::string& text) {
  SetDlgItemTextA(handle_, id, text.c_str());
}

std::string Dialog::ItemText(int id) const {
  HWND item = Item(id);
  int length = item ? GetWindowTextLengthA(item) : 0;
  // One byte more than the length holds the terminator; without the item the result is empty.
  std::vector<char> text(length + 1);
  if (item) GetWindowTextA(item, text.data(), length + 1);
  return text.data();
}

INT_PTR InformationDialog::HandleMessage(UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    // Cancel and Escape also end with IDOK, so the caller never sees IDCANCEL.
    End(IDOK);
    return TRUE;
  }
  return FALSE;
}

INT_PTR Dialog::Answer(LRESULT value) {
  // A dialog procedure returns values through DWLP_MSGRESULT; TRUE says the message was handled.
  SetWindowLongPtrA(handle_, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lparam);
    SetWindowLongPtrA(window, DWLP_USER, lparam);
    self->handle_ = window;
    if (self->modal_) CentreOnOwner(window);
    return self->OnInitDialog();
  }
  // Messages sent before WM_INITDIALOG find no object and get the default handling.
  if (!self) return FALSE;
  INT_PTR result = self->HandleMessage(message, wparam, lparam);
  // The handler sees WM_NCDESTROY first; then handle_ is cleared so it never names a destroyed
  // window.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->handle_ = nullptr;
  }
  return result;
}

}  // namespace zp::ui
