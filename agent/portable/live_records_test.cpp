#include "agent/portable/live_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace zp {
namespace {

struct Plain : HandedRecord {
  int value = 0;
};

// A discovery-like record: the window writes a count and devices into it.
struct Answer : HandedRecord {
  int16_t count = 0;
  char devices[5 * 104] = {};
};

constexpr int32_t kTimedOut = -1460;  // ERROR_TIMEOUT, as the window link reports it

TEST(LiveRecords, OnlyAKnownCookieOfTheRightKindGivesItsRecord) {
  LiveRecords table;
  auto a = std::make_shared<Plain>();
  auto b = std::make_shared<Plain>();
  const uintptr_t ca = table.Add(1, a);
  const uintptr_t cb = table.Add(2, b);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(table.Find(ca, 1), a);
  EXPECT_EQ(table.Find(ca, 2), nullptr);  // another kind
  EXPECT_EQ(table.Find(cb + 100, 2), nullptr);
  EXPECT_EQ(table.Take(cb, 1), nullptr);
  EXPECT_EQ(table.Take(cb, 2), b);
  EXPECT_EQ(table.Take(cb, 2), nullptr);  // taken once only
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_NE(table.Add(2, b), cb);         // cookies are not reused
}

// The caller's memory (the RPC stub's out values) gets the window's answer only when the
// send succeeded. The window finishes the record inside the send in every row; a send that
// then reports its time-out (the window finished after the wait ran out but before the
// sender took the cookie back) or another failure leaves the caller's outputs untouched,
// since an error with outputs written would be read as an answer.
TEST(LiveRecords, TheCallerGetsTheAnswerOnlyWhenTheSendSucceeded) {
  const struct {
    const char* name;
    int32_t send_result;
    int16_t caller_count;
  } kCases[] = {
      {"answered in time", 0, 3},
      {"timed out", kTimedOut, -1},
      {"window gone", -1400, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LiveRecords table;
    auto record = std::make_shared<Answer>();
    int16_t caller_count = -1;
    const int32_t result = table.Send(
        1, record,
        [&](uintptr_t cookie) {
          // The window, inside the sent message.
          std::thread window([&] {
            auto found = std::static_pointer_cast<Answer>(table.Find(cookie, 1));
            ASSERT_NE(found, nullptr);
            found->count = 3;
            found->Finish();
          });
          window.join();
          return c.send_result;
        },
        [&] { caller_count = record->count; });
    EXPECT_EQ(result, c.send_result);
    EXPECT_EQ(caller_count, c.caller_count);
    EXPECT_EQ(table.Size(), 0u);
  }
}

// The window takes the message, the sender's wait runs out (injected: send returns the
// time-out while the window is still inside the message), the caller's memory goes, and
// then the window answers. Its writes land in the record (AddressSanitizer reports any
// write to freed memory), nothing is copied to the caller, the cookie is dead, and the
// record is freed when the window lets go of it.
TEST(LiveRecords, AWindowThatAnswersAfterTheSenderGaveUpWritesIntoTheRecordOnly) {
  LiveRecords table;
  std::promise<uintptr_t> sent;
  std::promise<void> found, sender_gone;
  std::weak_ptr<Answer> watch;
  std::thread window([&] {
    const uintptr_t cookie = sent.get_future().get();
    auto record = std::static_pointer_cast<Answer>(table.Find(cookie, 1));
    found.set_value();
    sender_gone.get_future().wait();
    ASSERT_NE(record, nullptr);
    record->count = 5;
    std::memset(record->devices, 0x5A, sizeof(record->devices));
    record->Finish();
  });

  auto caller = std::make_unique<Answer>();  // the stub's memory, poisoned
  std::memset(caller->devices, 0xEE, sizeof(caller->devices));
  caller->count = -1;
  uintptr_t used_cookie = 0;
  bool copied = false;
  {
    auto record = std::make_shared<Answer>();
    watch = record;
    const int32_t result = table.Send(
        1, record,
        [&](uintptr_t cookie) {
          used_cookie = cookie;
          sent.set_value(cookie);
          found.get_future().wait();
          return kTimedOut;
        },
        [&] {
          copied = true;
          caller->count = record->count;
          std::memcpy(caller->devices, record->devices, sizeof(caller->devices));
        });
    EXPECT_EQ(result, kTimedOut);
  }
  EXPECT_FALSE(copied) << "the record was copied after the caller's wait timed out";

  EXPECT_EQ(caller->count, -1);
  EXPECT_EQ(static_cast<unsigned char>(caller->devices[0]), 0xEE);
  caller.reset();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(used_cookie, 1), nullptr);
  EXPECT_FALSE(watch.expired());  // the window still holds it

  sender_gone.set_value();
  window.join();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zp
