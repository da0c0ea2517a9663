// Seen: a check's answer that says what it saw, for gtest checks and for the conditions of
// WaitUntil (tests/support/portable/wait_until.h):
//
//     return Seen(count == 2) << "count " << count;
//
// A failed check prints the text after its expression; a wait that runs out prints the text
// of its condition's last answer.
#pragma once

#include <gtest/gtest.h>

namespace zp::test {

inline ::testing::AssertionResult Seen(bool holds) {
  return holds ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
}

}  // namespace zp::test
