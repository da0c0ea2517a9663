/*
 * Drives Engine through a fake host and fake transports, so that each test controls the clock, the
 * socket traffic and when callback threads run. FakeHost holds every callback job until
 * RunCallbacks. FakeDatagrams and FakeStream record outbound packets and serve queued inbound
 * bytes. Fixture binds one UDP end point before each test. Tests advance time with TickAt, queue
 * replies built by Packet or Report, and check outcomes through sync_result, the g_calls log
 * written by Record and the fakes' sent lists; CutPacketCases exercises the static framer alone.
 */
#include "dqtpapi/portable/dqtp_engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"
#include "dqtpapi/tests/dqtp_test_packets.h"

namespace dqtp {
namespace {

using Bytes = std::vector<uint8_t>;

// Callback threads are held until the test lets them run.
class FakeHost : public EngineHost {
 public:
  // The clock starts at 1000, so with SetUp's 3000 ms time-out the first transmission becomes late
  // at 4001.
  uint32_t now = 1000;
  // Jobs started but not yet run, keyed by the handle StartCallback returned; RunCallbacks empties
  // it.
  std::map<uintptr_t, CallbackJob*> waiting;
  // Per-handle flag that CallbackEnded reports; it turns true only after RunCallbacks has run that
  // job, which lets tests hold an Unbind open.
  std::map<uintptr_t, bool> ended;
  uintptr_t next = 1;
  bool fail_threads = false;

  uint32_t Now() override { return now; }
  // When fail_threads is set it returns 0, which the host contract treats as "the job stays with
  // the caller".
  uintptr_t StartCallback(CallbackJob* job) override {
    if (fail_threads) return 0;
    waiting[next] = job;
    ended[next] = false;
    return next++;
  }
  // operator[] means a handle never started reads as not ended.
  bool CallbackEnded(uintptr_t t) override { return ended[t]; }
  void ReleaseCallback(uintptr_t t) override { ended.erase(t); }
  // The waiter is the test's int, so a blocked caller's result shows up directly in sync_result or
  // a local such as unbind.
  void CompleteSync(void* waiter, uint16_t result) override { *static_cast<int*>(waiter) = result; }
  // Runs every held job on the test thread in handle order, then marks each ended so the next Tick
  // can release its slot.
  void RunCallbacks() {
    for (auto& [id, job] : waiting) {
      RunCallbackJob(job);
      ended[id] = true;
    }
    waiting.clear();
  }
};

class FakeDatagrams : public Transport {
 public:
  std::vector<Bytes> sent;
  std::deque<Bytes> inbound;
  bool send_fails = false;
  uint16_t Type() const override { return kAddressUdp; }
  bool Datagram() const override { return true; }
  bool Open(EndPoint& ep) override {
    const uint8_t ip[4] = {127, 0, 0, 1};
    ep.local = UdpAddress(ip, 5000);
    ep.socket = 1;
    return true;
  }
  void Close(EndPoint& ep) override { ep.socket = 0; }
  // With send_fails set, nothing is recorded and false is returned, so the engine sees a transport
  // failure.
  bool Send(EndPoint&, const uint8_t* b, size_t n) override {
    if (send_fails) return false;
    sent.emplace_back(b, b + n);
    return true;
  }
  // Returns 0 when nothing is queued, or pops one queued datagram per call and returns 1; it never
  // reports a socket failure.
  int ReceiveDatagram(EndPoint&, Bytes* out) override {
    if (inbound.empty()) return 0;
    *out = inbound.front();
    inbound.pop_front();
    return 1;
  }
  void Cleanup() override {}
};

// Reuses the datagram fake's Open, Send and sent list but reports itself as a stream transport, so
// inbound bytes come only from stream.
class FakeStream : public FakeDatagrams {
 public:
  Bytes stream;
  uint16_t Type() const override { return kAddress1284; }
  bool Datagram() const override { return false; }
  int Available(EndPoint&) override { return static_cast<int>(stream.size()); }
  // Hands out at most n bytes and removes them from stream, so bytes left over stay for the next
  // read, as a real stream would.
  int Receive(EndPoint&, uint8_t* b, size_t n) override {
    n = std::min(n, stream.size());
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n), b);
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }
};

Bytes Packet(uint16_t op, uint16_t sequence, uint16_t status, const Bytes& data) {
  return TestPacket(op, sequence, status, data);
}
// Reads the big-endian 16-bit sequence at byte 6, which is how tests tell a retransmission from
// the first send.
uint16_t SequenceOf(const Bytes& p) { return zp::LoadBe16(p.data() + 6); }

struct Fixture : ::testing::Test {
  FakeHost host;
  FakeDatagrams udp;
  FakeStream stream;
  Engine engine{host, {&udp, &stream}};
  uintptr_t ep = 0;
  // One Get request record shared by most tests; its 126 reappears as reply.attribute once a reply
  // is decoded.
  DqtpAttributeRequest get{601, 126};
  DqtpAttributeReply reply{};
  // Stays -1 until CompleteSync writes into it; every SendSync points at this same int, so a later
  // completion overwrites an earlier one.
  int sync_result = -1;

  void SetUp() override {
    const uint8_t ip[4] = {127, 0, 0, 2};
    // A 3000 ms response time-out and, as the tests show, two transmissions: a request sent at
    // 1000 is retransmitted at 4001 and times out at 7002.
    DqtpBindTiming timing{3000, 2};
    ASSERT_EQ(engine.Bind(UdpAddress(ip, 47545), nullptr, timing, &ep), kResultSuccess);
  }
  // Encodes the request and hands it over in synchronous mode; the engine answers kResultPending
  // while the caller would stay blocked.
  uint16_t SendSync(uint16_t op, const void* request, void* reply_record) {
    SendRequest q;
    q.end_point = ep;
    q.mode = kModeSync;
    q.header = MakeRequestHeader(op, 0, 0);
    q.request = request;
    EXPECT_EQ(EncodeRequest(&q.header, request, &q.packet), kCoderDone);
    q.waiter = &sync_result;
    q.reply_record = reply_record;
    return engine.Send(q);
  }
  // Asynchronous mode: Send returns at once and the outcome arrives later through cb on a held
  // callback job.
  uint16_t SendAsync(uint16_t op, const void* request, DqtpCallback cb, uintptr_t user) {
    SendRequest q;
    q.end_point = ep;
    q.mode = kModeAsync;
    q.header = MakeRequestHeader(op, 0, 0);
    q.request = request;
    EXPECT_EQ(EncodeRequest(&q.header, request, &q.packet), kCoderDone);
    q.callback = cb;
    q.user = user;
    return engine.Send(q);
  }
  // Moving the clock before Tick is what lets tests place time-out edges exactly.
  void TickAt(uint32_t t) {
    host.now = t;
    engine.Tick();
  }
};

Bytes StatusData() { return {0, 0, 2, 0x59, 0, 126, 1, 2, 0}; }

// Deadline is 1000 + 3000 = 4000: the request is late only at 4001, and the retransmission carries
// a fresh sequence.
TEST_F(Fixture, RetransmitsThenTimesOutOnTickGranularity) {
  ASSERT_EQ(SendSync(kOpGet, &get, &reply), kResultPending);
  ASSERT_EQ(udp.sent.size(), 1u);
  TickAt(4000);  // exactly the time-out: not yet late
  EXPECT_EQ(udp.sent.size(), 1u);
  TickAt(4001);
  ASSERT_EQ(udp.sent.size(), 2u);
  EXPECT_NE(SequenceOf(udp.sent[0]), SequenceOf(udp.sent[1]));
  // The late reply to the first transmission matches nothing.
  udp.inbound.push_back(Packet(kOpGet, SequenceOf(udp.sent[0]), 1, StatusData()));
  // The retransmission from 4001 times out only after 4001 + 3000, so 7001 is still in time and
  // 7002 ends it.
  TickAt(7001);
  EXPECT_EQ(sync_result, -1);
  TickAt(7002);
  EXPECT_EQ(sync_result, kResultTimeout);
  EXPECT_TRUE(engine.Find(ep)->pending.empty());
}

TEST_F(Fixture, ReplyToRetransmissionCompletesAndOtherOpIsIgnored) {
  ASSERT_EQ(SendSync(kOpGet, &get, &reply), kResultPending);
  TickAt(4001);
  uint16_t second = SequenceOf(udp.sent[1]);
  // Same sequence, another operation: never decoded into the caller's record.
  udp.inbound.push_back(Packet(kOpListObjectAttributes, second, 1, Bytes(64, 0)));
  TickAt(4100);
  EXPECT_EQ(sync_result, -1);
  udp.inbound.push_back(Packet(kOpGet, second, 1, StatusData()));
  TickAt(4200);
  EXPECT_EQ(sync_result, kResultSuccess);
  EXPECT_EQ(reply.attribute, 126);
  FreeBlock(&reply.block);
}

// The test expects the sequence after 65535 to be 1, not 0.
TEST_F(Fixture, SequenceWrapsAndFailedFirstSendGives21) {
  engine.set_sequence(65535);
  ASSERT_EQ(SendSync(kOpGet, &get, &reply), kResultPending);
  EXPECT_EQ(SequenceOf(udp.sent[0]), 1);
  udp.send_fails = true;
  // Once a send fails, Send answers 21 and flags the end point, and later sends are refused with
  // the same result.
  EXPECT_EQ(SendSync(kOpGet, &get, &reply), kResultDisconnected);
  EXPECT_TRUE(engine.Find(ep)->flags & kEndPointDisconnected);
  // The request on the wire ends with 21 once its time-out passes.
  TickAt(4001);
  EXPECT_EQ(sync_result, kResultDisconnected);
  EXPECT_EQ(SendSync(kOpGet, &get, &reply), kResultDisconnected);
}

// With a 0 ms time-out a request is late at each following tick: sends at 1000, 1001 and 1002 use
// up the count of 3, and 1003 ends it.
TEST_F(Fixture, ZeroTimeoutRetransmitsEveryTick) {
  const uint8_t ip[4] = {127, 0, 0, 2};
  DqtpBindTiming timing{0, 3};
  ASSERT_EQ(engine.Bind(UdpAddress(ip, 47545), nullptr, timing, &ep), kResultSuccess);
  SendSync(kOpGet, &get, &reply);
  TickAt(1001);
  TickAt(1002);
  EXPECT_EQ(udp.sent.size(), 3u);
  TickAt(1003);
  EXPECT_EQ(sync_result, kResultTimeout);
  // A count of 0 wraps in its 8 bits: up to 256 transmissions.
  ASSERT_EQ(engine.Bind(UdpAddress(ip, 47545), nullptr, {0, 0}, &ep), kResultSuccess);
  udp.sent.clear();
  SendSync(kOpGet, &get, &reply);
  // Three hundred ticks give more than enough chances; exactly 256 sends shows the count wrapped
  // instead of meaning "none".
  for (uint32_t t = 2000; t < 2300; ++t) TickAt(t);
  EXPECT_EQ(udp.sent.size(), 256u);
}

// Shared log of callback calls; tests that use it clear it first. The key is user * 1000 + result,
// so user 2 ending with 20 logs 2020.
std::vector<std::pair<uint16_t, std::vector<uint16_t>>> g_calls;
void DQTP_STDCALL Record(uintptr_t user, uint16_t result, void* reply) {
  std::vector<uint16_t> events;
  // Only users of 100 or more are registrations in these tests, so only their successful replies
  // are read as event reports.
  if (reply && result == kResultSuccess && user >= 100) {
    auto* report = static_cast<DqtpEventReport*>(reply);
    for (uint8_t i = 0; i < report->count; ++i) events.push_back(report->entries[i].event);
  }
  g_calls.push_back({static_cast<uint16_t>(user * 1000 + result), events});
}

TEST_F(Fixture, AsyncCompletionsAndUnansweredRequest) {
  g_calls.clear();
  EXPECT_EQ(SendAsync(kOpGet, &get, Record, 1), kResultSuccess);
  EXPECT_EQ(SendAsync(kOpGet, &get, Record, 2), kResultSuccess);
  udp.inbound.push_back(Packet(kOpGet, SequenceOf(udp.sent[0]), 1, StatusData()));
  // Only the first request is answered, so exactly one job is held.
  TickAt(1100);
  ASSERT_EQ(host.waiting.size(), 1u);
  host.RunCallbacks();
  TickAt(4001);
  // The second request was sent at 1000, resent at 4001 and ends with 20 at 7002.
  TickAt(7002);  // the second gets 20 after both transmissions
  host.RunCallbacks();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].first, 1001);
  EXPECT_EQ(g_calls[1].first, 2020);
  // A further tick is needed after the callbacks ran before the completed requests leave the
  // pending list.
  TickAt(7100);
  EXPECT_TRUE(engine.Find(ep)->pending.empty());
}

// Builds an event report with sequence 0 holding one entry per id; id 11's entry gets four extra
// bytes.
Bytes Report(const std::vector<uint16_t>& ids) {
  Bytes data = {0, 0, 2, 0x59, static_cast<uint8_t>(ids.size())};
  for (uint16_t id : ids) {
    Bytes entry = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 0, 7, 1, 0};
    if (id == 11) entry.insert(entry.begin() + 8, {0, 0, 0, 0});
    data.insert(data.end(), entry.begin(), entry.end());
  }
  return Packet(kOpEvent, 0, 1, data);
}

TEST_F(Fixture, RegistrationsPutLocalAddressOnWireAndFilterReports) {
  g_calls.clear();
  uint16_t job_and_status[] = {2, 3};
  uint16_t removed[] = {11};
  DqtpRegistrationEntry a{2, job_and_status, 7, LocalReceiverAddress(Record, 100), 0xFFFFFFFF};
  DqtpRegistrationEntry b{1, removed, 7, LocalReceiverAddress(Record, 200), 0xFFFFFFFF};
  DqtpListChange append_a{3, 601, 2, 0, &a};
  DqtpListChange append_b{3, 601, 2, 0, &b};
  DqtpListChangeReply change{};
  ASSERT_EQ(SendSync(kOpAppendToList, &append_a, &change), kResultPending);
  // On the wire: the end point's own address (127.0.0.1:5000), type 2.
  const Bytes wire = udp.sent[0];
  EXPECT_EQ(Bytes(wire.end() - 15, wire.end() - 4), (Bytes{0, 9, 0, 2, 6, 127, 0, 0, 1, 0x13, 0x88}));
  udp.inbound.push_back(Packet(kOpAppendToList, SequenceOf(wire), 1, Bytes(8, 0)));
  TickAt(1100);
  ASSERT_EQ(SendSync(kOpAppendToList, &append_b, &change), kResultPending);
  udp.inbound.push_back(Packet(kOpAppendToList, SequenceOf(udp.sent[1]), 1, Bytes(8, 0)));
  TickAt(1200);
  ASSERT_EQ(engine.Find(ep)->registrations.size(), 2u);

  // Registration a asked for events 2 and 3 and b for 11, so each callback sees only its own event
  // from this report.
  udp.inbound.push_back(Report({2, 11}));
  TickAt(1300);  // event reports are read at every second tick
  EXPECT_TRUE(g_calls.empty() && host.waiting.empty());
  TickAt(1600);
  host.RunCallbacks();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].second, std::vector<uint16_t>{2});
  EXPECT_EQ(g_calls[1].second, std::vector<uint16_t>{11});

  // Six reports while callbacks block: the sixth is not delivered to registration a.
  g_calls.clear();
  // Only registration a matches event 3; with kCallbackSlots = 5, five jobs are held and the sixth
  // report finds no free slot.
  for (int i = 0; i < 6; ++i) udp.inbound.push_back(Report({3}));
  TickAt(1700);
  TickAt(1800);
  EXPECT_EQ(host.waiting.size(), 5u);
  host.RunCallbacks();

  // A List of attribute 2 shows our entry with type 10 again.
  DqtpListRequest list{0, 512, 1, 601, 2, 0};
  DqtpListReply list_reply{};
  ASSERT_EQ(SendSync(kOpList, &list, &list_reply), kResultPending);
  // The reply carries the entry exactly as it went on the wire; the engine has to turn it back
  // into the caller's local receiver address.
  Bytes data = {0, 0, 0, 0, 0, 2, 0x59, 0, 2, 0, 0, 0, 0, 0, 1};
  data.insert(data.end(), wire.begin() + 20 + 9, wire.end());
  udp.inbound.push_back(Packet(kOpList, SequenceOf(udp.sent.back()), 1, data));
  TickAt(1500);
  ASSERT_EQ(list_reply.count, 1);
  auto* entry = static_cast<DqtpRegistrationEntry*>(list_reply.values[0]);
  EXPECT_EQ(entry->address.type, kAddressLocalReceiver);
  EXPECT_EQ(ReceiverCallback(entry->address), Record);
  EXPECT_EQ(ReceiverContext(entry->address), 100u);
  FreeBlock(&list_reply.block);

  // Deregistering an entry never appended: 11, nothing sent.
  size_t sent = udp.sent.size();
  // Context 300 matches no appended registration, so the engine rejects the removal with 11 before
  // anything is sent.
  DqtpRegistrationEntry unknown{1, removed, 7, LocalReceiverAddress(Record, 300), 0};
  DqtpListRemoval removal{3, 601, 2, &unknown};
  EXPECT_EQ(SendSync(kOpDeleteFromList, &removal, &change), kResultBadArgument);
  EXPECT_EQ(udp.sent.size(), sent);
  DqtpListRemoval remove_a{3, 601, 2, &a};
  EXPECT_EQ(SendSync(kOpDeleteFromList, &remove_a, &change), kResultPending);
  // The test expects one registration left after this tick even though no reply to the deletion
  // has been queued.
  TickAt(1600);
  EXPECT_EQ(engine.Find(ep)->registrations.size(), 1u);
}

// A close's deregistration on a link that loses its first transmission: sent with a
// completion and the end point kept until the completion has come (as the agent's close
// does), the library sends it again and the printer's answer to that ends it; only then is
// the end point unbound. Unbound at once instead, the request goes with the end point and
// the deregistration goes out once, so the printer would keep the registration.
TEST_F(Fixture, CloseDeregistrationIsRetransmittedOnALossyLink) {
  const struct {
    const char* what;
    bool wait_for_the_completion;
    size_t transmissions;
  } rows[] = {{"unbound once its completion has come", true, 2},
              {"unbound at once, without a completion", false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();  // an end point of its own
    g_calls.clear();
    uint16_t ids[] = {3, 2, 8, 11};
    DqtpRegistrationEntry entry{4, ids, 7, LocalReceiverAddress(Record, 100), 0xFFFFFFFF};
    DqtpListChange append{3, 601, 2, 0, &entry};
    DqtpListChangeReply change{};
    ASSERT_EQ(SendSync(kOpAppendToList, &append, &change), kResultPending);
    udp.inbound.push_back(Packet(kOpAppendToList, SequenceOf(udp.sent.back()), 1, Bytes(8, 0)));
    TickAt(host.now + 100);
    ASSERT_EQ(sync_result, kResultSuccess);
    udp.sent.clear();
    DqtpListRemoval removal{3, 601, 2, &entry};
    if (row.wait_for_the_completion) {
      ASSERT_EQ(SendAsync(kOpDeleteFromList, &removal, Record, 5), kResultSuccess);
      // Past the 3000 ms time-out, so the engine sends the deregistration again; the answer goes
      // to that second sequence.
      TickAt(host.now + 3001);  // the first transmission was lost
      ASSERT_EQ(udp.sent.size(), 2u);
      udp.inbound.push_back(Packet(kOpDeleteFromList, SequenceOf(udp.sent[1]), 1, Bytes(8, 0)));
      TickAt(host.now + 100);
      host.RunCallbacks();
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_EQ(g_calls[0].first, 5001);  // answered
    } else {
      ASSERT_EQ(SendAsync(kOpDeleteFromList, &removal, nullptr, 0), kResultSuccess);
    }
    int unbind = -1;
    bool deferred = false;
    // In both rows Unbind succeeds; what differs is whether the deregistration was still pending
    // when the end point went away.
    EXPECT_EQ(engine.Unbind(ep, &unbind, &deferred), kResultSuccess);
    TickAt(host.now + 7000);
    EXPECT_EQ(udp.sent.size(), row.transmissions)
        << "the deregistration went out " << udp.sent.size() << " time(s)";
  }
}

TEST_F(Fixture, UnbindWaitsForRunningCallback) {
  g_calls.clear();
  SendAsync(kOpGet, &get, Record, 1);
  udp.inbound.push_back(Packet(kOpGet, SequenceOf(udp.sent[0]), 1, StatusData()));
  // The reply starts a held callback job, so the end point cannot be released yet.
  TickAt(1100);
  int unbind = -1;
  bool deferred = false;
  EXPECT_EQ(engine.Unbind(ep, &unbind, &deferred), kResultSuccess);
  EXPECT_TRUE(deferred);
  bool again = false;
  // A second Unbind of an end point already closing gets 10.
  EXPECT_EQ(engine.Unbind(ep, &unbind, &again), kResultWrongManager);
  TickAt(1200);
  // The callback thread has not ended, so the unbind waiter is still untouched.
  EXPECT_EQ(unbind, -1);
  host.RunCallbacks();
  TickAt(1300);
  EXPECT_EQ(unbind, kResultSuccess);
  EXPECT_EQ(engine.Find(ep), nullptr);
}

TEST_F(Fixture, UnbindCompletesEveryAcceptedRequestOnce) {
  g_calls.clear();
  SendSync(kOpGet, &get, &reply);
  SendAsync(kOpGet, &get, Record, 3);
  int unbind = -1;
  bool deferred = false;
  engine.Unbind(ep, &unbind, &deferred);
  // Unbind ends the synchronous request with a time-out straight away; the asynchronous one ends
  // through its callback with 20, logged as 3020.
  EXPECT_EQ(sync_result, kResultTimeout);
  host.RunCallbacks();
  TickAt(1100);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].first, 3020);
  EXPECT_EQ(unbind, kResultSuccess);
}

TEST_F(Fixture, BindRules) {
  const uint8_t ip[4] = {127, 0, 0, 2};
  uintptr_t again = 0;
  // Binding the same remote address again returns the same handle and takes the new timing.
  ASSERT_EQ(engine.Bind(UdpAddress(ip, 47545), nullptr, {500, 1}, &again), kResultSuccess);
  EXPECT_EQ(again, ep);
  EXPECT_EQ(engine.Find(ep)->timing.response_timeout_ms, 500u);
  DqtpAddress ipx{kAddressIpx, 0, {}};
  // No transport row has the IPX type, so Bind fails with 11.
  EXPECT_EQ(engine.Bind(ipx, nullptr, {500, 1}, &again), kResultBadArgument);  // no IPX row here
}

TEST_F(Fixture, StreamKeepsSplitPacketsAndResynchronises) {
  DqtpAddress port{kAddress1284, 0, {}};
  uintptr_t lpt = 0;
  ASSERT_EQ(engine.Bind(port, &port, {3000, 2}, &lpt), kResultSuccess);
  ep = lpt;
  SendSync(kOpGet, &get, &reply);
  Bytes answer = Packet(kOpGet, SequenceOf(stream.sent[0]), 1, StatusData());
  // Two junk bytes and the first seven bytes of the answer: the engine must skip the junk and keep
  // the partial packet for the next tick.
  stream.stream = {0x41, 0x42};
  stream.stream.insert(stream.stream.end(), answer.begin(), answer.begin() + 7);
  TickAt(1100);
  EXPECT_EQ(sync_result, -1);
  // The rest of the answer arrives; joined to the kept bytes it forms the whole reply.
  stream.stream.assign(answer.begin() + 7, answer.end());
  TickAt(1200);
  EXPECT_EQ(sync_result, kResultSuccess);
  FreeBlock(&reply.block);
}

TEST(DqtpFraming, CutPacketCases) {
  Bytes empty = Packet(kOpGet, 1, 1, {});
  // The header-only packet is 20 bytes long, so three data bytes make 23.
  Bytes with_data = Packet(kOpGet, 2, 1, {1, 2, 3});
  struct Case {
    const char* name;
    Bytes input;
    std::vector<size_t> lengths;
    size_t left;
  } cases[] = {
      {"garbage prefix", [&] { Bytes b{0x41, 0x42}; b.insert(b.end(), empty.begin(), empty.end()); return b; }(), {20}, 0},
      {"two packets", [&] { Bytes b = with_data; b.insert(b.end(), empty.begin(), empty.end()); return b; }(), {23, 20}, 0},
      {"unknown version", [&] { Bytes b = empty; b[2] = 0x20; b.insert(b.end(), empty.begin(), empty.end()); return b; }(), {20}, 0},
      {"partial header kept", Bytes(with_data.begin(), with_data.begin() + 10), {}, 10},
      {"partial data kept", Bytes(with_data.begin(), with_data.end() - 1), {}, 22},
      {"no 0xCD", Bytes{1, 2, 3}, {}, 0},
  };
  for (Case& c : cases) {
    Bytes packet;
    std::vector<size_t> got;
    while (Engine::CutPacket(&c.input, &packet)) got.push_back(packet.size());
    EXPECT_EQ(got, c.lengths) << c.name;
    EXPECT_EQ(c.input.size(), c.left) << c.name;
  }
}

}  // namespace
}  // namespace dqtp
