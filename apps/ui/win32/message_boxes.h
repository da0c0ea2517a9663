// Message boxes of a program: texts from its string table or given, shown over an owner
// window. While a box is open the "dialog open" flag is set, so that a program can hold
// back what would disturb the user (the status monitor does not minimise then). When the
// owner has been destroyed meanwhile, a warning about the invalid owner is shown instead,
// without an owner.
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

class MessageBoxes {
 public:
  explicit MessageBoxes(HINSTANCE strings = nullptr) : strings_(strings) {}
  void SetStrings(HINSTANCE strings) { strings_ = strings; }
  void SetOwner(HWND owner) { owner_ = owner; }
  HWND owner() const { return owner_; }

  // Loads text and caption (at most 1024 bytes each) and shows them; MessageBox's result.
  int ShowById(UINT text_id, UINT caption_id, UINT type);
  int ShowText(const std::string& text, const std::string& caption, UINT type);

  bool DialogOpen() const { return dialog_open_ > 0; }
  // For the program's own modal dialogs (an about box): counts as an open box.
  void EnterDialog() { ++dialog_open_; }
  void LeaveDialog() { --dialog_open_; }

 private:
  HINSTANCE strings_;
  HWND owner_ = nullptr;
  int dialog_open_ = 0;
};

}  // namespace zp::ui
