// The timer of a model-mismatch dialog that nobody answers: after 25 s the 25 s timer is
// replaced by a 500 ms one; its next nine ticks flash the caption (the flash state toggled
// each time), and the tick after them answers the dialog with OK, 30 s after it was shown.
// The dialog feeds every tick of its timer to Tick() and does what the step says.
#pragma once

#include <cstdint>

namespace zp::qnmsgdlg {

constexpr uint32_t kFirstAttentionMs = 25000;
constexpr uint32_t kFlashIntervalMs = 500;

struct AttentionStep {
  enum Kind { kStartFlashing, kFlash, kAnswerOk } kind;
  bool flash_state;  // for kFlash: the state to pass to the flash call
};

class AttentionTimer {
 public:
  AttentionStep Tick();
  int counter() const { return counter_; }

 private:
  int counter_ = 25000;
  bool flash_state_ = false;
};

// The dialog's answer: the check box state in the high word, the dialog result below it.
constexpr int PackAnswer(bool checked, int dialog_result) {
  return (checked ? 1 << 16 : 0) | dialog_result;
}

}  // namespace zp::qnmsgdlg
