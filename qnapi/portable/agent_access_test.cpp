#include "qnapi/portable/agent_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/request_codes.h"
#include "qnapi/tests/fake_agent_transport.h"

namespace zp {
namespace {

using testing::Answer;
using testing::BuildMessage;
using testing::BytesValue;
using testing::FakeAgentTransport;
using testing::NumberValue;
using testing::SentRequest;

constexpr uint32_t kReply = 0x20000000;

TEST(OpenTarget, DerivesServerAndPrinterText) {
  const std::string long_name(230, 'p');
  // A DBCS host whose second byte is 0x5C: the backslash is part of the character.
  const char dbcs_port[] = "\\\\\x83\x5CHost\\queue";
  struct Row {
    const char* what;
    OpenRequest request;
    int32_t result;
    const char* server;
    std::string text;
  } rows[] = {
      {"local", {"Laser", nullptr, nullptr, "LPT1:"}, 0, "OWN", "Laser"},
      {"local, server without share", {"Laser", "\\\\srv", "", "LPT1:"}, 0, "OWN", "Laser"},
      {"shared on a server", {"Laser", "\\\\srv", "share", "LPT1:"}, 0, "srv", "\\\\srv\\share"},
      {"server named without backslashes", {"Laser", "srv", "share", "LPT1:"}, 0, "srv",
       "\\\\srv\\share"},
      {"port list with a comma", {"Laser", nullptr, nullptr, "\\\\h\\q,LPT1:"}, 0, "OWN", "Laser"},
      {"UNC port", {"Laser", nullptr, nullptr, "\\\\host\\queue"}, 0, "host", "\\\\host\\queue"},
      {"UNC port, DBCS host", {"Laser", nullptr, nullptr, dbcs_port}, 0, "\x83\x5CHost", dbcs_port},
      {"UNC port without queue", {"Laser", nullptr, nullptr, "\\\\host"}, -87, "", ""},
      {"UNC port, host of 16", {"Laser", nullptr, nullptr, "\\\\abcdefghijklmnop\\q"}, -87, "", ""},
      {"port with a backslash, not UNC", {"Laser", nullptr, nullptr, "C:\\out.prn"}, -87, "", ""},
      {"server name of 16", {"Laser", "\\\\abcdefghijklmnop", "s", "LPT1:"}, -87, "", ""},
      {"printer name cut to 209", {long_name.c_str(), nullptr, nullptr, "LPT1:"}, 0, "OWN",
       std::string(209, 'p')},
  };
  for (const Row& row : rows) {
    const OpenTarget t = DeriveOpenTarget(row.request, "OWN");
    EXPECT_EQ(t.result, row.result) << row.what;
    if (row.result != 0) continue;
    EXPECT_STREQ(t.server, row.server) << row.what;
    EXPECT_EQ(std::string(t.text), row.text) << row.what;
  }
}

// The fake agent on computer "OWN" (and any other): every printer text gets an object
// handle of its own; the start tick is `tick`.
struct Agent : ::testing::Test {
  FakeAgentTransport transport;
  AgentAccess access{transport, "OWN", "alice"};
  std::atomic<uint32_t> tick{0x1111};
  std::map<std::string, uint32_t> object_of;
  std::mutex lock;
  // Replies to requests other than connects: status and values per code.
  std::map<uint32_t, std::pair<int32_t, std::vector<PropertyValue>>> answers;
  std::vector<std::vector<uint8_t>> keep;  // byte strings the answers point into

  Agent() {
    transport.Attach(&access.connections());
    access.set_sync_wait_ms(5000);
    transport.SetResponder([this](const SentRequest& r) { return Respond(r); });
  }
  // The transport's thread may still hold answers queued by the shutdown's sends, and they
  // read this fixture's members: all of them are run before the members go.
  ~Agent() override {
    access.Shutdown();
    transport.Drain();
    transport.SetResponder(nullptr);
  }

  Answer Respond(const SentRequest& r) {
    std::lock_guard<std::mutex> hold(lock);
    if (r.code == QNRQ_CONNECT_PRINTER || r.code == QNRQ_CONNECT_PORT) {
      const std::string key = r.data.at(r.code == QNRQ_CONNECT_PRINTER ? 0 : 1);
      if (!object_of.count(key)) object_of[key] = 0x10000000 + 7 + static_cast<uint32_t>(object_of.size());
      std::vector<uint8_t> info(kDeviceInfoSize);
      StoreLe32(info.data(), object_of[key]);
      StoreLe32(info.data() + 4, 0x80000040);
      std::vector<PropertyValue> values = {NumberValue(0), BytesValue(info)};
      if (r.code == QNRQ_CONNECT_PORT) values.insert(values.begin() + 1, NumberValue(0));
      return {0, BuildMessage(r.code | kReply, tick, object_of[key], nullptr, r.sequence, 0, values)};
    }
    if (r.id1 != tick) return {-1702, BuildMessage(r.code | kReply, tick, r.id2, nullptr, 0, 0, {})};
    auto it = answers.find(r.code);
    if (it == answers.end()) return {0, BuildMessage(r.code | kReply, tick, r.id2, nullptr, 0, 0, {})};
    return {it->second.first,
            BuildMessage(r.code | kReply, tick, r.id2, "reply", 0, 0, it->second.second)};
  }

  // The handle a value names while it is open (the test keeps it open while it uses it).
  PrinterHandle* P(QNHandle value) {
    PrinterHandle* handle = access.handles().Acquire(value);
    if (handle) access.handles().Release(handle);
    return handle;
  }
  QNHandle Open(const char* name, const char* server = nullptr, const char* share = nullptr,
                uint32_t index = 0) {
    QNHandle h = nullptr;
    EXPECT_EQ(access.OpenPrinter2(index, OpenRequest{name, server, share, "LPT1:"}, &h), 0);
    return h;
  }
  std::vector<SentRequest> Sent(uint32_t code) {
    std::vector<SentRequest> out;
    for (auto& r : transport.Requests())
      if (r.code == code) out.push_back(r);
    return out;
  }
};

TEST_F(Agent, ConnectSendsPrinterAndUserAndKeepsTheAgentsWords) {
  QNHandle h = Open("Laser");
  ASSERT_NE(h, nullptr);
  auto connects = Sent(QNRQ_CONNECT_PRINTER);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_STREQ(connects[0].destination.computer, "OWN");
  EXPECT_EQ(connects[0].destination.id, 2u);
  EXPECT_EQ(connects[0].id1, 0u);
  EXPECT_EQ(connects[0].data, (std::vector<std::string>{"Laser", "alice"}));
  EXPECT_EQ(connects[0].types, (std::vector<uint16_t>{3, 3}));
  EXPECT_EQ(P(h)->State(), kHandleConnected);
  EXPECT_EQ(P(h)->StartTick(), 0x1111u);
  uint8_t info[kPrinterInfoSize];
  EXPECT_EQ(P(h)->GetInfo(info), 0);
  EXPECT_EQ(LoadLe32(info), P(h)->ObjectHandle());
  // Later requests carry the tick and the object handle.
  EXPECT_EQ(P(h)->ReadPrinter(2, nullptr, nullptr), 0);
  transport.Drain();
  auto gets = Sent(QNRQ_GET_PRINTER);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].id1, 0x1111u);
  EXPECT_EQ(gets[0].id2, P(h)->ObjectHandle());
  EXPECT_EQ(gets[0].numbers, (std::vector<uint32_t>{2}));
  EXPECT_EQ(access.ClosePrinter(h), 0);
}

TEST_F(Agent, PrintersOfOneIndexShareOneSocketUntilTheLastCloses) {
  QNHandle a = Open("A");
  QNHandle b = Open("B");
  QNHandle c = Open("C", nullptr, nullptr, 1);
  EXPECT_EQ(transport.opened_indexes, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(transport.OpenSocketCount(), 2u);
  EXPECT_EQ(access.ClosePrinter(a), 0);
  EXPECT_EQ(transport.OpenSocketCount(), 2u);
  EXPECT_EQ(access.ClosePrinter(b), 0);
  EXPECT_EQ(transport.OpenSocketCount(), 1u);
  EXPECT_FALSE(access.connections().HasConnection(0));
  // A closed handle is no longer one of ours.
  EXPECT_EQ(access.ClosePrinter(a), -6);
  EXPECT_EQ(access.With(a, kAnyHandleKind, [](PrinterHandle*) { return 0; }), -6);
  EXPECT_EQ(access.With(nullptr, kAnyHandleKind, [](PrinterHandle*) { return 0; }), -6);
  EXPECT_EQ(access.ClosePrinter(c), 0);
  EXPECT_EQ(access.OpenPrinter2(4, OpenRequest{"X", nullptr, nullptr, "LPT1:"}, &a), -6);
  // A name that cannot be used fails the open and leaves no connection behind.
  EXPECT_EQ(access.OpenPrinter2(0, OpenRequest{"X", nullptr, nullptr, "\\\\host"}, &a), -87);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
  EXPECT_EQ(access.handles().Count(), 0u);
}

TEST_F(Agent, AHandleWhoseConnectFailedConnectsOnItsNextCall) {
  transport.SetSendError(-1062);
  QNHandle h = Open("Laser");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(P(h)->State(), kHandleNotConnected);
  // Still absent: the call reports the connect's error.
  EXPECT_EQ(P(h)->ReadPrinter(2, nullptr, nullptr), -1062);
  transport.SetSendError(0);
  EXPECT_EQ(P(h)->ReadPrinter(2, nullptr, nullptr), 0);
  EXPECT_EQ(P(h)->State(), kHandleConnected);
  EXPECT_EQ(Sent(QNRQ_CONNECT_PRINTER).size(), 1u);
  access.ClosePrinter(h);
}

TEST_F(Agent, AfterAnAgentRestartTheNextCallReconnects) {
  QNHandle h = Open("Laser", nullptr, nullptr, 1);
  const uint32_t first_object = P(h)->ObjectHandle();
  // The start announcement: kind 1, to every handle of the announcing computer.
  tick = 0x2222;
  {
    std::lock_guard<std::mutex> hold(lock);
    object_of.clear();
    object_of["other"] = 1;  // the new run hands out other handles
  }
  std::vector<uint32_t> kinds;
  auto callback = +[](void* context, QNHandle, const char* text, uint32_t bits, uint32_t,
                      uint32_t result, uint32_t, const PropertyList*) {
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bits, 8u);
    static_cast<std::vector<uint32_t>*>(context)->push_back(result);
  };
  // Flags 8 alone register the callback but send nothing.
  ASSERT_EQ(P(h)->SetNotificationCallBack(nullptr, 8, 0, callback, &kinds), 0);
  EXPECT_TRUE(Sent(QNRQ_NOTIFY_ON).empty());
  transport.Notify(transport.open_sockets[0], "own",
                   BuildMessage(QNNT_AGENT_EVENT, 0x2222, 0, nullptr, 0, 1, {}, false));
  EXPECT_EQ(kinds, (std::vector<uint32_t>{1}));
  EXPECT_EQ(P(h)->State(), kHandleMustReconnect);
  EXPECT_EQ(P(h)->ObjectHandle(), 0u);
  {
    std::lock_guard<std::mutex> hold(lock);
    answers[QNRQ_ENUM_JOBS] = {0, {NumberValue(0), NumberValue(0), NumberValue(0)}};
  }
  uint32_t needed = 1;
  uint32_t returned = 1;
  // A null buffer is too small even for no records.
  EXPECT_EQ(P(h)->ListJobs(nullptr, 0, 10, 0, nullptr, 0, &needed, &returned), -122);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(P(h)->StartTick(), 0x2222u);
  EXPECT_NE(P(h)->ObjectHandle(), first_object);
  EXPECT_EQ(Sent(QNRQ_ENUM_JOBS).back().id2, P(h)->ObjectHandle());

  // A restart nobody announced: the agent answers -1702, the synchronous call connects
  // again and is sent once more.
  tick = 0x3333;
  EXPECT_EQ(P(h)->ControlJob(nullptr, 5, 0, nullptr, 3), 0);
  auto sets = Sent(QNRQ_SET_JOB);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].id1, 0x2222u);
  EXPECT_EQ(sets[1].id1, 0x3333u);
  // An asynchronous call so answered leaves the handle to connect on its next call.
  tick = 0x4444;
  std::atomic<int32_t> status{1};
  auto done = +[](void* context, QNHandle, int32_t s, uintptr_t, uintptr_t) {
    *static_cast<std::atomic<int32_t>*>(context) = s;
  };
  EXPECT_EQ(P(h)->ReadPrinter(2, done, &status), 0);
  transport.Drain();
  EXPECT_EQ(status, -1702);
  EXPECT_EQ(P(h)->State(), kHandleMustReconnect);
  EXPECT_EQ(P(h)->ReadPrinter(2, done, &status), 0);
  transport.Drain();
  EXPECT_EQ(status, 0);
  access.ClosePrinter(h);
}

TEST_F(Agent, SubscriptionRules) {
  QNHandle local = Open("Local");
  QNHandle remote = Open("Remote", "\\\\far", "share");
  auto cb = +[](void*, QNHandle, const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                const PropertyList*) {};
  struct Row {
    const char* what;
    QNHandle handle;
    uint32_t flags;
    uint32_t timeout;
    bool with_callback;
    uint32_t code;  // 0: nothing sent
    std::vector<uint32_t> values;
  } rows[] = {
      {"local, time-out 0 kept", local, 3, 0, true, QNRQ_NOTIFY_ON, {11, 0}},
      {"remote, time-out 0 becomes 600000", remote, 2, 0, true, QNRQ_NOTIFY_ON, {10, 600000}},
      {"remote, time-out given", remote, 1, 5000, true, QNRQ_NOTIFY_ON, {9, 5000}},
      {"agent events only", local, 8, 0, true, 0, {}},
      {"off", local, 2, 0, false, QNRQ_NOTIFY_OFF, {10, 0}},
  };
  for (const Row& row : rows) {
    const size_t before = transport.Requests().size();
    EXPECT_EQ(P(row.handle)->SetNotificationCallBack("t", row.flags, row.timeout,
                                                   row.with_callback ? cb : nullptr, nullptr),
              0)
        << row.what;
    transport.Drain();
    auto all = transport.Requests();
    if (row.code == 0) {
      EXPECT_EQ(all.size(), before) << row.what;
      continue;
    }
    ASSERT_EQ(all.size(), before + 1) << row.what;
    EXPECT_EQ(all.back().code, row.code) << row.what;
    EXPECT_EQ(all.back().text, "t") << row.what;
    EXPECT_EQ(all.back().numbers, row.values) << row.what;
  }
  EXPECT_STREQ(Sent(QNRQ_CONNECT_PRINTER)[1].data[0].c_str(), "\\\\far\\share");
  EXPECT_STREQ(Sent(QNRQ_NOTIFY_ON)[1].destination.computer, "far");
  // Closing a subscribed handle unsubscribes it.
  ASSERT_EQ(P(remote)->SetNotificationCallBack(nullptr, 2, 0, cb, nullptr), 0);
  const size_t offs = Sent(QNRQ_NOTIFY_OFF).size();
  EXPECT_EQ(access.ClosePrinter(remote), 0);
  EXPECT_EQ(Sent(QNRQ_NOTIFY_OFF).size(), offs + 1);
  // No callback and no object handle: nothing at all.
  transport.SetSendError(-1062);
  QNHandle absent = Open("Absent");
  EXPECT_EQ(P(absent)->SetNotificationCallBack(nullptr, 3, 0, nullptr, nullptr), 0);
  transport.SetSendError(0);
  access.ClosePrinter(absent);
  access.ClosePrinter(local);
}

TEST_F(Agent, JobReadsInTwoCalls) {
  QNHandle h = Open("Laser");
  std::vector<uint8_t> records(3 * 132);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  {
    std::lock_guard<std::mutex> hold(lock);
    answers[QNRQ_ENUM_JOBS] = {0, {NumberValue(3), NumberValue(3), NumberValue(4), BytesValue(records)}};
    answers[QNRQ_GET_JOB] = {0, {NumberValue(1), NumberValue(4), BytesValue(records)}};
  }
  uint32_t needed = 0;
  uint32_t returned = 0;
  EXPECT_EQ(P(h)->ListJobs("x", 0, 3, 4, nullptr, 0, &needed, &returned), -122);
  EXPECT_EQ(needed, 3u * 132);
  EXPECT_EQ(returned, 3u);
  std::vector<uint8_t> buffer(needed);
  EXPECT_EQ(P(h)->ListJobs("x", 0, 3, 4, buffer.data(), needed - 1, &needed, &returned), -122);
  EXPECT_EQ(P(h)->ListJobs("x", 0, 3, 4, buffer.data(), needed, &needed, &returned), 0);
  EXPECT_EQ(buffer, records);
  EXPECT_EQ(Sent(QNRQ_ENUM_JOBS).back().numbers, (std::vector<uint32_t>{0, 3, 4}));

  EXPECT_EQ(P(h)->ReadJob(nullptr, 9, 4, nullptr, 0, &needed), -122);
  EXPECT_EQ(needed, 132u);
  std::vector<uint8_t> one(132);
  EXPECT_EQ(P(h)->ReadJob(nullptr, 9, 4, one.data(), 132, &needed), 0);
  EXPECT_EQ(0, std::memcmp(one.data(), records.data(), 132));
  EXPECT_EQ(Sent(QNRQ_GET_JOB).back().param, 9u);

  // Records shorter than the count says: malformed, nothing copied.
  records.resize(2 * 132);
  {
    std::lock_guard<std::mutex> hold(lock);
    answers[QNRQ_ENUM_JOBS] = {0, {NumberValue(3), NumberValue(3), NumberValue(4), BytesValue(records)}};
  }
  EXPECT_EQ(P(h)->ListJobs("x", 0, 3, 4, buffer.data(), 3 * 132, &needed, &returned), -1106);
  // An agent error comes back as it is.
  {
    std::lock_guard<std::mutex> hold(lock);
    answers[QNRQ_GET_JOB] = {-1801, {}};
  }
  EXPECT_EQ(P(h)->ReadJob(nullptr, 9, 4, one.data(), 132, &needed), -1801);
  access.ClosePrinter(h);
}

// The asynchronous job reads pass records into the reply to their completion: only whole
// records of the level the reply names, else -1106 and no records.
TEST_F(Agent, AsynchronousJobRepliesPassOnlyWholeRecords) {
  QNHandle h = Open("Laser");
  struct Seen {
    int calls = 0;
    int32_t status = 1;
    uint32_t count = 0;
    uint32_t level = 0;
    std::vector<uint8_t> records;  // copied in the completion, while they are valid
  };
  enum Records { kBytes, kEmptyBytes, kNumber };
  struct Row {
    const char* what;
    uint32_t level;
    uint32_t count;  // records the list reply claims; the read reply carries one
    int extra;       // bytes beyond the records' size (negative: missing)
    Records records;
    int32_t status;
  } rows[] = {
      {"level 4, one byte short", 4, 2, -1, kBytes, -1106},
      {"level 4, exact", 4, 2, 0, kBytes, 0},
      {"level 4, longer", 4, 2, 7, kBytes, 0},
      {"level 5, the size of level 4", 5, 1, -28, kBytes, -1106},
      {"level 5, exact", 5, 1, 0, kBytes, 0},
      {"level 0, one byte short", 0, 3, -1, kBytes, -1106},
      {"level 0, exact", 0, 3, 0, kBytes, 0},
      {"level 4, empty byte string", 4, 1, 0, kEmptyBytes, -1106},
      {"level 4, a number for the records", 4, 1, 0, kNumber, -1106},
      {"unknown level: no record to read", 9, 1, 0, kBytes, 0},
  };
  std::vector<uint8_t> bytes(400);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t record = JobRecordSize(row.level);
    auto value_of = [&](size_t records) {
      std::lock_guard<std::mutex> hold(lock);
      const size_t n = row.records == kBytes ? records * record + row.extra : 0;
      keep.emplace_back(bytes.begin(), bytes.begin() + n);
      return row.records == kNumber ? NumberValue(77) : BytesValue(keep.back());
    };
    const PropertyValue list_value = value_of(row.count);
    const PropertyValue read_value = value_of(1);
    {
      std::lock_guard<std::mutex> hold(lock);
      answers[QNRQ_ENUM_JOBS] = {0, {NumberValue(0), NumberValue(row.count), NumberValue(row.level), list_value}};
      answers[QNRQ_GET_JOB] = {0, {NumberValue(5), NumberValue(row.level), read_value}};
    }
    auto expected = [&](size_t records) {
      return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (row.status == 0 ? records * record : 0));
    };

    Seen list;
    auto listed = +[](void* context, QNHandle, int32_t s, const char*, uint32_t count,
                      uint32_t level, const void* data) {
      auto* seen = static_cast<Seen*>(context);
      ++seen->calls;
      seen->status = s;
      seen->count = count;
      seen->level = level;
      if (data) {
        const auto* p = static_cast<const uint8_t*>(data);
        seen->records.assign(p, p + count * JobRecordSize(level));
      }
    };
    ASSERT_EQ(P(h)->ListJobsAsync("LPT1:", 0, row.count, row.level, listed, &list), 0);
    transport.Drain();
    EXPECT_EQ(list.calls, 1);
    EXPECT_EQ(list.status, row.status);
    EXPECT_EQ(list.records, expected(row.count));

    Seen one;
    auto read = +[](void* context, QNHandle, int32_t s, const char*, uintptr_t,
                    uintptr_t level, uintptr_t record) {
      auto* seen = static_cast<Seen*>(context);
      ++seen->calls;
      seen->status = s;
      seen->level = static_cast<uint32_t>(level);
      if (record) {
        const auto* p = reinterpret_cast<const uint8_t*>(record);
        seen->records.assign(p, p + JobRecordSize(seen->level));
      }
    };
    ASSERT_EQ(P(h)->ReadJobAsync("LPT1:", 5, row.level, read, &one), 0);
    transport.Drain();
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(one.status, row.status);
    EXPECT_EQ(one.records, expected(1));
  }
  access.ClosePrinter(h);
}

// A reply whose level is not the level asked for is malformed at every job read: the
// caller sized its buffer and reads its records by the level it asked for, so records of
// another level's size are never copied nor passed, even when they are whole.
TEST_F(Agent, JobRepliesOfAnotherLevelAreMalformed) {
  QNHandle h = Open("Laser");
  struct Seen {
    int calls = 0;
    int32_t status = 1;
    bool records = false;
  };
  struct Call {
    const char* what;
    // Asks for level; the status it returns or completes with, and whether any record was
    // copied into the caller's buffer or passed to its completion.
    std::function<Seen(uint32_t level)> run;
  };
  std::vector<uint8_t> buffer(2 * 160);
  const std::vector<uint8_t> untouched(buffer.size(), 0xEE);
  const Call calls[] = {
      {"EnumJobs",
       [&](uint32_t level) {
         buffer = untouched;
         uint32_t needed = 0, returned = 0;
         Seen seen;
         seen.calls = 1;
         seen.status = P(h)->ListJobs(nullptr, 0, 2, level, buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), &needed, &returned);
         seen.records = buffer != untouched;
         return seen;
       }},
      {"EnumJobsA",
       [&](uint32_t level) {
         Seen seen;
         auto done = +[](void* context, QNHandle, int32_t s, const char*, uint32_t, uint32_t,
                         const void* data) {
           auto* seen = static_cast<Seen*>(context);
           ++seen->calls;
           seen->status = s;
           seen->records = data != nullptr;
         };
         EXPECT_EQ(P(h)->ListJobsAsync(nullptr, 0, 2, level, done, &seen), 0);
         transport.Drain();
         return seen;
       }},
      {"GetJob",
       [&](uint32_t level) {
         buffer = untouched;
         uint32_t needed = 0;
         Seen seen;
         seen.calls = 1;
         seen.status = P(h)->ReadJob(nullptr, 5, level, buffer.data(),
                                  static_cast<uint32_t>(buffer.size()), &needed);
         seen.records = buffer != untouched;
         return seen;
       }},
      {"GetJobA",
       [&](uint32_t level) {
         Seen seen;
         auto done = +[](void* context, QNHandle, int32_t s, const char*, uintptr_t, uintptr_t,
                         uintptr_t record) {
           auto* seen = static_cast<Seen*>(context);
           ++seen->calls;
           seen->status = s;
           seen->records = record != 0;
         };
         EXPECT_EQ(P(h)->ReadJobAsync(nullptr, 5, level, done, &seen), 0);
         transport.Drain();
         return seen;
       }},
  };
  struct Levels {
    uint32_t asked;
    uint32_t answered;
  } const levels[] = {{5, 0}, {4, 5}, {0, 4}, {5, 9}};
  for (const Levels& l : levels) {
    {
      // Whole records of the answered level, as many bytes as the asked level's need.
      std::lock_guard<std::mutex> hold(lock);
      keep.emplace_back(2 * 160, 0x5A);
      answers[QNRQ_ENUM_JOBS] = {0, {NumberValue(0), NumberValue(2), NumberValue(l.answered),
                                     BytesValue(keep.back())}};
      answers[QNRQ_GET_JOB] = {0, {NumberValue(5), NumberValue(l.answered), BytesValue(keep.back())}};
    }
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(call.what) + " asked " + std::to_string(l.asked) + ", answered " +
                   std::to_string(l.answered));
      const Seen seen = call.run(l.asked);
      EXPECT_EQ(seen.calls, 1);
      EXPECT_EQ(seen.status, -1106);
      EXPECT_FALSE(seen.records);
    }
  }
  // The level asked for, answered: the records are read.
  {
    std::lock_guard<std::mutex> hold(lock);
    answers[QNRQ_ENUM_JOBS].second[2] = NumberValue(5);
    answers[QNRQ_GET_JOB].second[1] = NumberValue(5);
  }
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    const Seen seen = call.run(5);
    EXPECT_EQ(seen.status, 0);
    EXPECT_TRUE(seen.records);
  }
  access.ClosePrinter(h);
}

TEST_F(Agent, NotificationsReachTheHandlesTheyConcern) {
  QNHandle a = Open("A");
  QNHandle b = Open("B");
  QNHandle far = Open("Far", "\\\\far", "q");
  struct Seen {
    QNHandle handle;
    uint32_t bits, param, result, lists;
    std::string text;
  };
  std::vector<Seen> seen;
  auto cb = +[](void* context, QNHandle h, const char* text, uint32_t bits, uint32_t param,
                uint32_t result, uint32_t count, const PropertyList*) {
    static_cast<std::vector<Seen>*>(context)->push_back(
        {h, bits, param, result, count, text ? text : ""});
  };
  for (QNHandle h : {a, b, far}) ASSERT_EQ(P(h)->SetNotificationCallBack(nullptr, 3, 0, cb, &seen), 0);
  PTSocket* socket = transport.open_sockets[0];
  transport.Notify(socket, "OWN",
                   BuildMessage(QNNT_STATUS, tick, P(b)->ObjectHandle(), "st", 0, 0x80, {NumberValue(1)}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].handle, b);
  EXPECT_EQ(seen[0].bits, 2u);
  EXPECT_EQ(seen[0].result, 0x80u);
  EXPECT_EQ(seen[0].lists, 1u);
  EXPECT_EQ(seen[0].text, "st");
  // The same object handle from another computer reaches that computer's handle only.
  seen.clear();
  transport.Notify(socket, "FAR", BuildMessage(QNNT_STATUS, tick, P(far)->ObjectHandle(), nullptr, 0, 1, {}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].handle, far);
  // Bits outside the subscription, and malformed messages, reach nobody.
  seen.clear();
  ASSERT_EQ(P(a)->SetNotificationCallBack(nullptr, 1, 0, cb, &seen), 0);
  transport.Notify(socket, "OWN", BuildMessage(QNNT_STATUS, tick, P(a)->ObjectHandle(), nullptr, 0, 1, {}));
  std::vector<uint8_t> bad = BuildMessage(QNNT_STATUS, tick, P(b)->ObjectHandle(), nullptr, 0, 1, {NumberValue(1)});
  bad.resize(bad.size() - 1);
  transport.Notify(socket, "OWN", bad);
  EXPECT_TRUE(seen.empty());
  // Kind 4 replaces the information block of the handle it names.
  std::vector<uint8_t> info(kPrinterInfoSize, 0x5A);
  ASSERT_EQ(P(b)->SetNotificationCallBack(nullptr, 8, 0, cb, &seen), 0);
  transport.Notify(socket, "OWN", BuildMessage(QNNT_AGENT_EVENT, tick, P(b)->ObjectHandle(), nullptr, 0, 4, {BytesValue(info)}));
  uint8_t got[kPrinterInfoSize];
  P(b)->GetInfo(got);
  EXPECT_EQ(got[100], 0x5A);
  P(a)->GetInfo(got);
  EXPECT_NE(got[100], 0x5A);
  EXPECT_EQ(P(b)->State(), kHandleConnected);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].result, 4u);
  for (QNHandle h : {a, b, far}) access.ClosePrinter(h);
}

TEST_F(Agent, EveryAcceptedRequestCompletesExactlyOnce) {
  QNHandle a = Open("A");
  QNHandle b = Open("B");
  transport.SetResponder(nullptr);  // the agent stops answering; the test answers
  struct Count {
    std::atomic<int> calls{0};
    std::atomic<int32_t> status{1};
  } ca, cb;
  auto done = +[](void* context, QNHandle, int32_t s, uintptr_t, uintptr_t) {
    auto* c = static_cast<Count*>(context);
    ++c->calls;
    c->status = s;
  };
  ASSERT_EQ(P(a)->ReadPrinter(2, done, &ca), 0);
  ASSERT_EQ(P(b)->ReadPrinter(2, done, &cb), 0);
  // A send that fails forgets only its own call.
  transport.SetSendError(-1743);
  EXPECT_EQ(P(b)->ReadPrinter(2, done, &cb), -1743);
  transport.SetSendError(0);
  EXPECT_EQ(access.connections().PendingCount(), 2u);
  auto pending = Sent(QNRQ_GET_PRINTER);
  ASSERT_EQ(pending.size(), 2u);
  // A closed handle's call completes at the close; its reply, when it comes, is dropped.
  ASSERT_EQ(access.ClosePrinter(a), 0);
  EXPECT_EQ(access.connections().PendingCount(), 1u);
  transport.Reply(pending[0], 0, BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {}));
  EXPECT_EQ(ca.calls, 1);
  EXPECT_EQ(ca.status, -1062);
  // A reply that does not unpack completes its call as malformed; its duplicate is dropped.
  std::vector<uint8_t> bad = BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {NumberValue(1)});
  bad.resize(bad.size() - 2);
  transport.Reply(pending[1], 0, bad);
  transport.Reply(pending[1], 0, BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {}));
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.status, -1106);

  // A synchronous call waiting while another thread closes its handle: it wakes with
  // -1062 and the close returns once it has.
  std::atomic<int32_t> sync_status{1};
  // The call holds its reference as an export's call does, so the close waits for it.
  std::thread waiter([&] {
    sync_status = access.With(b, kPrinterHandleKind,
                              [](PrinterHandle* h) { return h->ControlJob(nullptr, 1, 0, nullptr, 1); });
  });
  while (Sent(QNRQ_SET_JOB).empty()) std::this_thread::yield();
  EXPECT_EQ(access.ClosePrinter(b), 0);
  waiter.join();
  EXPECT_EQ(sync_status, -1062);
  EXPECT_EQ(access.connections().PendingCount(), 0u);

  // Shutdown closes the sockets under pending calls of open handles: each completes once.
  transport.SetResponder([this](const SentRequest& r) { return Respond(r); });
  QNHandle c = Open("C");
  transport.SetResponder(nullptr);
  Count cc;
  ASSERT_EQ(P(c)->ReadPrinter(2, done, &cc), 0);
  access.Shutdown();
  EXPECT_EQ(cc.calls, 1);
  EXPECT_EQ(cc.status, -1062);
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
  EXPECT_EQ(access.With(c, kAnyHandleKind, [](PrinterHandle*) { return 0; }), -6);
}

// An open that passed the shutdown's check and reaches the connections after the shutdown
// closed them makes none: it fails (-6) and leaves no socket, connection or handle. Then
// opens racing whole shutdowns, round after round: whichever comes first, nothing stays
// open and nothing is used after it was freed (AddressSanitizer, ThreadSanitizer).
TEST_F(Agent, AnOpenRacingTheShutdownMakesNoConnection) {
  const OpenRequest laser{"Laser", nullptr, nullptr, "LPT1:"};
  uint8_t pair[kDeviceAddressPairSize] = {6, 0, 2, 0};
  access.connections().CloseAll();  // where a shutdown is when such an open reaches it
  QNHandle h = nullptr;
  EXPECT_EQ(access.OpenPrinter2(0, laser, &h), -6);
  EXPECT_EQ(access.OpenPort(pair, "DQTP", &h), -6);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
  EXPECT_FALSE(access.connections().HasConnection(0));
  EXPECT_EQ(access.handles().Count(), 0u);

  for (int round = 0; round < 300; ++round) {
    FakeAgentTransport racing_transport;
    AgentAccess racing{racing_transport, "OWN", "alice"};
    racing_transport.Attach(&racing.connections());
    racing_transport.SetResponder([this](const SentRequest& r) { return Respond(r); });
    std::atomic<bool> started{false};
    QNHandle opened = nullptr;
    int32_t result = 1;
    std::thread opener([&] {
      started = true;
      result = racing.OpenPrinter2(0, laser, &opened);
    });
    // The shutdown comes a little later each round, so that it meets the open at each of
    // its steps.
    while (!started) std::this_thread::yield();
    std::atomic<int> spins{0};
    while (spins.fetch_add(1, std::memory_order_relaxed) < round * 20) {
    }
    racing.Shutdown();
    opener.join();
    racing_transport.Drain();
    SCOPED_TRACE(round);
    EXPECT_EQ(racing_transport.OpenSocketCount(), 0u);
    EXPECT_FALSE(racing.connections().HasConnection(0));
    EXPECT_EQ(racing.handles().Count(), 0u);
    if (result == 0)
      EXPECT_EQ(racing.With(opened, kAnyHandleKind, [](PrinterHandle*) { return 0; }), -6);
    else
      EXPECT_EQ(result, -6);
    if (HasFailure()) break;
  }
}

// A close takes the handle's pending calls with it: each completes once, with an error,
// before the close returns, whether the connection goes with the handle or lives on; the
// agent's late reply, and a reply that never comes, add nothing.
TEST_F(Agent, ClosingAHandleCompletesEachOfItsPendingCallsOnce) {
  struct Count {
    std::atomic<int> calls{0};
    std::atomic<int32_t> status{1};
    std::atomic<QNHandle> handle{nullptr};
  };
  auto got_printer = +[](void* context, QNHandle h, int32_t s, uintptr_t, uintptr_t) {
    auto* c = static_cast<Count*>(context);
    c->handle = h;
    c->status = s;
    ++c->calls;
  };
  auto got_jobs = +[](void* context, QNHandle h, int32_t s, const char*, uint32_t, uint32_t,
                      const void*) {
    auto* c = static_cast<Count*>(context);
    c->handle = h;
    c->status = s;
    ++c->calls;
  };
  struct Row {
    const char* what;
    bool shared;       // another handle keeps the connection open
    bool reply_after;  // the agent answers after the close
  } rows[] = {
      {"only handle, reply never", false, false},
      {"only handle, reply after close", false, true},
      {"shared connection, reply never", true, false},
      {"shared connection, reply after close", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    transport.SetResponder([this](const SentRequest& r) { return Respond(r); });
    QNHandle other = row.shared ? Open("Other") : nullptr;
    QNHandle h = Open("Laser");
    transport.SetResponder(nullptr);  // the test answers, or nobody does
    const size_t before = transport.Requests().size();
    Count printer, jobs;
    ASSERT_EQ(P(h)->ReadPrinter(2, got_printer, &printer), 0);
    ASSERT_EQ(P(h)->ListJobsAsync(nullptr, 0, 5, 4, got_jobs, &jobs), 0);
    const std::vector<SentRequest> all = transport.Requests();
    const std::vector<SentRequest> pending(all.begin() + before, all.end());
    ASSERT_EQ(pending.size(), 2u);

    ASSERT_EQ(access.ClosePrinter(h), 0);
    for (Count* c : {&printer, &jobs}) {
      EXPECT_EQ(c->calls, 1);
      EXPECT_LT(c->status, 0);
      EXPECT_EQ(c->handle, h);
    }
    if (row.reply_after) {
      transport.Reply(pending[0], 0,
                      BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {}));
      transport.Reply(pending[1], 0,
                      BuildMessage(QNRQ_ENUM_JOBS | kReply, tick, 0, nullptr, 0, 0,
                                   {NumberValue(0), NumberValue(0), NumberValue(4)}));
    }
    transport.Drain();
    EXPECT_EQ(printer.calls, 1);
    EXPECT_EQ(jobs.calls, 1);
    EXPECT_EQ(access.connections().PendingCount(), 0u);
    EXPECT_EQ(access.connections().HasConnection(0), row.shared);
    if (other) {
      EXPECT_EQ(access.ClosePrinter(other), 0);
    }
  }
}

// A send that waits in its write (a peer's mutex) holds up no reply: the reply of
// another pending call is dispatched while the send still waits.
TEST_F(Agent, AReplyIsDispatchedWhileAnotherSendWaitsInItsWrite) {
  QNHandle a = Open("A");
  QNHandle b = Open("B");
  transport.SetResponder(nullptr);
  struct Count {
    std::atomic<int> calls{0};
    std::atomic<int32_t> status{1};
  } ca, cb;
  auto done = +[](void* context, QNHandle, int32_t s, uintptr_t, uintptr_t) {
    auto* c = static_cast<Count*>(context);
    c->status = s;
    ++c->calls;
  };
  ASSERT_EQ(P(a)->ReadPrinter(2, done, &ca), 0);
  const SentRequest first = Sent(QNRQ_GET_PRINTER).at(0);
  transport.HoldSends(true);
  std::atomic<int32_t> sent{1};
  std::thread sender([&] {
    sent = access.With(b, kPrinterHandleKind,
                       [&](PrinterHandle* h) { return h->ReadPrinter(2, done, &cb); });
  });
  transport.WaitForHeldSend();
  std::thread replier([&] {
    transport.Reply(first, 0, BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {}));
  });
  // Bounded only so that a reply stuck behind the send fails the test instead of hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ca.calls == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int calls_while_held = ca.calls;
  const int held_at_reply = transport.HeldSends();
  transport.HoldSends(false);
  sender.join();
  replier.join();
  EXPECT_EQ(calls_while_held, 1);
  EXPECT_EQ(held_at_reply, 1);
  EXPECT_EQ(ca.calls, 1);
  EXPECT_EQ(ca.status, 0);
  EXPECT_EQ(sent, 0);
  // The held send's call was recorded and is answered as any other.
  transport.Reply(Sent(QNRQ_GET_PRINTER).at(1), 0,
                  BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {}));
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.status, 0);
  access.ClosePrinter(a);
  access.ClosePrinter(b);
}

TEST_F(Agent, SynchronousCallsFailAtOnceOnTheDispatcherThread) {
  QNHandle h = Open("Laser");
  int32_t status = 0;
  transport.RunOnDispatcher([&] { status = P(h)->ControlJob(nullptr, 1, 0, nullptr, 1); });
  EXPECT_EQ(status, -1460);
  // A close made from the handle's own callback does not wait for itself.
  auto close_in_callback = +[](void* context, QNHandle handle, int32_t, uintptr_t, uintptr_t) {
    EXPECT_EQ(static_cast<AgentAccess*>(context)->ClosePrinter(handle), 0);
  };
  ASSERT_EQ(P(h)->ReadPrinter(2, close_in_callback, &access), 0);
  transport.Drain();
  EXPECT_EQ(access.ClosePrinter(h), -6);
}

// A close made from a completion (the dispatcher thread) while another thread is inside a
// call on the same handle, round after round: the handle and its connection stay whole
// until that call has ended, and go with the last reference.
TEST_F(Agent, AHandleClosedInACallbackFreesNothingAnotherThreadUses) {
  struct Closer {
    AgentAccess* access;
    std::atomic<int> closed{0};
  } closer{&access};
  auto close_in_callback = +[](void* context, QNHandle handle, int32_t, uintptr_t, uintptr_t) {
    auto* c = static_cast<Closer*>(context);
    if (c->access->ClosePrinter(handle) == 0) ++c->closed;
  };
  // The reader's reads (level 3) get one reply built once, so that the agent keeps up with
  // them however fast they come.
  const std::vector<uint8_t> read_reply =
      BuildMessage(QNRQ_GET_PRINTER | kReply, tick, 0, nullptr, 0, 0, {});
  transport.SetResponder([this, read_reply](const SentRequest& r) {
    if (r.code == QNRQ_GET_PRINTER && r.numbers.at(0) == 3) return Answer{0, read_reply};
    return Respond(r);
  });
  auto ignore = +[](void*, QNHandle, int32_t, uintptr_t, uintptr_t) {};
  constexpr int kRounds = 300;
  // Bounds a round's reads on a machine so busy that the close comes late.
  constexpr int kMostReads = 1000;
  for (int round = 0; round < kRounds; ++round) {
    const QNHandle h = Open("Laser");
    std::atomic<bool> reading{false};
    std::thread reader([&] {
      // Reads as an export does until the handle is closed.
      for (int reads = 0; reads < kMostReads; ++reads) {
        if (access.With(h, kPrinterHandleKind, [&](PrinterHandle* p) {
              reading = true;
              return p->ReadPrinter(3, ignore, nullptr);
            }) == -6)
          break;
      }
      reading = true;
    });
    while (!reading) std::this_thread::yield();
    ASSERT_EQ(access.With(h, kPrinterHandleKind,
                          [&](PrinterHandle* p) { return p->ReadPrinter(2, close_in_callback, &closer); }),
              0);
    reader.join();
    transport.Drain();
  }
  EXPECT_EQ(closer.closed, kRounds);
  // No read went out on the socket of a connection the close had taken away.
  EXPECT_EQ(transport.SendsOnClosedSockets(), 0);
  EXPECT_EQ(access.handles().Count(), 0u);
  EXPECT_FALSE(access.connections().HasConnection(0));
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
}

// Printers and ports open, round after round, while the dispatcher thread routes
// notifications on their connection: a handle is whole (its server set) before a
// notification can find it there. The race it guards against shows under ThreadSanitizer.
TEST_F(Agent, HandlesAreWholeBeforeNotificationsCanReachThem) {
  const QNHandle kept = Open("Kept");  // keeps the connection and its socket
  PTSocket* const socket = transport.open_sockets.at(0);
  const std::vector<uint8_t> status = BuildMessage(QNNT_STATUS, tick, 0, nullptr, 0, 1, {});
  std::atomic<bool> opening{true};
  // Two notifiers, so that the dispatcher thread always has one to route.
  auto notify = [&] {
    while (opening) transport.Notify(socket, "OWN", status);
  };
  std::thread first(notify);
  std::thread second(notify);
  uint8_t pair[kDeviceAddressPairSize] = {6, 0, 2, 0};
  for (int round = 0; round < 200; ++round) {
    const QNHandle printer = Open("Laser");
    QNHandle port = nullptr;
    EXPECT_EQ(access.OpenPort(pair, "DQTP", &port), 0);
    EXPECT_EQ(access.ClosePrinter(printer), 0);
    EXPECT_EQ(access.ClosePort(port), 0);
  }
  opening = false;
  first.join();
  second.join();
  EXPECT_EQ(access.ClosePrinter(kept), 0);
}

TEST_F(Agent, PortHandles) {
  uint8_t pair[kDeviceAddressPairSize] = {6, 0, 2, 0};
  QNHandle port = nullptr;
  ASSERT_EQ(access.OpenPort(pair, "DQTP", &port), 0);
  auto connects = Sent(QNRQ_CONNECT_PORT);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].types, (std::vector<uint16_t>{4, 3, 3}));
  EXPECT_EQ(connects[0].data[0], std::string(reinterpret_cast<char*>(pair), sizeof(pair)));
  EXPECT_EQ(connects[0].data[1], "DQTP");
  uint8_t info[kPortInfoSize];
  static_cast<PortHandle*>(P(port))->GetPortInfo(info);
  EXPECT_EQ(LoadLe32(info), P(port)->ObjectHandle());
  // Printer operations are not a port's; printers close as printers only.
  EXPECT_EQ(P(port)->GetInfo(info), -1);
  EXPECT_EQ(P(port)->ControlPrinter(0, 1, nullptr, nullptr), -1);
  EXPECT_EQ(access.ClosePrinter(port), -6);
  EXPECT_EQ(access.ClosePort(port), 0);
  auto closes = Sent(QNRQ_CLOSE_PORT);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].data, (std::vector<std::string>{"alice"}));
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
  // A failed connect releases the handle.
  transport.SetSendError(-1062);
  EXPECT_EQ(access.OpenPort(pair, nullptr, &port), -1062);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(transport.OpenSocketCount(), 0u);
}

}  // namespace
}  // namespace zp
