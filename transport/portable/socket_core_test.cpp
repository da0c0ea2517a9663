/*
 * Runs TransportCore without the operating system: Bus and BusChannel stand in for channels by
 * queueing each written frame at the destination id, and the fixture's `now` is the only clock.
 * Each test opens sockets on one shared Bus and routes their callbacks into `got` as Delivered
 * records. It then drives the core with Scan and DeliverEvents, or with Pump, which calls both in
 * that order. The tests check the flow of requests, acknowledgements, replies and notifications,
 * time-outs and resends, duplicate suppression, history limits, sequence numbers and closed
 * sockets.
 */
#include "transport/portable/socket_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

// In-memory end-points of one computer; a frame written is queued at its destination.
struct Bus {
  // One queue per end-point id; frames are routed by id alone, and the computer name of a
  // destination is never looked at.
  std::map<uint32_t, std::deque<std::pair<PTAddress, std::vector<uint8_t>>>> queues;
  // Automatic ids are handed out from 2001 upward, which is why the first client opened with id 0
  // is seen as sender 2001.
  uint32_t next_automatic = 2001;
  std::vector<std::pair<uint8_t, bool>> writes;  // frame kind, whether the reader is woken
};

class BusChannel : public PTChannel {
 public:
  explicit BusChannel(Bus* bus) : bus_(bus) {}
  // An empty computer name becomes "HOST" and id 0 takes the next automatic id; an id that already
  // has a queue is refused with -kErrorAlreadyExists.
  int32_t Open(const PTAddress* own) override {
    own_ = own ? *own : PTAddress{};
    if (own_.computer[0] == '\0') std::strcpy(own_.computer, "HOST");
    if (own_.id == 0) own_.id = bus_->next_automatic++;
    if (bus_->queues.count(own_.id)) return -kErrorAlreadyExists;
    bus_->queues[own_.id];
    return static_cast<int32_t>(own_.id);
  }
  int32_t Close() override {
    bus_->queues.erase(own_.id);
    return 0;
  }
  // Alive means the id still has a queue, so it turns false after Close erases it.
  int IsAlive(const PTAddress& a) override { return bus_->queues.count(a.id) ? 1 : 0; }
  // A missing destination queue gives -kErrorNotFound; the first test expects SendRequest to
  // report this as -kErrorDestinationUnavailable.
  int32_t Write(const uint8_t* frame, uint32_t length, const PTAddress& to,
                bool wake_reader) override {
    auto it = bus_->queues.find(to.id);
    if (it == bus_->queues.end()) return -kErrorNotFound;
    bus_->writes.push_back({frame[2], wake_reader});
    it->second.push_back({own_, std::vector<uint8_t>(frame, frame + length)});
    return static_cast<int32_t>(length);
  }
  int32_t Read(uint8_t* buffer, uint32_t length, PTAddress* sender) override {
    auto& q = bus_->queues[own_.id];
    if (q.empty()) return 0;
    // A frame larger than the buffer is refused and stays queued.
    if (q.front().second.size() > length) return -kErrorBufferTooSmall;
    *sender = q.front().first;
    const auto n = static_cast<int32_t>(q.front().second.size());
    std::memcpy(buffer, q.front().second.data(), q.front().second.size());
    q.pop_front();
    return n;
  }
  int32_t Peek(uint32_t* count, uint32_t* size) override {
    // Lets a test make the scan's peek fail, so the core's handling of a broken channel can be
    // checked.
    if (fail_peek) return -6;
    auto& q = bus_->queues[own_.id];
    *count = static_cast<uint32_t>(q.size());
    *size = q.empty() ? 0 : static_cast<uint32_t>(q.front().second.size());
    return 0;
  }
  bool fail_peek = false;

 private:
  Bus* bus_;
};

struct Delivered {
  int kind;
  PTAddress sender;
  int32_t status;
  uint32_t sequence;
  std::string data;
};

struct Fixture : ::testing::Test {
  // Time moves only when a test changes `now`.
  static uint32_t Tick(void* self) { return static_cast<Fixture*>(self)->now; }
  static void OnService(void* ctx, PTSocket*, const PTAddress* s, uint32_t seq, const void* d,
                        uint32_t n) {
    static_cast<Fixture*>(ctx)->got.push_back(
        {1, *s, 0, seq, std::string(static_cast<const char*>(d), n)});
  }
  static void OnReply(void* ctx, PTSocket*, const PTAddress* s, int32_t status, uint32_t seq,
                      const void* d, uint32_t n) {
    // A reply may carry no data, so a null pointer is recorded as an empty string.
    static_cast<Fixture*>(ctx)->got.push_back(
        {2, *s, status, seq, d ? std::string(static_cast<const char*>(d), n) : ""});
  }
  static void OnNotify(void* ctx, PTSocket*, const PTAddress* s, uint32_t seq, const void* d,
                       uint32_t n) {
    static_cast<Fixture*>(ctx)->got.push_back(
        {3, *s, 0, seq, d ? std::string(static_cast<const char*>(d), n) : ""});
  }
  PTSocket* Open(uint32_t id) {
    PTAddress a{};
    std::strcpy(a.computer, "HOST");
    a.id = id;
    PTSocket* s = nullptr;
    EXPECT_GE(core.OpenSocket(std::make_unique<BusChannel>(&bus), &a, nullptr, &s), 0);
    return s;
  }
  PTAddress To(uint32_t id, const char* name = "host") {
    PTAddress a{};
    std::strcpy(a.computer, name);
    a.id = id;
    return a;
  }
  // Scan queues events under the core's lock, and DeliverEvents then runs the callbacks, so a
  // single Pump both receives frames and delivers them.
  void Pump() {
    core.Scan();
    core.DeliverEvents();
  }
  uint32_t now = 1000;
  Bus bus;
  TransportCore core{&Fixture::Tick, this, "HOST"};
  std::vector<Delivered> got;
};

TEST_F(Fixture, RequestAcknowledgementReplyAndNotification) {
  PTSocket* agent = Open(2);
  PTSocket* client = Open(0);
  core.SetServiceCallback(agent, &OnService, this);
  core.SetNotifyCallback(client, &OnNotify, this);
  int32_t error = 1;
  // A fresh `error` of 1 shows that a successful SendRequest sets it to 0.
  const uint32_t seq = core.SendRequest(client, To(2), "hello", 5, &OnReply, this, &error);
  ASSERT_NE(seq, 0u);
  EXPECT_EQ(error, 0);
  // This one Scan lets the agent read the request, write its acknowledgement and queue the service
  // event.
  Pump();  // the agent acknowledges and delivers
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, 1);
  EXPECT_EQ(got[0].sequence, seq);
  EXPECT_EQ(got[0].data, "hello");
  EXPECT_EQ(got[0].sender.id, 2001u);
  // The status -87 travels unchanged to the reply callback.
  EXPECT_EQ(core.SendReply(agent, got[0].sender, seq, -87, 0, "ok", 2), 0);
  EXPECT_EQ(core.SendNotify(agent, got[0].sender, nullptr, 0), 0);
  Pump();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].kind, 2);
  EXPECT_EQ(got[1].status, -87);
  EXPECT_EQ(got[1].data, "ok");
  EXPECT_EQ(got[2].kind, 3);  // a 12-byte notification delivers an empty payload
  EXPECT_EQ(got[2].data, "");
  // The reply resolved the only pending request, so the scan's count falls to 0.
  EXPECT_EQ(core.Scan(), 0u);  // nothing pending any more
  // Every frame but the acknowledgement wakes its reader.
  const std::vector<std::pair<uint8_t, bool>> writes = {{kFrameRequest, true},
                                                        {kFrameAcknowledgement, false},
                                                        {kFrameReply, true},
                                                        {kFrameNotification, true}};
  // The log is in write order, and the acknowledgement is the only frame written with wake_reader
  // false.
  EXPECT_EQ(bus.writes, writes);

  // A destination that does not exist fails at once, and leaves nothing pending.
  EXPECT_EQ(core.SendRequest(client, To(77), "x", 1, &OnReply, this, &error), 0u);
  EXPECT_EQ(error, -kErrorDestinationUnavailable);
  EXPECT_EQ(core.Scan(), 0u);
}

TEST_F(Fixture, TimeoutsAndResends) {
  struct Case {
    const char* name;
    uint32_t timeout, limit;
    bool acknowledged;
    uint32_t fail_after;  // ms after sending when the request fails
    int transmissions;
  } cases[] = {
      {"unacknowledged", 1000, 1, false, 2002, 2},
      {"acknowledged", 1000, 1, true, 20002, 2},
      {"acknowledged, capped", 5000, 0, true, 30001, 1},
      {"never set", 0, 0, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing every queue frees ids 2 and 3000, because Open refuses an id that still has a
    // queue.
    bus.queues.clear();
    PTSocket* peer = Open(2);
    PTSocket* client = Open(3000);
    core.SetResponseTimeout(client, c.timeout, c.limit);
    got.clear();
    const uint32_t start = now;
    // A null error pointer is accepted.
    const uint32_t seq = core.SendRequest(client, To(2), "r", 1, &OnReply, this, nullptr);
    ASSERT_NE(seq, 0u);
    if (c.acknowledged) core.SetServiceCallback(peer, &OnService, this);
    core.Scan();  // the peer sees the request (and acknowledges it when it serves requests)
    core.Scan();  // the client takes the acknowledgement
    // From here on the peer neither serves nor acknowledges, and each resend is cleared from its
    // queue, so only the client's time-outs decide the outcome.
    core.SetServiceCallback(peer, nullptr, nullptr);
    // The first transmission was already consumed by the two scans above.
    int sent = 1;
    while (got.empty() || got.back().kind != 2) {
      ASSERT_LT(now - start, 100000u);
      now += 1;
      const size_t before = bus.queues[2].size();
      core.Scan();
      // Frames that reach the peer's queue during this scan are counted as resends.
      sent += static_cast<int>(bus.queues[2].size() - before);
      bus.queues[2].clear();
      core.DeliverEvents();
    }
    // In the capped case, 30001 lies just past kMaxAckedTimeout (30000) even though the socket
    // asked for 5000 ms.
    EXPECT_EQ(now - start, c.fail_after);
    EXPECT_EQ(sent, c.transmissions);
    EXPECT_EQ(got.back().status, -kErrorUnanswered);
    EXPECT_EQ(got.back().sequence, seq);
    // A request that fails with -kErrorUnanswered hands the request's own payload back to the
    // callback.
    EXPECT_EQ(got.back().data, "r");  // the request itself
    core.CloseSocket(peer);
    core.CloseSocket(client);
    core.Scan();
  }
}

TEST_F(Fixture, DuplicatesAndLostReplies) {
  PTSocket* agent = Open(2);
  PTSocket* client = Open(2002);
  core.SetServiceCallback(agent, &OnService, this);
  core.SetResponseTimeout(client, 100, 3);
  // The client's first transmission arrives, but the agent's reply and acknowledgements are
  // lost on the way.
  bool drop_reply = true;
  // Every acknowledgement is dropped, so the client keeps the request pending; the first reply is
  // dropped once and later ones pass.
  core.SetWriteFilter(
      [](void* ctx, const PTAddress&, const uint8_t* frame, uint32_t) {
        bool& drop = *static_cast<bool*>(ctx);
        if (frame[2] == kFrameAcknowledgement) return true;
        if (frame[2] != kFrameReply || !drop) return false;
        drop = false;
        return true;
      },
      &drop_reply);
  const uint32_t seq = core.SendRequest(client, To(2), "set job", 7, &OnReply, this, nullptr);
  Pump();
  ASSERT_EQ(got.size(), 1u);
  core.SendReply(agent, got[0].sender, seq, 0, 0, "done", 4);
  // 101 ms is just past the 100 ms response time-out, so the next scan resends.
  now += 101;
  core.Scan();  // resend
  // The stored reply is written again and, unlike the first, passes the filter.
  core.Scan();  // the agent sees a duplicate: not delivered again, answered from the stored reply
  Pump();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].kind, 2);
  EXPECT_EQ(got[1].data, "done");
  // The same reply once more is dropped; so is a reply from another sender.
  core.SendReply(agent, got[0].sender, seq, 0, 0, "done", 4);
  const uint32_t seq2 = core.SendRequest(client, To(2), "b", 1, &OnReply, this, nullptr);
  PTSocket* stranger = Open(9);
  // The stranger's reply names a sequence the client is waiting on, but it comes from id 9 and not
  // the request's destination.
  core.SendReply(stranger, To(2002), seq2, 0, 0, "fake", 4);
  Pump();
  Pump();
  ASSERT_EQ(got.size(), 3u);  // only the agent's delivery of "b"
  EXPECT_EQ(got[2].kind, 1);
}

TEST_F(Fixture, HistoryKeepsTheLast256Numbers) {
  PTSocket* agent = Open(2);
  core.SetServiceCallback(agent, &OnService, this);
  auto request = [&](uint32_t seq) {
    // The request frame is built by hand with the sequence at offset 8 and one payload byte at
    // offset 20, and it is fed straight to HandleFrame without a channel.
    uint8_t frame[21] = {2, 0, 1, 0, 21, 0, 0, 0};
    StoreLe32(frame + 8, seq);
    frame[20] = 'x';
    core.HandleFrame(agent, To(2500, "OTHER"), frame, sizeof(frame));
    core.DeliverEvents();
  };
  // Numbers 1 to 256 fill this sender's history exactly, and each one is delivered once.
  for (uint32_t seq = 1; seq <= 256; ++seq) request(seq);
  EXPECT_EQ(got.size(), 256u);
  request(1);  // still among the last 256: dropped
  EXPECT_EQ(got.size(), 256u);
  request(257);  // pushes 1 out
  request(1);
  EXPECT_EQ(got.size(), 258u);
  // Histories are kept for the senders seen last: after 256 others, OTHER's is gone and its
  // old number counts as new.
  for (uint32_t other = 1; other <= kMaxSenderHistories; ++other) {
    // Every one of these frames carries sequence 1 at offset 8.
    uint8_t frame[21] = {2, 0, 1, 0, 21, 0, 0, 0, 1, 0, 0, 0};
    core.HandleFrame(agent, To(5000 + other, "OTHER"), frame, sizeof(frame));
  }
  core.DeliverEvents();
  got.clear();
  request(257);
  EXPECT_EQ(got.size(), 1u);
  // Resizing brings the count back to 258, so the checks below show that nothing new was added.
  got.resize(258);
  // A request without payload is acknowledged and recorded but not delivered.
  uint8_t empty[20] = {2, 0, 1, 0, 20, 0, 0, 0, 9, 9};
  core.HandleFrame(agent, To(2500, "OTHER"), empty, sizeof(empty));
  core.DeliverEvents();
  EXPECT_EQ(got.size(), 258u);
  // Short and foreign frames are dropped.
  uint8_t bad[][12] = {{2, 0, 1, 0}, {3, 0, 3, 0}, {2, 0, 5, 0}};
  // The first frame is passed once at 11 bytes, and then all three are passed at 12 bytes.
  core.HandleFrame(agent, To(2500), bad[0], 11);
  for (auto& f : bad) core.HandleFrame(agent, To(2500), f, 12);
  core.DeliverEvents();
  EXPECT_EQ(got.size(), 258u);
}

TEST_F(Fixture, SequenceNumbersAndClosedSockets) {
  SequenceCounter counter;
  // 0xFFFFFFFF is followed by 1, so 0 is skipped when the counter wraps, matching the rule that 0
  // never names a request.
  counter.Reset(0xFFFFFFFE);
  EXPECT_EQ(counter.Next(&Tick, this), 0xFFFFFFFFu);
  EXPECT_EQ(counter.Next(&Tick, this), 1u);
  SequenceCounter seeded;
  now = 0;
  struct Ticks {
    // Reports tick 0 for the first two calls and 50 after that; a fresh counter's first number
    // then comes out as 51.
    static uint32_t Next(void* n) { return (*static_cast<int*>(n))++ < 2 ? 0 : 50; }
  };
  int calls = 0;
  EXPECT_EQ(seeded.Next(&Ticks::Next, &calls), 51u);

  // Events of a socket closed before delivery are dropped.
  PTSocket* agent = Open(2);
  PTSocket* client = Open(2003);
  core.SetServiceCallback(agent, &OnService, this);
  core.SendRequest(client, To(2), "x", 1, &OnReply, this, nullptr);
  core.Scan();
  // The service event for "x" was queued by the scan above, but its socket is closed before
  // delivery.
  core.CloseSocket(agent);
  core.DeliverEvents();
  EXPECT_TRUE(got.empty());
  core.Scan();
  // This scan deletes the closed agent, which leaves only the client.
  EXPECT_EQ(core.SocketCount(), 1u);
  // The deleted socket's pointer is refused, never followed.
  EXPECT_EQ(core.SendReply(agent, To(2003), 1, 0, 0, "x", 1), -kErrorInvalidParameter);
  EXPECT_EQ(core.SendNotify(agent, To(2003), "x", 1), -kErrorInvalidParameter);
  EXPECT_EQ(core.IsAddressAlive(agent, To(2003)), 0);
  EXPECT_EQ(core.BusyInterval(), 50u);
  EXPECT_EQ(core.IdleInterval(), 100u);
  // A channel that fails to peek is released; its socket stays until closed.
  auto failing = std::make_unique<BusChannel>(&bus);
  BusChannel* raw = failing.get();
  PTSocket* s = nullptr;
  PTAddress a = To(4000);
  ASSERT_EQ(core.OpenSocket(std::move(failing), &a, nullptr, &s), 4000);
  // Peek fails only from now on, so OpenSocket succeeded with id 4000.
  raw->fail_peek = true;
  core.Scan();
  // The failing channel is released while its socket stays listed, and sends on that socket return
  // 0.
  EXPECT_EQ(s->channel, nullptr);
  EXPECT_EQ(core.SendRequest(s, To(2), "x", 1, &OnReply, this, nullptr), 0u);
  EXPECT_EQ(core.SocketCount(), 2u);
}

}  // namespace
}  // namespace zp
