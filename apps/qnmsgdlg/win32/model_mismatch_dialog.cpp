/*
 * Runs one model-mismatch question as a modal dialog, feeding its timer's ticks to AttentionTimer
 * and packing the button and check box state into the answer. OnInitDialog starts the 25 s timer,
 * HandleMessage answers from buttons or timer steps, and Finish stops the timer before ending.
 */
#include "apps/qnmsgdlg/win32/model_mismatch_dialog.h"

namespace zp::qnmsgdlg {

int ModelMismatchDialog::Ask(HINSTANCE module) {
  INT_PTR result = RunModal(module, template_id_, nullptr);
  if (result != IDOK && result != IDCANCEL) return 0;
  return PackAnswer(checked_, static_cast<int>(result));
}

BOOL ModelMismatchDialog::OnInitDialog() {
  // Pre-incrementing the shared counter gives each dialog of a kind a new id, starting at 1, so
  // ticks of an earlier dialog's timer id are ignored.
  timer_id_ = ++*timer_ids_;
  SetTimer(handle(), timer_id_, kFirstAttentionMs, nullptr);
  SetForegroundWindow(handle());
  return TRUE;
}

void ModelMismatchDialog::Finish(int result, bool read_check_box) {
  KillTimer(handle(), timer_id_);
  checked_ = read_check_box && IsDlgButtonChecked(handle(), check_box_id_) == BST_CHECKED;
  End(result);
}

INT_PTR ModelMismatchDialog::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Cancel (the button, Escape or the close box) reads the check box as OK does.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        Finish(LOWORD(wparam), true);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER: {
      if (wparam != timer_id_) return FALSE;
      AttentionStep step = attention_.Tick();
      if (step.kind == AttentionStep::kStartFlashing) {
        // The same id is kept, so the 500 ms ticks still pass the id check above.
        KillTimer(handle(), timer_id_);
        SetTimer(handle(), timer_id_, kFlashIntervalMs, nullptr);
      } else if (step.kind == AttentionStep::kFlash) {
        FlashWindow(handle(), step.flash_state);
      } else {
        // A self-answer skips the check box, so its state never reaches the answer.
        Finish(IDOK, false);
      }
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace zp::qnmsgdlg
