// Dialog base of the user-interface layer: a C++ object behind a dialog from a template of
// the program's resources, shown modally or created as a modeless child (a page of a tab
// sheet). The object must outlive its dialog window.
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

class Dialog {
 public:
  Dialog() = default;
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  HWND handle() const { return handle_; }
  HWND Item(int id) const { return GetDlgItem(handle_, id); }

  // Shows the dialog modally, centred on its owner; the value given to End, or -1 when it
  // could not be shown.
  INT_PTR RunModal(HINSTANCE instance, int template_id, HWND owner);
  // Creates the dialog as a modeless window (a child when the template says so).
  HWND CreateModeless(HINSTANCE instance, int template_id, HWND parent);

  // Ends a modal dialog with result.
  void End(INT_PTR result);

  void SetItemText(int id, const std::string& text);
  std::string ItemText(int id) const;
  // Check boxes and radio buttons.
  bool IsChecked(int id) const { return IsDlgButtonChecked(handle_, id) == BST_CHECKED; }
  void SetChecked(int id, bool checked) {
    CheckDlgButton(handle_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }

 protected:
  // WM_INITDIALOG; TRUE lets the system set the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // Every other message; FALSE for the default handling. A handler that answers with a
  // value returns Answer(value).
  virtual INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) { return FALSE; }
  INT_PTR Answer(LRESULT value);

  // The dialog procedure; WM_INITDIALOG's LPARAM is the Dialog object.
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HWND handle_ = nullptr;
  bool modal_ = false;
};

// A modal box with nothing to answer (an about box): OK, Cancel and Escape end it.
class InformationDialog : public Dialog {
 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

}  // namespace zp::ui
