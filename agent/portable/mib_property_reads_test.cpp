/*
 * Tests the property reads against scripted fakes. The pure helpers are checked first: paper codes
 * and the operation table. MibReadTest runs single reads through a FakeMibLibrary that answers
 * each set, get or walk from a script keyed by the object handle, under a FakeClock, and checks
 * the values, the requests sent and the caching. MibRequestTest sends whole GET_PRINTER_DATA
 * requests and checks the lists in the reply and the shared time budget. MibSilentPrinterTest runs
 * reads on the device's work thread against a printer that never answers, and ThreadedLibrary
 * answers on its own thread to show that late answers never end a later read.
 */
#include "agent/portable/mib_property_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "agent/portable/device_registry.h"
#include "agent/portable/mib_device.h"
#include "agent/tests/mib_test_fakes.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::FakeClock;
using testing::FakeClockEvent;
using testing::FakeMibLibrary;
using testing::MibAddress;
using testing::MibAnswer;
using testing::MibInt;
using testing::MibText;
using Lines = std::vector<std::string>;

// The same handles as the variable read's private name and value objects, so scripts and recorded
// calls can name them.
constexpr MibObjectHandle kName = 0x10000198;
constexpr MibObjectHandle kValue = 0x10000199;
constexpr int32_t kTimeOut = kMibResultTimedOut;
constexpr int32_t kGenErr = kMibResultGeneralError;

// An answer carrying only a result code and an optional delay, with no entries.
MibAnswer Result(int32_t result, uint32_t delay_ms = 0) {
  MibAnswer a;
  a.result = result;
  a.delay_ms = delay_ms;
  return a;
}

// The reply to the variable read's get: the name read back and its value, in request order.
MibAnswer Pair(const std::string& name, const std::string& value) {
  MibAnswer a;
  a.entries.emplace_back(kName, MibText(name));
  a.entries.emplace_back(kValue, MibText(value));
  return a;
}

// A walk answer: one integer row per number, all under the column's handle.
MibAnswer Column(MibObjectHandle column, std::vector<uint32_t> numbers) {
  MibAnswer a;
  for (uint32_t n : numbers) a.entries.emplace_back(column, MibInt(n));
  return a;
}

MibAnswer TextColumn(MibObjectHandle column, std::vector<std::string> texts) {
  MibAnswer a;
  for (auto& t : texts) a.entries.emplace_back(column, MibText(t));
  return a;
}

// "n<number>" (type 1), "s<number>" (type 2), "t<text>"; values separated by spaces.
std::string Describe(const std::vector<MibReadValue>& values) {
  std::string out;
  for (const MibReadValue& v : values) {
    if (!out.empty()) out += " ";
    out += v.type == 3 ? "t" + v.text : (v.type == 1 ? "n" : "s") + std::to_string(v.number);
  }
  return out;
}

// Each test starts with an open device. TakeCalls discards the open's calls, so tests see only the
// requests the reads make.
class MibReadTest : public ::testing::Test {
 protected:
  MibReadTest() : library(&clock), manager([] { return 1u; }) {
    MibProtoState record{kProtoUdp, 0, 0};
    manager.Start(library.Table(), 1, &record);
    auto e = std::make_unique<FakeClockEvent>(clock, library);
    event = e.get();
    device = std::make_unique<QNMibDevice>(clock, &manager, MibAddress(2), "MIB", std::move(e));
    device->Open();
    library.TakeCalls();
  }
  // One property read: "<result>: <values>".
  std::string Read(uint32_t id) {
    MibReadRow row;
    const char* name = nullptr;
    EXPECT_TRUE(FindMibOperation(id, &row, &name));
    std::vector<MibReadValue> values;
    // Runs one read with the full request budget, as ReadPrinterData would grant its first list.
    const int32_t r = device->ReadProperty(id, name, row, kMibRequestBudgetMs, &values);
    // An empty value list prints as "<result>:", which is how a read that answered nothing is told
    // apart.
    return std::to_string(r) + ":" + (values.empty() ? "" : " " + Describe(values));
  }
  FakeClock clock{1000};
  FakeMibLibrary library;
  QNMibManager manager;
  FakeClockEvent* event;
  std::unique_ptr<QNMibDevice> device;
};

// "a4" fails because the lookup is case-sensitive, "A4RR" because only one R is stripped, "R"
// because it is too short, and "TABLOID" because it has no code.
TEST(MibPaperNames, CodesOfPaperNames) {
  struct Case {
    const char* name;
    bool found;
    uint32_t code;
  } cases[] = {{"A4", true, 2},         {"A4R", true, 2},           {"A3R", true, 1},
               {"B5", true, 7},         {"EXECUTIVER", true, 10},   {"LETTER", true, 13},
               {"HAGAKIR", true, 14},   {"POSTCARD", true, 14},     {"USERPAPER", true, 19},
               {"ENVELOPE", true, 26},  {"ENVELOPE-K2R", true, 27}, {"a4", false, 0},
               {"A4RR", false, 0},      {"R", false, 0},            {"TABLOID", false, 0}};
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(MibPaperCode(c.name, &code), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

TEST(MibOperationTable, RowsAndNames) {
  struct Case {
    uint32_t id;
    MibReadRow row;
    const char* name;
  } cases[] = {{0x40037, kMibReadVariable, "COMMON:TRAY-NAME"},
               {0xE6, kMibReadVariable, "COMMON:CASSETTE6-SIZE"},
               {0x20006, kMibReadMemory, "CONFIG:MEMORY"},
               {0xDE, kMibReadToner, "CYAN"},
               {0x30010, kMibReadOption, nullptr},
               {0x10040, kMibReadStatus, nullptr}};
  for (const Case& c : cases) {
    MibReadRow row;
    const char* name = "x";
    ASSERT_TRUE(FindMibOperation(c.id, &row, &name)) << c.id;
    EXPECT_EQ(row, c.row);
    EXPECT_STREQ(name, c.name);
  }
  MibReadRow row;
  const char* name;
  // 0x20007 appears in no row, so the lookup fails.
  EXPECT_FALSE(FindMibOperation(0x20007, &row, &name));
}

// The variable read: set the name, then get name and value; each outcome of each step.
TEST_F(MibReadTest, VariableReadOutcomes) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<MibAnswer> sets;
    std::vector<MibAnswer> gets;
    std::string expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, uint32_t id, std::vector<MibAnswer> sets,
                 std::vector<MibAnswer> gets, std::string expected) {
    cases.push_back({what, id, std::move(sets), std::move(gets), std::move(expected)});
  };
  const std::string tray = "COMMON:TRAY-NAME";
  const std::string cassette = "COMMON:CASSETTE1-SIZE";
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Pair(tray, "UPPER"));
    add("success", 0x40037, std::move(s), std::move(g), "0: tUPPER");
  }
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Pair(cassette, "A4R"));
    add("paper name", 0xE1, std::move(s), std::move(g), "0: n2");
  }
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Pair(cassette, "TABLOID"));
    add("paper name without code", 0xE1, std::move(s), std::move(g), "0: tTABLOID");
  }
  // Both the empty value and the quoted "?" answer as the unknown text.
  for (const char* unknown : {"", "\"?\""}) {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Pair(tray, unknown));
    add("unknown value", 0x40037, std::move(s), std::move(g), "0: t?");
  }
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(kTimeOut));
    add("set times out", 0x40037, std::move(s), std::move(g), "-1121:");
  }
  // Set errors other than a general error or a time-out answer "?" with result 0, and no get
  // follows.
  for (int32_t error : {kMibResultNoSuchName, kMibResultBadValue}) {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(error));
    add("set error", 0x40037, std::move(s), std::move(g), "0: t?");
  }
  {
    // Two general errors count two attempts, below kAttemptLimit, so the third set proceeds to the
    // get.
    std::vector<MibAnswer> s, g;
    s.push_back(Result(kGenErr));
    s.push_back(Result(kGenErr));
    s.push_back(Result(0));
    g.push_back(Pair(tray, "LOWER"));
    add("set retried", 0x40037, std::move(s), std::move(g), "0: tLOWER");
  }
  {
    // The first get returns another variable's name, so the read restarts: a second set, then a
    // get that matches.
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    s.push_back(Result(0));
    g.push_back(Pair("COMMON:STAPLE-MODE", "ON"));  // another reader's variable
    g.push_back(Pair(tray, "MIDDLE"));
    add("get restarted", 0x40037, std::move(s), std::move(g), "0: tMIDDLE");
  }
  {
    // Attempts: the general error counts 1, the "OTHER" mismatch counts 2, and the two further
    // general errors count 3 and then 4, which reaches the limit and gives the too-many-attempts
    // result, -170 here.
    std::vector<MibAnswer> s, g;
    s.push_back(Result(kGenErr));
    s.push_back(Result(0));
    s.push_back(Result(kGenErr));
    s.push_back(Result(kGenErr));
    g.push_back(Pair("OTHER", "x"));
    add("fourth retry or restart", 0x40037, std::move(s), std::move(g), "-170:");
  }
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Result(kTimeOut));
    add("get times out", 0x40037, std::move(s), std::move(g), "-1121:");
  }
  {
    std::vector<MibAnswer> s, g;
    s.push_back(Result(0));
    g.push_back(Result(kMibResultNoSuchName));
    add("get error", 0x40037, std::move(s), std::move(g), "0: t?");
  }
  {
    // With nothing scripted, the set is never answered and the wait runs out its budget.
    std::vector<MibAnswer> s, g;
    add("answer lost", 0x40037, std::move(s), std::move(g), "-1121:");
  }
  for (Case& c : cases) {
    for (MibAnswer& a : c.sets) library.Script("set", kName, std::move(a));
    for (MibAnswer& a : c.gets) library.Script("get", kName, std::move(a));
    EXPECT_EQ(Read(c.id), c.expected) << c.what;
    // Clears the requests an earlier case left unanswered, so they are not carried into the next
    // case.
    library.pending.clear();
  }
}

// The recorded calls show the name written as quoted text, then one get naming both objects.
TEST_F(MibReadTest, VariableReadWritesTheNameAndReadsThePair) {
  library.Script("set", kName, Result(0));
  library.Script("get", kName, Pair("COMMON:SPOOL-RAM", "4096"));
  EXPECT_EQ(Read(0x40026), "0: t4096");
  EXPECT_EQ(library.TakeCalls(),
            (Lines{"set 10000198 \"COMMON:SPOOL-RAM\"", "get 10000198 10000199"}));
}

TEST_F(MibReadTest, MemoryIsTheSumOfTheRamRowsAndIsCached) {
  library.Script("walk", 0x100000C5, Column(0x100000C5, {4, 2, 4}));
  library.Script("walk", 0x100000C6, Column(0x100000C6, {8388608, 999999, 4194304}));
  EXPECT_EQ(Read(0x20006), "0: n12288");
  EXPECT_EQ(library.TakeCalls(), (Lines{"walk 100000C5", "walk 100000C6"}));
  // The total is cached, so the second read makes no request.
  EXPECT_EQ(Read(0x20006), "0: n12288");
  EXPECT_TRUE(library.TakeCalls().empty());

  struct Case {
    MibAnswer answer;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({Result(kTimeOut), "-1121:"});
  cases.push_back({Result(kMibResultNoSuchName), "0: t?"});
  cases.push_back({Result(kMibResultBadValue), "0: t?"});
  for (Case& c : cases) {
    // The cases start without cached memory, so every read begins with the type walk; no-such-name
    // and bad-value answer "?", while a time-out fails.
    device->Close();
    device->Open();  // caches reset
    library.Script("walk", 0x100000C5, std::move(c.answer));
    EXPECT_EQ(Read(0x20006), c.expected);
  }
}

// Mixed-case names are upper-cased in the cache, so "Yellow" still answers the YELLOW property.
TEST_F(MibReadTest, TonerNamesAreCachedAndLevelsReadAgain) {
  library.Script("walk", 0x1000024C,
                 TextColumn(0x1000024C, {"Yellow", "magenta", "Cyan", "Black"}));
  library.Script("walk", 0x1000024D, TextColumn(0x1000024D, {"80", "60", "40", "20"}));
  EXPECT_EQ(Read(0xDC), "0: t80");
  EXPECT_EQ(Read(0xDE), "0: t40");  // the level is cached within the request
  EXPECT_EQ(library.TakeCalls(), (Lines{"walk 1000024C", "walk 1000024D"}));

  // The next request empties the levels: only the level column is walked.
  library.Script("walk", 0x1000024D, TextColumn(0x1000024D, {"79", "60", "39", "20"}));
  PropertyList list{0xDE, 0, 0, nullptr};
  testing::FakeTransport transport;
  // A new request clears the levels but keeps the names, so only the level column is walked again.
  device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
      std::make_shared<AgentEndpoint>(transport, 1), 1, clock.Now(), testing::Lists(1, &list))));
  EXPECT_EQ(library.TakeCalls(), Lines{"walk 1000024D"});

  // More colorants than the cache holds are cut; a name not there gives no value.
  device->Close();
  device->Open();
  // Twelve rows are cut to the eight the cache holds, and none of them is named BLACK, so the read
  // answers nothing with result 0.
  std::vector<std::string> names(12, "SPOT");
  library.Script("walk", 0x1000024C, TextColumn(0x1000024C, names));
  library.Script("walk", 0x1000024D, TextColumn(0x1000024D, names));
  EXPECT_EQ(Read(0xDF), "0:");
}

TEST_F(MibReadTest, OptionReads) {
  struct Case {
    uint32_t id;
    MibObjectHandle column;
    MibAnswer answer;
    std::string expected;
  };
  std::vector<Case> cases;
  // 0x10004 has low 16 bits 4, so a duplex unit is reported as 1; {2, 5} has no 3 or 4, so the
  // answer is 2.
  cases.push_back({0x20001, 0x30077, Column(0x30077, {2, 0x10004}), "0: n1"});
  cases.push_back({0x20001, 0x30077, Column(0x30077, {2, 5}), "0: n2"});
  cases.push_back({0x21003, 0x3003C, TextColumn(0x3003C, {"FACEDOWN", "OPTION1"}), "0: n1"});
  cases.push_back({0x21003, 0x3003C, TextColumn(0x3003C, {"FACEDOWN"}), "0: n2"});
  cases.push_back({0x30010, 0x3002A, TextColumn(0x3002A, {"TRAY", "CASSETTE1"}),
                   "0: tTRAY tCASSETTE1"});
  // An empty input-name column answers "?" and leaves the names unknown.
  cases.push_back({0x30010, 0x3002A, TextColumn(0x3002A, {}), "0: t?"});
  cases.push_back({0x20001, 0x30077, Result(kTimeOut), "-1121:"});
  cases.push_back({0x21003, 0x3003C, Result(kMibResultNoSuchName), "0: t?"});
  // A result that is neither a time-out, no-such-name nor bad-value fails the read with -1.
  cases.push_back({0x30010, 0x3002A, Result(static_cast<int32_t>(0x80040001u)), "-1:"});
  for (Case& c : cases) {
    device->Close();
    device->Open();
    library.Script("walk", c.column, std::move(c.answer));
    EXPECT_EQ(Read(c.id), c.expected) << std::hex << c.id;
  }
  // Answers are cached: no second walk.
  device->Close();
  device->Open();
  // Ten names are walked but only eight are kept; the second read is answered from the cache
  // without a walk.
  library.Script("walk", 0x3002A, TextColumn(0x3002A, std::vector<std::string>(10, "BIN")));
  EXPECT_EQ(Read(0x30010), "0: tBIN tBIN tBIN tBIN tBIN tBIN tBIN tBIN");  // at most 8
  library.TakeCalls();
  EXPECT_EQ(Read(0x30010), "0: tBIN tBIN tBIN tBIN tBIN tBIN tBIN tBIN");
  EXPECT_TRUE(library.TakeCalls().empty());
}

TEST_F(MibReadTest, StatusReads) {
  struct Case {
    uint32_t id;
    MibObjectHandle object;
    MibAnswer answer;
    std::string expected;
  };
  auto one = [](MibObjectHandle h, testing::OwnedMibValue v) {
    MibAnswer a;
    a.entries.emplace_back(h, std::move(v));
    return a;
  };
  std::vector<Case> cases;
  cases.push_back({0x10001, kMibModelName, one(kMibModelName, MibText("LX-9")), "0: tLX-9"});
  // 0x12711 keeps its low 16 bits, 0x2711, which prints as s10001.
  cases.push_back({0x10003, kMibStatusCode, one(kMibStatusCode, MibInt(0x12711)), "0: s10001"});
  cases.push_back({0x10004, kMibErrorCode, one(kMibErrorCode, MibInt(7)), "0: s7"});
  cases.push_back({0x10040, kMibOnlineState, one(kMibOnlineState, MibInt(4)), "0: s4"});
  // An online state other than 3 or 4 answers "?".
  cases.push_back({0x10040, kMibOnlineState, one(kMibOnlineState, MibInt(1)), "0: t?"});
  // A status get that times out still answers "?" with result 0, unlike the walks and the variable
  // read.
  cases.push_back({0x10003, kMibStatusCode, Result(kTimeOut), "0: t?"});
  for (Case& c : cases) {
    library.Script("get", c.object, std::move(c.answer));
    EXPECT_EQ(Read(c.id), c.expected) << std::hex << c.id;
  }
  // A request the library refuses ends the read with its error.
  library.request_result = kMibNoRequestSlot;
  EXPECT_EQ(Read(0x10003), std::to_string(kMibNoRequestSlot) + ":");
}

// A reply that comes after its read gave up must not end the next read.
TEST_F(MibReadTest, LateReplyIsDropped) {
  // Nothing is scripted, so this read waits 3000 ms and times out, leaving its request in
  // library.lost with its tag still registered.
  std::vector<MibReadValue> values;
  EXPECT_EQ(device->ReadProperty(0x10040, nullptr, kMibReadStatus, 3000, &values),
            kMibReadTimedOut);
  ASSERT_EQ(library.lost.size(), 1u);
  const FakeMibLibrary::Request late = library.lost.front();
  // The next read's wait sees the first read's answer arrive before its own.
  event->before_wait = [&] {
    MibAnswer a;
    a.entries.emplace_back(kMibOnlineState, MibInt(3));
    library.Answer(late, a);
  };
  MibAnswer own;
  own.entries.emplace_back(kMibStatusCode, MibInt(10001));
  library.Script("get", kMibStatusCode, std::move(own));
  EXPECT_EQ(Read(0x10003), "0: s10001");
}

// Sends whole requests through GetPrinterData and reads back the single reply that the fake
// transport captured.
class MibRequestTest : public MibReadTest {
 protected:
  // GET_PRINTER_DATA for the ids; the reply's status and lists as DescribeLists gives them.
  std::string Request(std::vector<uint32_t> ids) {
    std::vector<PropertyList> lists;
    for (uint32_t id : ids) lists.push_back({id, 0, 0, nullptr});
    OwnedReply reply =
        testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0,
                                testing::Lists(static_cast<uint32_t>(lists.size()), lists.data()));
    const int32_t r = device->GetPrinterData(reply);
    if (r != 0) return "refused " + std::to_string(r);
    const auto sent = transport.Take();
    if (sent.size() != 1) return "replies: " + std::to_string(sent.size());
    return std::to_string(sent[0].status) + " " + testing::DescribeLists(sent[0].bytes);
  }
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 1);
};

TEST_F(MibRequestTest, EveryListIsAnsweredInOrder) {
  library.Script("get", kMibStatusCode, [] {
    MibAnswer a;
    a.entries.emplace_back(kMibStatusCode, MibInt(10001));
    return a;
  }());
  library.Script("walk", 0x100000C5, Column(0x100000C5, {4}));
  library.Script("walk", 0x100000C6, Column(0x100000C6, {2097152}));
  // Ids 65539 and 131078 are 0x10003 and 0x20006; id 7 is unknown and answers "?". The one RAM row
  // of 2097152 bytes gives 2048.
  EXPECT_EQ(Request({0x10003, 7, 0x20006}), "0 #65539: n10001 | #7: t? | #131078: n2048(type 1)");
  // Five unknown ids: five "?" and no SNMP request.
  library.TakeCalls();
  // Unknown ids never reach the library, so no calls are recorded.
  EXPECT_EQ(Request({1, 2, 3, 4, 5}), "0 #1: t? | #2: t? | #3: t? | #4: t? | #5: t?");
  EXPECT_TRUE(library.TakeCalls().empty());
}

TEST_F(MibRequestTest, TheWholeRequestHasTenSeconds) {
  // The first list's answer takes 11 s: its wait gives up at 10 s, the rest get nothing.
  library.Script("walk", 0x100000C5, Result(0, 11000));
  const uint32_t start = clock.Now();
  EXPECT_EQ(Request({0x20006, 0x10003, 7}), "-1121 #131078: | #65539: | #7:");
  EXPECT_EQ(clock.Now() - start, kMibRequestBudgetMs);
  // Lists answered within the budget keep their values; the one that runs out ends it.
  library.Script("get", kMibStatusCode, [] {
    MibAnswer a;
    a.entries.emplace_back(kMibStatusCode, MibInt(10001));
    a.delay_ms = 6000;
    return a;
  }());
  library.Script("get", kMibErrorCode, [] {
    MibAnswer a;
    a.entries.emplace_back(kMibErrorCode, MibInt(1));
    a.delay_ms = 6000;
    return a;
  }());
  // The first get takes 6000 ms and answers. The second has the remaining 4000 ms, shorter than
  // its 6000 ms delay, so it times out and the third list is never read.
  EXPECT_EQ(Request({0x10003, 0x10004, 7}), "-1121 #65539: n10001 | #65540: | #7:");
}

TEST_F(MibRequestTest, WithoutSessionTheRequestIsRefused) {
  device->Close();
  // With the open failing, the request is answered with the no-session result and its lists come
  // back empty.
  library.open_result = -1;
  library.TakeCalls();
  EXPECT_EQ(Request({0x10003}), "-14 #65539:");  // the request's own lists come back
  // A device built without a manager still answers the request.
  QNMibDevice without(clock, nullptr, MibAddress(5), "MIB");
  PropertyList list{0x10003, 0, 0, nullptr};
  EXPECT_EQ(without.GetPrinterData(testing::Owner(testing::NewClientReply(
                endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0, testing::Lists(1, &list)))),
            0);
  EXPECT_EQ(transport.Take().size(), 1u);  // answered, as the request above
  // A session opened for the request is closed after it.
  library.open_result = 0;
  // With open succeeding again, the request opens its own session and closes it after replying.
  EXPECT_EQ(Request({7}), "0 #7: t?");
  EXPECT_EQ(library.TakeCalls(), (Lines{"open", "open", "close 2"}));
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// Reads against a library that answers on a thread of its own, some answers in time and
// some after the read gave up: every read ends with its own answer or -1121, never with
// the answer of an earlier read.
class SteadyClock final : public TickClock {
 public:
  // Real milliseconds, because the threaded library's delays pass in real time and a FakeClock
  // would never advance.
  uint32_t Now() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

// Property reads of a printer that never answers, on the device's own work thread: each
// read returns to the caller at once, and its client gets its answer later, once.
class MibSilentPrinterTest : public ::testing::Test {
 protected:
  // The device runs requests on its own work queue thread, and GatedEvent holds each wait until
  // the test opens it.
  MibSilentPrinterTest() : library(&clock), manager([] { return 1u; }) {
    MibProtoState record{kProtoUdp, 0, 0};
    manager.Start(library.Table(), 1, &record);
    auto e = std::make_unique<testing::GatedEvent>(clock, library);
    event = e.get();
    device = std::make_unique<QNMibDevice>(clock, &manager, MibAddress(2), "MIB", std::move(e),
                                           MakeThreadWorkQueue());
    device->Open();
  }
  // Returns only what GetPrinterData returns at once; the reply comes later through the transport.
  int32_t Read(uint32_t sequence) {
    return device->GetPrinterData(testing::Owner(testing::NewPropertyReadReply(
        endpoint, sequence, clock.Now(), testing::Lists(1, &status))));
  }
  // The replies sent: sequence number and status of each, in order.
  std::vector<std::pair<uint32_t, int32_t>> Replies() {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const testing::SentMessage& m : transport.Sent()) out.emplace_back(m.Param(), m.status);
    return out;
  }
  auto WaitForReplies(size_t n) {
    return testing::WaitUntil([&] {
      return test::Seen(transport.Sent().size() >= n)
             << transport.Sent().size() << " of " << n << " replies sent";
    });
  }

  FakeClock clock{1000};
  FakeMibLibrary library;
  QNMibManager manager;
  testing::GatedEvent* event;
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  PropertyList status{0x10003, 0, 0, nullptr};
  std::unique_ptr<QNMibDevice> device;
};

// Both requests are accepted at once, and only the first waits for the printer. Opening the gate
// times it out, and the queued read then times out too.
TEST_F(MibSilentPrinterTest, ReadsReturnAtOnceAndAreAnsweredLaterInTurn) {
  EXPECT_EQ(Read(1), 0);
  EXPECT_EQ(Read(2), 0);
  ASSERT_TRUE(event->WaitForWaiter());
  EXPECT_TRUE(transport.Sent().empty()) << "the first read waits for the printer";
  event->Open();  // the time-out comes
  ASSERT_TRUE(WaitForReplies(2));
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{1, kMibReadTimedOut},
                                                              {2, kMibReadTimedOut}};
  EXPECT_EQ(Replies(), expected);
  // Destroying the device sends no second reply for either request.
  device.reset();
  EXPECT_EQ(Replies(), expected) << "each once";
}

// The device goes with one read waiting for the printer and one queued: the first stops
// waiting and is answered with the time-out's error, the second with nothing read.
TEST_F(MibSilentPrinterTest, DeviceGoesWithReadsRunningAndQueued) {
  EXPECT_EQ(Read(1), 0);
  EXPECT_EQ(Read(2), 0);
  ASSERT_TRUE(event->WaitForWaiter());
  const uint32_t start = clock.Now();
  // Destroying the device ends the waiting read before its budget, and the queued read, which
  // starts while the device is going, answers kAgentNotAvailable.
  device.reset();
  EXPECT_LT(clock.Now() - start, kMibRequestBudgetMs) << "the read did not wait its bound";
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{1, kMibReadTimedOut},
                                                              {2, kAgentNotAvailable}};
  EXPECT_EQ(Replies(), expected);
}

// An identity read (discovery, a job's model check) beside a read waiting for the printer:
// it is queued behind the read, so the two never wait on the device's one reply event at
// once; it is answered from the device's work, once, or with nothing read when the device
// goes first.
TEST_F(MibSilentPrinterTest, IdentityReadWaitsItsTurnBehindAPropertyRead) {
  auto identify = [&](std::atomic<int>* answers, std::atomic<int32_t>* result) {
    auto record = std::make_shared<DiscoveredDevice>();
    device->ReadIdentity(record, [answers, result, record](int32_t r) {
      *result = r;
      ++*answers;
    });
  };
  std::atomic<int> answers{0};
  std::atomic<int32_t> result{1};
  EXPECT_EQ(Read(1), 0);
  ASSERT_TRUE(event->WaitForWaiter());
  // The identity read is queued behind the waiting property read, so the model get has not been
  // sent yet.
  identify(&answers, &result);
  EXPECT_EQ(answers, 0);
  for (const std::string& call : library.TakeCalls())
    EXPECT_EQ(call.find("get 10000000"), std::string::npos) << "the model is not asked yet";
  event->Open();  // the read's time-out comes; the identity read follows, unanswered too
  ASSERT_TRUE(WaitForReplies(1));
  ASSERT_TRUE(testing::WaitUntil([&] { return answers != 0; })) << "the identity read never answered";

  EXPECT_EQ(answers, 1);
  EXPECT_EQ(result, 0);  // answered without a model
}

TEST_F(MibSilentPrinterTest, DeviceGoesWithAnIdentityReadQueued) {
  std::atomic<int> answers{0};
  EXPECT_EQ(Read(1), 0);
  ASSERT_TRUE(event->WaitForWaiter());
  device->ReadIdentity(std::make_shared<DiscoveredDevice>(), [&](int32_t r) {
    EXPECT_EQ(r, kAgentNotAvailable);
    ++answers;
  });
  // Destroying the device answers the queued identity read with kAgentNotAvailable, exactly once.
  device.reset();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(Replies(), (std::vector<std::pair<uint32_t, int32_t>>{{1, kMibReadTimedOut}}));
}

// The device goes while its identity read waits for the model: the wait ends then, not at
// its bound.
TEST_F(MibSilentPrinterTest, DeviceGoesWhileItsIdentityReadWaits) {
  std::atomic<int> answers{0};
  device->ReadIdentity(std::make_shared<DiscoveredDevice>(), [&](int32_t r) {
    EXPECT_EQ(r, 0);
    ++answers;
  });
  ASSERT_TRUE(event->WaitForWaiter());
  const uint32_t start = clock.Now();
  // Destroying the device cuts the identity read's wait short of kMibReplyWaitMs and answers it
  // once.
  device.reset();
  EXPECT_LT(clock.Now() - start, kMibReplyWaitMs) << "the identity read waited its bound";
  EXPECT_EQ(answers, 1);
}

// A library whose answers come from the Serve thread in request order. Static state is shared with
// the entry points, which are plain functions.
struct ThreadedLibrary {
  struct Pending {
    uint32_t number;
    uint32_t session;
    MibResponseCallback callback;
    uintptr_t context;
  };
  static int32_t ZP_MIB_API Init(uint16_t, MibProtoState*) { return 0; }
  static int32_t ZP_MIB_API Timeout(const MibTimeout*) { return 0; }
  static int32_t ZP_MIB_API Terminate() { return 0; }
  static int32_t ZP_MIB_API Open(uint32_t, uint32_t, const DeviceAddressPair*, uint32_t* s) {
    *s = 1;
    return 0;
  }
  // Holding callback_mutex means Close waits out a running callback, and closed stops any callback
  // after it.
  static int32_t ZP_MIB_API Close(uint32_t) {
    // Like the library: the session's requests are dropped, and no callback is running
    // when it returns.
    std::lock_guard<std::mutex> no_callback_running(callback_mutex);
    std::lock_guard<std::mutex> hold(mutex);
    queue.clear();
    closed = true;
    return 0;
  }
  // Queues the request with an increasing number, which later becomes the answered value.
  static int32_t ZP_MIB_API Get(uint32_t s, uint16_t, uint16_t, const MibObjectHandle*,
                                MibResponseCallback cb, uintptr_t ctx) {
    std::lock_guard<std::mutex> hold(mutex);
    queue.push_back({++sent, s, cb, ctx});
    changed.notify_all();
    return 0;
  }
  // The state a previous run of the test left behind.
  static void Reset() {
    std::lock_guard<std::mutex> no_callback_running(callback_mutex);
    std::lock_guard<std::mutex> hold(mutex);
    queue.clear();
    sent = 0;
    stop = false;
    closed = false;
  }
  // Answers the queue front with the lock released, so Get can queue more requests while a
  // callback runs.
  static void Serve() {
    std::unique_lock<std::mutex> hold(mutex);
    while (!stop) {
      if (queue.empty()) {
        changed.wait(hold);
        continue;
      }
      Pending p = queue.front();
      queue.pop_front();
      hold.unlock();
      // Every tenth answer comes well after its read gave up (the reads wait 2 ms), the
      // others at once: some reads time out on any machine, however its sleeps round.
      if (p.number % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(8));
      testing::OwnedMibValue value = testing::MibInt(p.number);
      // The value is the request's own number, so a read can check that it got its own answer.
      MibVarEntry entry{kMibStatusCode, value.get()};
      {
        std::lock_guard<std::mutex> serving(callback_mutex);
        // Answers result 0 with one entry; nothing is delivered once the session is closed.
        if (!closed) p.callback(nullptr, p.session, 0, 2, 1, &entry, p.context);
      }
      hold.lock();
    }
  }
  static inline std::mutex mutex;
  static inline std::mutex callback_mutex;
  static inline std::condition_variable changed;
  static inline std::deque<Pending> queue;
  static inline uint32_t sent = 0;
  static inline bool stop = false;
  static inline bool closed = false;  // under callback_mutex
};

TEST(MibReadThreads, LateAnswersNeverEndALaterRead) {
  RyMibEntryPoints table{};
  table.RyMibInitialize = &ThreadedLibrary::Init;
  table.RyMibSetTimeout = &ThreadedLibrary::Timeout;
  table.RyMibTerminate = &ThreadedLibrary::Terminate;
  table.RyMibOpen = &ThreadedLibrary::Open;
  table.RyMibClose = &ThreadedLibrary::Close;
  table.RyMibGet = &ThreadedLibrary::Get;
  ThreadedLibrary::Reset();
  std::thread library(&ThreadedLibrary::Serve);
  SteadyClock clock;
  QNMibManager manager([] { return 1u; });
  MibProtoState record{kProtoUdp, 0, 0};
  ASSERT_EQ(manager.Start(table, 1, &record), 0);
  int answered = 0, timed_out = 0;
  {
    QNMibDevice device(clock, &manager, MibAddress(2), "MIB");
    device.Open();
    // Each read sends exactly one get, so request n belongs to read n: a read that returns 0 must
    // carry n, and any late answer must have been dropped.
    for (uint32_t n = 1; n <= 300; ++n) {
      std::vector<MibReadValue> values;
      const int32_t r = device.ReadProperty(0x10003, nullptr, kMibReadStatus, 2, &values);
      if (r == kMibReadTimedOut) {
        ++timed_out;
        continue;
      }
      ASSERT_EQ(r, 0);
      ASSERT_EQ(values.size(), 1u);
      EXPECT_EQ(values[0].number, n);  // the answer of this read's own request
      ++answered;
    }
    device.Close();
  }
  {
    // Stop is set under the mutex and notified, so a Serve thread blocked on an empty queue wakes
    // and exits.
    std::lock_guard<std::mutex> hold(ThreadedLibrary::mutex);
    ThreadedLibrary::stop = true;
    ThreadedLibrary::changed.notify_all();
  }
  library.join();
  EXPECT_GT(answered, 0);
  EXPECT_GT(timed_out, 0);
}

}  // namespace
}  // namespace zp
