// The job-end popup's window: a fixed-size frame of the class "Zerapath_QNstsmsg_Class"
// (the manager engine finds the popups by it) holding a child dialog with the notice text,
// read-only, and an OK button. OK, Escape and the close box close the frame; the manager's
// message ZXN_CLOSE closes it as OK would.
#pragma once

#include <windows.h>

#include <string>

#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/window.h"
#include "contracts/portable/client_records.h"

namespace zp::qnstsmsg {

inline constexpr char kPopupClass[] = "Zerapath_QNstsmsg_Class";
inline constexpr UINT kCloseNotice = ZXN_CLOSE;

class NoticeDialog : public zp::ui::Dialog {
 public:
  NoticeDialog(const HWND* frame, const std::string* text) : frame_(frame), text_(text) {}

 protected:
  BOOL OnInitDialog() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  const HWND* frame_;
  const std::string* text_;
};

class PopupFrame : public zp::ui::Window {
 public:
  // The frame with its title and the dialog with text, sized to the dialog and shown;
  // false when it could not be created (an empty title is refused).
  bool Open(HINSTANCE instance, const std::string& title, const std::string& text);
  // Lets the dialog handle its keys (OK, Escape); true when it did.
  bool PreTranslate(MSG* message);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void SizeToDialog();
  std::string StateDump();

  HWND frame_ = nullptr;
  std::string text_;
  NoticeDialog dialog_{&frame_, &text_};
};

}  // namespace zp::qnstsmsg
