/*
 * Checks the attention timer's whole sequence of steps and the bit layout of packed dialog
 * answers.
 */
#include "apps/qnmsgdlg/portable/attention_timer.h"

#include <gtest/gtest.h>

namespace zp::qnmsgdlg {
namespace {

TEST(AttentionTimer, SwitchesToFlashingFlashesNineTimesThenAnswers) {
  AttentionTimer timer;
  AttentionStep step = timer.Tick();  // 25 s
  EXPECT_EQ(step.kind, AttentionStep::kStartFlashing);
  bool expected_state = false;
  // Flash states alternate starting from false, so the first and the ninth flash both pass true.
  for (int flash = 1; flash <= 9; ++flash) {  // 25.5 s .. 29.5 s
    step = timer.Tick();
    expected_state = !expected_state;
    ASSERT_EQ(step.kind, AttentionStep::kFlash) << flash;
    EXPECT_EQ(step.flash_state, expected_state) << flash;
  }
  EXPECT_EQ(timer.Tick().kind, AttentionStep::kAnswerOk);  // 30 s
}

TEST(AttentionTimer, AnswersPackTheCheckBoxAboveTheResult) {
  EXPECT_EQ(PackAnswer(false, 1), 1);
  EXPECT_EQ(PackAnswer(false, 2), 2);
  // The check box adds 0x10000, so OK with it packs as 65537.
  EXPECT_EQ(PackAnswer(true, 1), 0x10001);
  EXPECT_EQ(PackAnswer(true, 2), 0x10002);
}

}  // namespace
}  // namespace zp::qnmsgdlg
