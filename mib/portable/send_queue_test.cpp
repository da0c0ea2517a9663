/*
 * Drives SendQueue through a fake SendPort that records what reached the wire, how many sends were
 * tried and which sent-table places were posted; each test switches its outcome between sent,
 * would-block and failed.
 */
#include "mib/portable/send_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "contracts/portable/mib_types.h"

namespace zp {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kUdpFailure = static_cast<int32_t>(0x80020100u);
constexpr int32_t kNoRoom = static_cast<int32_t>(0x80020005u);

struct FakeSocket : SendPort {
  SendOutcome Send(uint32_t record, const uint8_t* bytes, size_t size) override {
    if (outcome == SendOutcome::kSent) wire.push_back({record, Bytes(bytes, bytes + size)});
    ++attempts;
    return outcome;
  }
  void PostSent(uint32_t, uint16_t place) override { posted.push_back(place); }
  SendOutcome outcome = SendOutcome::kSent;
  int attempts = 0;
  std::vector<std::pair<uint32_t, Bytes>> wire;
  std::vector<uint16_t> posted;
};

TEST(SendQueue, BlockedSendIsResentAndQueueKeepsCopies) {
  FakeSocket socket;
  SendQueue queue(socket, kUdpFailure);
  Bytes first = {1, 1}, second = {2, 2};
  ASSERT_EQ(queue.Transmit(1, first.data(), first.size()), 1);
  ASSERT_EQ(socket.posted.size(), 1u);
  socket.outcome = SendOutcome::kWouldBlock;
  // Place 1 is claimed, the socket refuses for now, and the datagram becomes the blocked send
  // without reaching the wire.
  ASSERT_EQ(queue.Transmit(2, second.data(), second.size()), 1);  // held as the blocked send
  EXPECT_TRUE(queue.blocked());
  {
    Bytes third = {3, 3};
    ASSERT_EQ(queue.Transmit(3, third.data(), third.size()), 2);
  }  // the caller's buffer is gone: the queue has its own copy
  socket.outcome = SendOutcome::kSent;
  // The blocked datagram goes back ahead of record 3, so the wire gets record 2 then record 3, in
  // places 1 and 2.
  queue.OnWritable();
  ASSERT_EQ(socket.wire.size(), 3u);
  EXPECT_EQ(socket.wire[1].second, second);  // the blocked datagram went out, first
  EXPECT_EQ(socket.wire[2].second, (Bytes{3, 3}));
  EXPECT_FALSE(queue.blocked());
  EXPECT_TRUE(queue.OnSent(socket.posted[0]));
  EXPECT_FALSE(queue.OnSent(socket.posted[0]));
  // A place past the table counts as holding nothing.
  EXPECT_FALSE(queue.OnSent(64));
}

TEST(SendQueue, LimitsFailuresAndClosedRecords) {
  FakeSocket socket;
  SendQueue queue(socket, kUdpFailure);
  Bytes d = {9};
  socket.outcome = SendOutcome::kFailed;
  // A failed send returns the transport's code and leaves the queue unblocked, so the next
  // datagram is tried at once.
  EXPECT_EQ(queue.Transmit(1, d.data(), 1), kUdpFailure);
  socket.outcome = SendOutcome::kWouldBlock;
  ASSERT_EQ(queue.Transmit(1, d.data(), 1), 1);
  // Even i gives record 3 and odd i gives record 2: 32 of record 3 and 31 of record 2 fill the
  // ring.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(queue.Transmit(i % 2 ? 2 : 3, d.data(), 1), 2);
  EXPECT_EQ(queue.Transmit(2, d.data(), 1), kNoRoom);  // the ring holds 63
  // Closing record 1 and 2 drops their waiting datagrams, blocked one included.
  queue.Purge(1);
  queue.Purge(2);
  // Purge(1) empties the blocked send and Purge(2) removes 31 queued datagrams, leaving the 32 of
  // record 3.
  EXPECT_EQ(queue.queued(), 32u);
  socket.outcome = SendOutcome::kSent;
  // The emptied blocked send is not queued again, and the 32 datagrams take places 0 to 31.
  queue.OnWritable();
  ASSERT_EQ(socket.wire.size(), 32u);
  for (const auto& w : socket.wire) EXPECT_EQ(w.first, 3u);
  // The sent table holds 64 places; further datagrams wait for completions.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(queue.Transmit(4, d.data(), 1), 1);
  // Places 32 to 63 are taken now, so the table is full.
  EXPECT_EQ(queue.Transmit(4, d.data(), 1), kNoRoom);
  EXPECT_TRUE(queue.OnSent(0));
  EXPECT_EQ(queue.Transmit(4, d.data(), 1), 1);
}

}  // namespace
}  // namespace zp
