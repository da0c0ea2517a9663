// The modal question whether printing goes on although the printer's model differs from
// the driver's or is unknown, with a check box for not asking again. Unanswered, it flashes
// its caption from 25.5 s on and answers OK without the check box at 30 s
// (apps/qnmsgdlg/portable/attention_timer.h).
#pragma once

#include <windows.h>

#include "apps/qnmsgdlg/portable/attention_timer.h"
#include "apps/ui/win32/dialog.h"

namespace zp::qnmsgdlg {

class ModelMismatchDialog : public zp::ui::Dialog {
 public:
  // template_id and check_box_id name one of the two dialogs; timer_ids is that dialog's
  // own counter from which timer ids are taken.
  ModelMismatchDialog(int template_id, int check_box_id, UINT* timer_ids)
      : template_id_(template_id), check_box_id_(check_box_id), timer_ids_(timer_ids) {}

  // Shows the dialog without owner; the packed answer (PackAnswer).
  int Ask(HINSTANCE module);

 protected:
  BOOL OnInitDialog() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Finish(int result, bool read_check_box);
  int template_id_;
  int check_box_id_;
  UINT* timer_ids_;
  UINT timer_id_ = 0;
  bool checked_ = false;
  AttentionTimer attention_;
};

}  // namespace zp::qnmsgdlg
