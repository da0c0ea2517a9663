#include "agent/portable/live_records.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

TEST(LiveRecords, OnlyAKnownCookieOfTheRightKindGivesItsRecord) {
  QNLiveRecords table;
  int a = 1, b = 2;
  const uintptr_t ca = table.Add(1, &a);
  const uintptr_t cb = table.Add(2, &b);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(table.Find(ca, 1), &a);
  EXPECT_EQ(table.Find(ca, 2), nullptr);  // another kind
  EXPECT_EQ(table.Find(cb + 100, 2), nullptr);
  EXPECT_EQ(table.Take(cb, 1), nullptr);
  EXPECT_EQ(table.Take(cb, 2), &b);
  EXPECT_EQ(table.Take(cb, 2), nullptr);  // taken once only
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_NE(table.Add(2, &b), cb);        // cookies are not reused
}

}  // namespace
}  // namespace zp
