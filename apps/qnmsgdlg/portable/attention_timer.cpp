/*
 * Steps the unanswered-dialog countdown: one switch to flashing, nine flashes with a toggled
 * state, then an OK answer.
 */
#include "apps/qnmsgdlg/portable/attention_timer.h"

namespace zp::qnmsgdlg {

AttentionStep AttentionTimer::Tick() {
  if (counter_ == 25000) {
    counter_ = 25001;
    return {AttentionStep::kStartFlashing, flash_state_};
  }
  const int before = counter_++;
  // Counters 25001 to 25009 flash, nine ticks in all; the tick at 25010 answers.
  if (before < 25010) {
    flash_state_ = !flash_state_;
    return {AttentionStep::kFlash, flash_state_};
  }
  return {AttentionStep::kAnswerOk, flash_state_};
}

}  // namespace zp::qnmsgdlg
