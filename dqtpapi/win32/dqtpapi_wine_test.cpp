// dqtpAPI.dll against the simulated printer (sim/dqtp, started by the CTest fixture
// dqtp_printer at the address in ZP_DQTP_PRINTER): the library is loaded and its exports bound by name, as the agent
// does.
#include <windows.h>
#include <winsock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"
#include "contracts/portable/dqtp_api.h"
#include "dqtpapi/portable/dqtp_coder.h"
#include "sim/dqtp/sim_control.h"
#include "base/win32/winsock_startup.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace dqtp {
namespace {

// Builds the simulated printer's UDP address. inet_addr yields the address in network byte order,
// so copying its four bytes as they lie in memory puts the first dotted octet first, which is the
// order UdpAddress takes.
DqtpAddress PrinterAddress(uint16_t port) {
  uint32_t ip = inet_addr(SimPrinterAddress());
  uint8_t bytes[4];
  std::memcpy(bytes, &ip, 4);
  return UdpAddress(bytes, port);
}
// The simulated printer's port, also used as the IPX socket number in LifecycleResults.
constexpr uint16_t kPrinterPort = 47545;

// The library's exports, bound by name into function pointers. The pointers stay unset until Open
// runs; every test in both suites shares the one instance, g_lib.
struct Library {
  HMODULE module = nullptr;
  DqtpInitializeFn Initialize;
  DqtpTerminateFn Terminate;
  DqtpBindFn Bind;
  DqtpUnbindFn Unbind;
  DqtpFreeMemoryFn FreeMemory;
  DqtpSetIntervalFn SetInterval;
  DqtpSyncOpFn Get, Set, List, ListAttributes, AppendToList, DeleteFromList, Delete, Echo, Enable,
      ExecuteMethod, ListObjectAttributes;
  DqtpAsyncOpFn GetA;

  // An ASSERT inside this helper only returns from Load, not from Open. A missing export is
  // reported under its own name, and the remaining exports are still bound.
  template <typename Fn>
  void Load(const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(GetProcAddress(module, name));
    ASSERT_NE(*out, nullptr) << name;
  }
  // If the DLL does not load, the assertion returns from Open before any GetProcAddress runs on a
  // null module. Only the exports listed here are bound; the others stay out of reach of the
  // tests.
  void Open() {
    module = LoadLibraryA("dqtpAPI.dll");
    ASSERT_NE(module, nullptr);
    Load("DQTP_Initialize", &Initialize);
    Load("DQTP_Terminate", &Terminate);
    Load("DQTP_Bind", &Bind);
    Load("DQTP_Unbind", &Unbind);
    Load("DQTP_FreeMemory", &FreeMemory);
    Load("DQTP_SetInterval", &SetInterval);
    Load("DQTP_Get", &Get);
    Load("DQTP_Set", &Set);
    Load("DQTP_List", &List);
    Load("DQTP_ListAttributes", &ListAttributes);
    Load("DQTP_AppendToList", &AppendToList);
    Load("DQTP_DeleteFromList", &DeleteFromList);
    Load("DQTP_Delete", &Delete);
    Load("DQTP_Echo", &Echo);
    Load("DQTP_Enable", &Enable);
    Load("DQTP_ExecuteMethod", &ExecuteMethod);
    Load("DQTP_ListObjectAttributes", &ListObjectAttributes);
    Load("DQTP_GetA", &GetA);
  }
};

Library g_lib;

class DqtpAgainstSimulatorBase : public ::testing::Test {
 protected:
  // Runs once per suite, before its first test. Winsock is started for the process before the
  // library is loaded.
  static void SetUpTestSuite() {
    zp::StartWinsockForProcess();
    g_lib.Open();
  }
  // Each test starts from a printer that answers normally, with nothing silent, dropped or
  // delayed. A reply without "true" is taken to mean that no simulator is running. Clearing the
  // log makes LoggedSequences see only this test's requests. Every test then starts with a fresh
  // manager and an end point bound with a 3000 ms timeout and two transmissions.
  void SetUp() override {
    ASSERT_TRUE(SimControl(R"({"cmd": "switch", "silent": false, "drop": 0, "delay_ms": 0})").find("true") !=
                std::string::npos)
        << "the simulated printer at " << SimPrinterAddress() << " does not answer";
    SimControl(R"({"cmd": "clear_log"})");
    ASSERT_EQ(g_lib.Initialize(&manager_), kResultSuccess);
    ASSERT_EQ(Bind(3000, 2), kResultSuccess);
  }
  // No Unbind here: a test that terminates the manager itself and does not start a new one sets
  // manager_ to 0, so it is skipped.
  void TearDown() override {
    if (manager_) g_lib.Terminate(manager_);
  }
  // Virtual so that SetUp binds over the fixture's own transport. The 1284 fixture replaces it.
  // Each call overwrites ep_ with the new end point.
  virtual uint16_t Bind(uint32_t timeout, uint32_t count) {
    DqtpAddress remote = PrinterAddress(kPrinterPort);
    DqtpBindTiming timing{timeout, count};
    return g_lib.Bind(manager_, &remote, nullptr, &timing, &ep_);
  }
  // Reads attribute 126 of object 601, which the tests treat as the printer status. Octet 0 is the
  // online flag and octets 1 to 4 the big-endian status code.
  uint16_t GetStatus(DqtpAttributeReply* reply) {
    DqtpAttributeRequest get{601, 126};
    return g_lib.Get(ep_, &target_, &get, reply);
  }
  // Scans the simulator's JSON log text for each "sequence" key, which with its colon and space is
  // 12 characters, and takes the text up to the next comma. For example, "sequence": 5, gives "5".
  // This relies on a comma following every sequence value.
  std::vector<std::string> LoggedSequences() {
    std::string log = SimControl(R"({"cmd": "log"})");
    std::vector<std::string> out;
    for (size_t at = log.find("\"sequence\": "); at != std::string::npos; at = log.find("\"sequence\": ", at + 1))
      out.push_back(log.substr(at + 12, log.find(',', at) - at - 12));
    return out;
  }

  // The manager thread id from Initialize. Bind and Terminate compare it with the running
  // manager's id, so manager_ + 1 is always a wrong manager.
  uint32_t manager_ = 0;
  DqtpEndPointHandle ep_ = nullptr;
  // The two target words, which PostRequest copies into the request header through
  // MakeRequestHeader.
  DqtpTarget target_{0, 0};
};

// A suite of its own for the UDP tests. The 1284 suite derives from the base, so it gets its own
// SetUpTestSuite.
class DqtpAgainstSimulator : public DqtpAgainstSimulatorBase {};

TEST_F(DqtpAgainstSimulator, LifecycleResults) {
  uint32_t second = 0;
  // A manager is already running, and DQTP_Initialize answers that case with kResultNotRunning.
  EXPECT_EQ(g_lib.Initialize(&second), kResultNotRunning);
  DqtpAddress remote = PrinterAddress(kPrinterPort);
  DqtpBindTiming timing{3000, 2};
  DqtpEndPointHandle other;
  // Refused in CallManager without posting, because the id is not the running manager's thread id.
  EXPECT_EQ(g_lib.Bind(manager_ + 1, &remote, nullptr, &timing, &other), kResultWrongManager);
  DqtpAddress ipx_local{kAddressIpx, 0, {}};
  // DQTP_Bind rejects a local address whose type differs from the remote's before the manager is
  // asked.
  EXPECT_EQ(g_lib.Bind(manager_, &remote, &ipx_local, &timing, &other), kResultBadArgument);
  // IPX does not exist here: the open fails cleanly.
  DqtpAddress ipx{kAddressIpx, 0, {}};
  SetIpxSocket(&ipx, kPrinterPort);
  EXPECT_EQ(g_lib.Bind(manager_, &ipx, nullptr, &timing, &other), kResultNoResources);
  DqtpAttributeReply reply{};
  ASSERT_EQ(GetStatus(&reply), kResultSuccess);
  // Reply blocks go back through the library's FreeMemory, so they are freed by the same runtime
  // that allocated them.
  g_lib.FreeMemory(reply.block.pointer);
  EXPECT_EQ(g_lib.Terminate(manager_ + 1), kResultWrongManager);
  ASSERT_EQ(g_lib.Terminate(manager_), kResultSuccess);
  // After Terminate, CallManager finds no running manager and answers at once.
  EXPECT_EQ(GetStatus(&reply), kResultNotRunning);
  // SetInterval also goes through CallManager, so it needs a running manager.
  EXPECT_EQ(g_lib.SetInterval(100), kResultNotRunning);
  EXPECT_EQ(g_lib.Terminate(manager_), kResultNotRunning);
  // A new manager starts its sequence numbers again from 1.
  SimControl(R"({"cmd": "clear_log"})");
  ASSERT_EQ(g_lib.Initialize(&manager_), kResultSuccess);
  ASSERT_EQ(Bind(3000, 2), kResultSuccess);
  ASSERT_EQ(GetStatus(&reply), kResultSuccess);
  g_lib.FreeMemory(reply.block.pointer);
  // After the restart only the one Get is logged, and it carries sequence number 1.
  EXPECT_EQ(LoggedSequences(), std::vector<std::string>{"1"});
}

TEST_F(DqtpAgainstSimulator, SynchronousReadsAndWrites) {
  // Sets the status that GetStatus reads back: code 10023, online flag 1.
  SimControl(R"({"cmd": "status", "code": 10023, "online": 1})");
  DqtpAttributeReply status{};
  ASSERT_EQ(GetStatus(&status), kResultSuccess);
  auto* value = static_cast<DqtpByteByteOctets*>(status.value);
  // At least six octets, which covers the flag and the four code octets read below.
  ASSERT_GE(value->octets.length, 6);
  EXPECT_EQ(value->octets.bytes[0], 1);
  EXPECT_EQ(zp::LoadBe32(value->octets.bytes + 1), 10023u);
  g_lib.FreeMemory(status.block.pointer);

  uint16_t ids[] = {124, 118};
  // Asks for attributes 124 and 118 of object 601. The checks below expect the entries in the
  // order of ids, so entries[0] is 124, the product name.
  DqtpListAttributesRequest names{0, 0, 1, 601, 2, ids};
  DqtpAttributeListReply list{};
  ASSERT_EQ(g_lib.ListAttributes(ep_, &target_, &names, &list), kResultSuccess);
  ASSERT_EQ(list.count, 2);
  auto* product = static_cast<DqtpOctets*>(list.entries[0].value);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(product->bytes), product->length), "ZP-SIM 1000");
  g_lib.FreeMemory(list.block.pointer);

  const char* where = "Floor 2";
  // The octet string's length is a uint8_t, so the text must stay within 255 bytes.
  DqtpOctets location{static_cast<uint8_t>(strlen(where)), reinterpret_cast<uint8_t*>(const_cast<char*>(where))};
  DqtpAttributeValue set{601, 122, &location};
  DqtpAttributeReply set_reply{};
  ASSERT_EQ(g_lib.Set(ep_, &target_, &set, &set_reply), kResultSuccess);
  g_lib.FreeMemory(set_reply.block.pointer);
  DqtpAttributeRequest get{601, 122};
  DqtpAttributeReply got{};
  ASSERT_EQ(g_lib.Get(ep_, &target_, &get, &got), kResultSuccess);
  auto* text = static_cast<DqtpOctets*>(got.value);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text->bytes), text->length), where);
  g_lib.FreeMemory(got.block.pointer);

  // An unknown attribute: the printer's status 4 passes through, nothing decoded.
  DqtpAttributeRequest unknown{601, 125};
  DqtpAttributeReply none{};
  // Sync cleared block.pointer before sending, so a null pointer here shows that no memory block
  // was allocated.
  EXPECT_EQ(g_lib.Get(ep_, &target_, &unknown, &none), 4);
  EXPECT_EQ(none.block.pointer, nullptr);

  // Delete is refused without sending.
  SimControl(R"({"cmd": "clear_log"})");
  uint32_t object = 601;
  DqtpWordReply word{};
  EXPECT_EQ(g_lib.Delete(ep_, &target_, &object, &word), kResultNoResources);
  EXPECT_TRUE(LoggedSequences().empty()) << "the refused delete reached the printer";
}

// The event is manual-reset, so it stays signalled after the callback. That lets a later
// zero-timeout wait still see a completion that has already happened.
struct AsyncResult {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uint16_t result = 0;
  DWORD thread = 0;
  uint32_t code = 0;
  ~AsyncResult() { CloseHandle(done); }
};

// Runs on the library's callback thread. The code is decoded only on success, because a failed
// request may bring no record. SetEvent comes last so the waiter reads every field after it is
// set.
void DQTP_STDCALL StatusCallback(uintptr_t user, uint16_t result, void* reply) {
  auto* r = reinterpret_cast<AsyncResult*>(user);
  r->result = result;
  r->thread = GetCurrentThreadId();
  if (reply && result == kResultSuccess) {
    auto* value = static_cast<DqtpByteByteOctets*>(static_cast<DqtpAttributeReply*>(reply)->value);
    r->code = zp::LoadBe32(value->octets.bytes + 1);
  }
  SetEvent(r->done);
}

struct SelfWait {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DqtpEndPointHandle ep;
  uint32_t manager;
  uint16_t unbind = 0, terminate = 0;
  ~SelfWait() { CloseHandle(done); }
};

// Unbind and Terminate wait for callback threads to end, so a callback cannot call them.
void DQTP_STDCALL StopFromCallback(uintptr_t user, uint16_t, void*) {
  // The callback records both results for the test thread. Both calls are refused on a callback
  // thread.
  auto* w = reinterpret_cast<SelfWait*>(user);
  w->unbind = g_lib.Unbind(w->ep);
  w->terminate = g_lib.Terminate(w->manager);
  SetEvent(w->done);
}

TEST_F(DqtpAgainstSimulator, AsynchronousGetCompletesOnCallbackThread) {
  SelfWait self;
  self.ep = ep_;
  self.manager = manager_;
  DqtpAttributeRequest status{601, 126};
  // StopFromCallback tries to stop the library from inside its own callback.
  ASSERT_EQ(g_lib.GetA(ep_, &target_, &status, StopFromCallback, reinterpret_cast<uintptr_t>(&self)), kResultSuccess);
  ASSERT_EQ(WaitForSingleObject(self.done, zp::test::kHungMs), WAIT_OBJECT_0);
  // The refusals leave ep_ and the manager alive, so the rest of the test can use them.
  EXPECT_EQ(self.unbind, kResultTimeout);
  EXPECT_EQ(self.terminate, kResultTimeout);

  SimControl(R"({"cmd": "status", "code": 10001, "online": 1})");
  AsyncResult r;
  DqtpAttributeRequest get{601, 126};
  ASSERT_EQ(g_lib.GetA(ep_, &target_, &get, StatusCallback, reinterpret_cast<uintptr_t>(&r)), kResultSuccess);
  ASSERT_EQ(WaitForSingleObject(r.done, zp::test::kHungMs), WAIT_OBJECT_0);
  EXPECT_EQ(r.result, kResultSuccess);
  EXPECT_EQ(r.code, 10001u);
  EXPECT_NE(r.thread, GetCurrentThreadId());
  // manager_ is the manager thread's id, so this shows the callback ran on neither the test thread
  // nor the manager thread.
  EXPECT_NE(r.thread, manager_);
  // Unanswered: the callback gets 20 and no record.
  SimControl(R"({"cmd": "switch", "silent": true})");
  // Rebinding with a 400 ms timeout and a single transmission keeps the wait for the unanswered
  // request short.
  ASSERT_EQ(Bind(400, 1), kResultSuccess);
  AsyncResult late;
  ASSERT_EQ(g_lib.GetA(ep_, &target_, &get, StatusCallback, reinterpret_cast<uintptr_t>(&late)), kResultSuccess);
  ASSERT_EQ(WaitForSingleObject(late.done, zp::test::kHungMs), WAIT_OBJECT_0);
  EXPECT_EQ(late.result, kResultTimeout);
}

// Misbehaving printer: each case spoils the first answer; the second transmission is
// answered properly, so the call succeeds and the printer saw two sequence numbers.
TEST_F(DqtpAgainstSimulator, SpoiledFirstAnswersCostOneResend) {
  const char* switches[] = {
      R"({"cmd": "switch", "drop": 1})",
      R"({"cmd": "switch", "old_sequence": 1})",
      R"({"cmd": "switch", "other_address": 1})",
      R"({"cmd": "switch", "wrong_op": 1})",
  };
  // 600 ms and two transmissions: each spoiled answer costs at most one 600 ms wait before the
  // resend.
  ASSERT_EQ(Bind(600, 2), kResultSuccess);
  for (const char* s : switches) {
    SimControl(R"({"cmd": "clear_log"})");
    SimControl(s);
    DqtpAttributeReply reply{};
    EXPECT_EQ(GetStatus(&reply), kResultSuccess) << s;
    g_lib.FreeMemory(reply.block.pointer);
    std::vector<std::string> seqs = LoggedSequences();
    ASSERT_EQ(seqs.size(), 2u) << s;
    // The resend carries a new sequence number, not the first one again.
    EXPECT_NE(seqs[0], seqs[1]);
  }
  // Garbage, an empty datagram and a duplicate around the answer do not disturb it.
  SimControl(R"({"cmd": "switch", "garbage": 1, "empty_datagram": 1, "duplicate": 1})");
  // Run twice, so that a duplicate left over from the first answer can be seen to spoil the second
  // call if it does.
  for (int i = 0; i < 2; ++i) {
    SimControl(R"({"cmd": "clear_log"})");
    DqtpAttributeReply reply{};
    EXPECT_EQ(GetStatus(&reply), kResultSuccess);
    g_lib.FreeMemory(reply.block.pointer);
    EXPECT_EQ(LoggedSequences().size(), 1u);
  }
  // A printer that stays silent: 20 after the last transmission.
  SimControl(R"({"cmd": "switch", "silent": true})");
  DqtpAttributeReply reply{};
  // The silent printer lets both transmissions of this binding go unanswered.
  EXPECT_EQ(GetStatus(&reply), kResultTimeout);
}

// Event callbacks run on their own threads, so the list is guarded by the lock. WaitFor polls the
// list and does not use the signal.
struct EventLog {
  CRITICAL_SECTION lock;
  HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::vector<std::pair<uint16_t, uint32_t>> events;  // id, first body word
  EventLog() { InitializeCriticalSection(&lock); }
  ~EventLog() {
    DeleteCriticalSection(&lock);
    CloseHandle(signal);
  }
  // Waits for an event with id; a failure lists the ids of the events that came.
  ::testing::AssertionResult WaitFor(uint16_t id) {
    // The predicate is polled under the lock. A failure message lists every event id taken so far.
    return zp::test::WaitUntil([&] {
      EnterCriticalSection(&lock);
      bool seen = false;
      std::string ids;
      for (auto& e : events) {
        seen = seen || e.first == id;
        ids += " " + std::to_string(e.first);
      }
      LeaveCriticalSection(&lock);
      return zp::test::Seen(seen) << "no event " << id << "; events:" << ids;
    });
  }
  size_t Count() {
    EnterCriticalSection(&lock);
    const size_t count = events.size();
    LeaveCriticalSection(&lock);
    return count;
  }
};

// Ignores failed or empty deliveries. The first body word is copied with memcpy, so no alignment
// or aliasing is assumed for the body.
void DQTP_STDCALL OnEvents(uintptr_t context, uint16_t result, void* reply) {
  auto* log = reinterpret_cast<EventLog*>(context);
  if (result != kResultSuccess || !reply) return;
  auto* report = static_cast<DqtpEventReport*>(reply);
  EnterCriticalSection(&log->lock);
  for (uint8_t i = 0; i < report->count; ++i) {
    uint32_t word;
    std::memcpy(&word, report->entries[i].body, 4);
    log->events.push_back({report->entries[i].event, word});
  }
  LeaveCriticalSection(&log->lock);
  SetEvent(log->signal);
}

TEST_F(DqtpAgainstSimulator, EventRegistrationReceivesStatusAndJobEvents) {
  EventLog log;
  uint16_t ids[] = {3, 2, 8, 11};
  // Registers for event ids 3, 2, 8 and 11, with the local receiver carrying OnEvents and &log as
  // its context.
  DqtpRegistrationEntry entry{4, ids, 7, LocalReceiverAddress(OnEvents, reinterpret_cast<uintptr_t>(&log)),
                              0xFFFFFFFF};
  // Appends the entry to attribute 2 of object 601, the registration list that the List below
  // reads back.
  DqtpListChange append{3, 601, 2, 0, &entry};
  DqtpListChangeReply change{};
  ASSERT_EQ(g_lib.AppendToList(ep_, &target_, &append, &change), kResultSuccess);
  // The printer holds our UDP address (type 2, 6 bytes, loopback).
  std::string registrations = SimControl(R"({"cmd": "registrations"})");
  EXPECT_NE(registrations.find("00000007000900020" "67f000001"), std::string::npos) << registrations;
  // A List of attribute 2 shows the entry as our local receiver again.
  DqtpListRequest list{0, 512, 1, 601, 2, 0};
  DqtpListReply listed{};
  ASSERT_EQ(g_lib.List(ep_, &target_, &list, &listed), kResultSuccess);
  ASSERT_EQ(listed.count, 1);
  auto* mine = static_cast<DqtpRegistrationEntry*>(listed.values[0]);
  // The printer holds a UDP address, yet the decoded entry comes back as the local receiver.
  EXPECT_EQ(mine->address.type, kAddressLocalReceiver);
  EXPECT_EQ(ReceiverContext(mine->address), reinterpret_cast<uintptr_t>(&log));
  g_lib.FreeMemory(listed.block.pointer);

  SimControl(R"({"cmd": "status", "code": 40010, "online": 0})");
  EXPECT_TRUE(log.WaitFor(3));
  std::string added = SimControl(R"({"cmd": "add_job", "name": "report", "state": 4})");
  EXPECT_TRUE(log.WaitFor(2));
  size_t at = added.find("\"job\": ");
  ASSERT_NE(at, std::string::npos);
  // Takes the job number from the add_job reply up to the closing brace, so it relies on "job"
  // being that reply's last field.
  SimControl(std::string(R"({"cmd": "remove_job", "job": )") + added.substr(at + 7, added.find('}', at) - at - 7) + "}");
  EXPECT_TRUE(log.WaitFor(11));
  // A report with an id the coder does not know is dropped whole: the printer's next report
  // (its status, one event), which comes after it, is the only one taken.
  const size_t before = log.Count();
  SimControl(R"({"cmd": "event", "ids": [3, 8]})");
  SimControl(R"({"cmd": "status", "code": 40010, "online": 0})");
  EXPECT_TRUE(zp::test::WaitUntil([&] {
    const size_t count = log.Count();
    return zp::test::Seen(count > before) << count << " events, " << before << " before";
  }));
  // Exactly one more event, the status event; nothing from the dropped report.
  EXPECT_EQ(log.Count(), before + 1);

  // Deregistration: the entry leaves the printer; an unknown one is refused unsent.
  DqtpListRemoval removal{3, 601, 2, &entry};
  ASSERT_EQ(g_lib.DeleteFromList(ep_, &target_, &removal, &change), kResultSuccess);
  EXPECT_EQ(SimControl(R"({"cmd": "registrations"})").find("0007"), std::string::npos);
  EXPECT_EQ(g_lib.DeleteFromList(ep_, &target_, &removal, &change), kResultBadArgument);
}

struct InFlight {
  DqtpEndPointHandle ep;
  uint16_t result;
};

// Runs one status Get on its own thread, with its own target and reply, so the test can terminate
// while the call waits.
DWORD WINAPI GetInFlight(LPVOID p) {
  auto* call = static_cast<InFlight*>(p);
  DqtpTarget target{0, 0};
  DqtpAttributeRequest get{601, 126};
  DqtpAttributeReply reply{};
  call->result = g_lib.Get(call->ep, &target, &get, &reply);
  return 0;
}

// Five Gets of attribute 124. result keeps the last failure seen, or kResultSuccess if all five
// succeed.
DWORD WINAPI FiveGets(LPVOID p) {
  auto* call = static_cast<InFlight*>(p);
  DqtpTarget target{0, 0};
  DqtpAttributeRequest get{601, 124};
  call->result = kResultSuccess;
  for (int i = 0; i < 5; ++i) {
    DqtpAttributeReply reply{};
    uint16_t r = g_lib.Get(call->ep, &target, &get, &reply);
    if (r != kResultSuccess) call->result = r;
    // std::free on a null pointer does nothing, so a failed Get's untouched block can be freed
    // too.
    g_lib.FreeMemory(reply.block.pointer);
  }
  return 0;
}

// The manager releases the API semaphore once it has posted a send, not when the reply comes. Four
// threads' synchronous calls can therefore wait in the engine at the same time.
TEST_F(DqtpAgainstSimulator, CallersOnManyThreads) {
  InFlight calls[4];
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) {
    calls[i] = {ep_, 0};
    threads[i] = CreateThread(nullptr, 0, FiveGets, &calls[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  // With bWaitAll TRUE, WAIT_OBJECT_0 means all four threads have ended.
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, zp::test::kHungMs), WAIT_OBJECT_0);
  for (int i = 0; i < 4; ++i) {
    CloseHandle(threads[i]);
    EXPECT_EQ(calls[i].result, kResultSuccess) << i;
  }
}

TEST_F(DqtpAgainstSimulator, UnbindReleasesAndStopsOnTheFly) {
  // The manager accepts any interval and answers success. Zero leaves the interval unchanged.
  EXPECT_EQ(g_lib.SetInterval(200), kResultSuccess);
  EXPECT_EQ(g_lib.Unbind(ep_), kResultSuccess);
  DqtpAttributeReply reply{};
  EXPECT_EQ(GetStatus(&reply), kResultNoEndPoint);
  // The end point no longer exists, and a second Unbind is answered with kResultWrongManager.
  EXPECT_EQ(g_lib.Unbind(ep_), kResultWrongManager);
  // Terminate with an asynchronous request outstanding: its callback still comes once.
  ASSERT_EQ(Bind(3000, 2), kResultSuccess);
  SimControl(R"({"cmd": "switch", "silent": true})");
  AsyncResult r;
  DqtpAttributeRequest get{601, 126};
  ASSERT_EQ(g_lib.GetA(ep_, &target_, &get, StatusCallback, reinterpret_cast<uintptr_t>(&r)), kResultSuccess);
  // Terminate waits for the manager thread. Unless stopped by force, that thread keeps closing
  // until every callback thread has ended. The callback has therefore already run by the time
  // Terminate returns.
  ASSERT_EQ(g_lib.Terminate(manager_), kResultSuccess);
  // manager_ is set to 0 so TearDown does not terminate again.
  manager_ = 0;
  EXPECT_EQ(WaitForSingleObject(r.done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(r.result, kResultTimeout);
  // Terminate with a synchronous call in flight: the call ends with 20.
  ASSERT_EQ(g_lib.Initialize(&manager_), kResultSuccess);
  ASSERT_EQ(Bind(3000, 2), kResultSuccess);
  SimControl(R"({"cmd": "clear_log"})");
  InFlight call{ep_, 0};
  HANDLE thread = CreateThread(nullptr, 0, GetInFlight, &call, 0, nullptr);
  // Terminate once the request has reached the (silent) printer.
  zp::test::WaitUntil([&] { return !LoggedSequences().empty(); }, zp::test::kHungMs, 100);
  ASSERT_EQ(g_lib.Terminate(manager_), kResultSuccess);
  manager_ = 0;
  EXPECT_EQ(WaitForSingleObject(thread, zp::test::kHungMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(call.result, kResultTimeout);
}

}  // namespace
}  // namespace dqtp

namespace dqtp {
namespace {

// The same library over IEEE 1284.4: the stand-in QNQBTNT.DLL beside it carries the socket
// over TCP to the simulated printer, named for port LPT1 in the registry.
class Dqtp1284AgainstSimulator : public DqtpAgainstSimulatorBase {
 protected:
  // Writes the simulator's address as the LPT1 value under the key that the test says names the
  // port. The length passed includes the terminating zero, as REG_SZ data needs.
  static void SetUpTestSuite() {
    DqtpAgainstSimulatorBase::SetUpTestSuite();
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Platform\\Qbt", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char* value = SimPrinterAddress();
    RegSetValueExA(key, "LPT1", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), lstrlenA(value) + 1);
    RegCloseKey(key);
  }
  // port_ is both remote and local. DQTP_Bind writes the completed local address back into it,
  // which is how the test below reads the socket id.
  uint16_t Bind(uint32_t timeout, uint32_t count) override {
    port_ = DqtpAddress{kAddress1284, 0, {0x11}};
    DqtpBindTiming timing{timeout, count};
    return g_lib.Bind(manager_, &port_, &port_, &timing, &ep_);
  }
  DqtpAddress port_{};
};

TEST_F(Dqtp1284AgainstSimulator, BindReadsEventsAndSplitReplies) {
  // An empty port name means LPT1; the stand-in's socket id comes back in the address.
  EXPECT_STREQ(PortName(port_), "LPT1");
  EXPECT_GE(PortSocketId(port_), 0x40);
  SimControl(R"({"cmd": "status", "code": 10001, "online": 1})");
  DqtpAttributeReply reply{};
  ASSERT_EQ(GetStatus(&reply), kResultSuccess);
  g_lib.FreeMemory(reply.block.pointer);
  // Replies split across reads are framed from the stream.
  SimControl(R"({"cmd": "switch", "split": true, "garbage": 1})");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(GetStatus(&reply), kResultSuccess);
    g_lib.FreeMemory(reply.block.pointer);
  }
  SimControl(R"({"cmd": "switch", "split": false})");
  EventLog log;
  uint16_t ids[] = {3};
  DqtpRegistrationEntry entry{1, ids, 7, LocalReceiverAddress(OnEvents, reinterpret_cast<uintptr_t>(&log)), 0};
  DqtpListChange append{3, 601, 2, 0, &entry};
  DqtpListChangeReply change{};
  ASSERT_EQ(g_lib.AppendToList(ep_, &target_, &append, &change), kResultSuccess);
  SimControl(R"({"cmd": "status", "code": 40010, "online": 1})");
  EXPECT_TRUE(log.WaitFor(3));
}

TEST_F(Dqtp1284AgainstSimulator, ClosedConnectionAndUnknownPort) {
  // A fresh manager, bound with a 500 ms timeout and one transmission, keeps the failing calls
  // short.
  ASSERT_EQ(g_lib.Terminate(manager_), kResultSuccess);
  ASSERT_EQ(g_lib.Initialize(&manager_), kResultSuccess);
  ASSERT_EQ(Bind(500, 1), kResultSuccess);
  SimControl(R"({"cmd": "drop_streams"})");
  DqtpAttributeReply reply{};
  EXPECT_EQ(GetStatus(&reply), kResultDisconnected);
  // The second Get is answered the same way, so the end point stays disconnected after the stream
  // is dropped.
  EXPECT_EQ(GetStatus(&reply), kResultDisconnected);
  DqtpAddress unknown{kAddress1284, 0, {0x11}};
  // Puts the port name, with its terminating zero, after the first data byte.
  std::memcpy(unknown.data + 1, "LPT9", 5);
  DqtpBindTiming timing{500, 1};
  DqtpEndPointHandle other;
  // No registry value names LPT9, and the bind is refused.
  EXPECT_EQ(g_lib.Bind(manager_, &unknown, &unknown, &timing, &other), kResultNoResources);
}

}  // namespace
}  // namespace dqtp
