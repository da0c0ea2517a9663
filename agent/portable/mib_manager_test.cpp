/*
 * Tests QNMibManager against FakeMibLibrary, which logs the entry points called as text lines and
 * keeps the trap and job callbacks the manager registered so a test can fire them. The fixture
 * starts the manager on one UDP record and takes the calls Start made, so each fixture test begins
 * with an empty log. Receivers append to the global g_received, which the fixture clears. The
 * thread test swaps the fake for a second thread that runs entry points and delivers traps, to
 * check that registration and delivery cannot deadlock.
 */
#include "agent/portable/mib_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "agent/tests/mib_test_fakes.h"

namespace zp {
namespace {

using testing::FakeMibLibrary;
using testing::MibAddress;
using Lines = std::vector<std::string>;

// Receivers log what reaches them: "trap <context>" or "job <context>".
Lines g_received;
void TrapReceived(const DeviceAddressPair*, int32_t, uint16_t, MibObjectHandle, int32_t,
                  int32_t, uint32_t, uint16_t, MibRowEntry*, uintptr_t context) {
  g_received.push_back("trap " + std::to_string(context));
}
void JobReceived(const DeviceAddressPair*, uint16_t, uint32_t, MibVarEntry*, uintptr_t context) {
  g_received.push_back("job " + std::to_string(context));
}

class MibManagerTest : public ::testing::Test {
 protected:
  // The setting is read through this lambda at each Tick, so tests change trap_setting and then
  // call Tick. manager is declared after library, so it is destroyed first and its Shutdown
  // reaches a fake that still exists.
  MibManagerTest() : manager([this] { return trap_setting; }) {
    g_received.clear();
    MibProtoState records[2];
    const uint16_t n = BuildMibProtocols(kRpcProtocolTcp, records);
    EXPECT_EQ(manager.Start(library.Table(), n, records), 0);
    EXPECT_EQ(library.TakeCalls(), (Lines{"init 2", "timeout 500 1"}));
  }
  void Trap(const DeviceAddressPair& from) {
    // Fires the trap callback the manager gave the fake, with the context it gave, as the
    // library's thread would.
    library.trap_callback(&from, 0, 0, 0, 6, 1, 0, 0, nullptr, library.trap_context);
  }
  void Job(const DeviceAddressPair& from) {
    library.job_callback(&from, 0, 1, nullptr, library.job_context);
  }
  uint32_t trap_setting = 1;
  FakeMibLibrary library;
  QNMibManager manager;
};

TEST(MibManagerStart, ProtocolRecordsFromTheAllowedRpcProtocols) {
  struct Case {
    uint32_t bits;
    std::vector<uint16_t> types;
  } cases[] = {{0, {}},
               {kRpcProtocolNetBios, {}},
               {kRpcProtocolTcp, {kProtoUdp}},
               {kRpcProtocolSpx, {kProtoIpx}},
               {kRpcProtocolTcp | kRpcProtocolSpx | kRpcProtocolNetBios, {kProtoUdp, kProtoIpx}}};
  for (const Case& c : cases) {
    MibProtoState records[2] = {};
    const uint16_t n = BuildMibProtocols(c.bits, records);
    std::vector<uint16_t> types;
    // Only the first n records are read, so the expected list also checks the order: UDP before
    // IPX.
    for (uint16_t i = 0; i < n; ++i) types.push_back(records[i].addrType);
    EXPECT_EQ(types, c.types) << c.bits;
  }
}

TEST(MibManagerStart, WithoutLibraryEveryCallAnswersTheStoredError) {
  FakeMibLibrary library;
  QNMibManager manager([] { return 1u; });
  manager.Fail(kMibNoTransport);
  const DeviceAddressPair a = MibAddress(2);
  uint32_t session = 0;
  uint16_t index = 0;
  MibTimeout timeout{500, 1};
  MibObjectHandle h = 1;
  const int32_t answers[] = {
      manager.RegisterTrapReceiver(&a, &TrapReceived, 1),
      manager.UnregisterTrapReceiver(&a, &TrapReceived, 1),
      manager.OpenJobReceiver(&a, &JobReceived, 1),
      manager.CloseJobReceiver(&a, &JobReceived, 1),
      manager.Open(0, 64, &a, &session),
      manager.Close(1),
      manager.Get(1, 2, 1, &h, nullptr, 0),
      manager.Set(1, 2, 0, nullptr, nullptr, 0),
      manager.GetByOid(1, 2, 0, nullptr, nullptr, 0),
      manager.Walk(1, 2, h, nullptr, 0),
      manager.SetByOid(1, 2, 0, nullptr, nullptr, 0),
      manager.AddCommunity("x", &index),
      manager.SetTimeout(&timeout)};
  // Every registration call and every forwarder answers the stored error unchanged.
  for (int32_t r : answers) EXPECT_EQ(r, kMibNoTransport);
  manager.Tick();
  // Tick without a library calls no entry point, even with traps on.
  EXPECT_TRUE(library.calls.empty());

  // A failing initialisation leaves the manager without a library.
  library.initialize_result = -5;
  MibProtoState records[1] = {{kProtoUdp, 0, 0}};
  EXPECT_EQ(manager.Start(library.Table(), 1, records), -5);
  EXPECT_FALSE(manager.Loaded());
}

TEST_F(MibManagerTest, TrapListenerFollowsReceiversAndTheTrapSetting) {
  const DeviceAddressPair a = MibAddress(2);
  // With the setting 0 at the tick, registration records the receiver but starts no listener.
  trap_setting = 0;
  manager.Tick();
  EXPECT_EQ(manager.RegisterTrapReceiver(&a, &TrapReceived, 1), 0);
  EXPECT_TRUE(library.TakeCalls().empty());  // switched off: no listener
  trap_setting = 1;
  manager.Tick();
  EXPECT_EQ(library.TakeCalls(), Lines{"register-trap"});
  manager.Tick();
  EXPECT_TRUE(library.TakeCalls().empty());
  trap_setting = 0;
  manager.Tick();
  EXPECT_EQ(library.TakeCalls(), Lines{"unregister-trap"});
  trap_setting = 1;
  manager.Tick();
  // Unregistering the last receiver stops the listener at once, without waiting for a tick.
  EXPECT_EQ(manager.UnregisterTrapReceiver(&a, &TrapReceived, 1), 0);
  EXPECT_EQ(library.TakeCalls(), (Lines{"register-trap", "unregister-trap"}));
  manager.Tick();  // no receivers: no listener
  EXPECT_TRUE(library.TakeCalls().empty());
}

TEST_F(MibManagerTest, FailedListenerStartKeepsTheReceiverAndIsRetriedAtTheTick) {
  const DeviceAddressPair a = MibAddress(2);
  // Both listener starts fail, yet both registrations return 0 and the receivers stay recorded.
  library.register_trap_result = -1;
  library.open_job_result = -1;
  EXPECT_EQ(manager.RegisterTrapReceiver(&a, &TrapReceived, 1), 0);
  EXPECT_EQ(manager.OpenJobReceiver(&a, &JobReceived, 1), 0);
  EXPECT_FALSE(manager.TrapListenerOn());
  EXPECT_FALSE(manager.JobListenerOn());
  library.register_trap_result = 0;
  library.open_job_result = 0;
  library.TakeCalls();
  manager.Tick();
  EXPECT_EQ(library.TakeCalls(), (Lines{"register-trap", "open-job"}));
  EXPECT_TRUE(manager.TrapListenerOn());
  EXPECT_TRUE(manager.JobListenerOn());
  Trap(a);
  Job(a);
  EXPECT_EQ(g_received, (Lines{"trap 1", "job 1"}));
  // Once the receivers are gone, a delivery reaches nobody and the listeners stop.
  manager.UnregisterTrapReceiver(&a, &TrapReceived, 1);
  manager.CloseJobReceiver(&a, &JobReceived, 1);
  EXPECT_EQ(library.TakeCalls(), (Lines{"unregister-trap", "close-job"}));
  g_received.clear();
  // The fake still holds the callbacks, so firing them delivers to empty lists.
  Trap(a);
  Job(a);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(MibManagerTest, ReceiverEqualityAndSenderMatching) {
  const DeviceAddressPair device = MibAddress(2);
  manager.RegisterTrapReceiver(&device, &TrapReceived, 1);
  manager.RegisterTrapReceiver(&device, &TrapReceived, 1);  // the same: stays one
  manager.RegisterTrapReceiver(&device, &TrapReceived, 2);  // another context: another
  manager.RegisterTrapReceiver(nullptr, &TrapReceived, 3);  // any sender
  manager.OpenJobReceiver(&device, &JobReceived, 1);
  manager.OpenJobReceiver(&device, &JobReceived, 1);
  manager.OpenJobReceiver(nullptr, &JobReceived, 3);
  // Duplicates and further receivers start nothing more: one register and one open in all.
  EXPECT_EQ(library.TakeCalls(), (Lines{"register-trap", "open-job"}));

  Trap(MibAddress(2, 5000));  // the same IPv4 address from another port
  EXPECT_EQ(g_received, (Lines{"trap 1", "trap 2", "trap 3"}));
  g_received.clear();
  Trap(MibAddress(9));  // another address: only the any-sender receiver
  Job(MibAddress(9));
  EXPECT_EQ(g_received, (Lines{"trap 3", "job 3"}));
  g_received.clear();
  Job(MibAddress(2, 4567));
  // Port 4567 still matches device 2, and the any-sender receiver 3 gets every job.
  EXPECT_EQ(g_received, (Lines{"job 1", "job 3"}));

  // The job listener closes with the last job receiver, not before.
  manager.CloseJobReceiver(&device, &JobReceived, 1);
  // Closing context 1 leaves the any-sender receiver, so the library is not closed.
  EXPECT_TRUE(library.TakeCalls().empty());
  manager.CloseJobReceiver(nullptr, &JobReceived, 3);
  EXPECT_EQ(library.TakeCalls(), Lines{"close-job"});
}

// The library runs its entry points on its own thread, as SendMessage does, and delivers
// traps there between them. Registration must never wait for that thread while holding
// what a delivery needs.
TEST(MibManagerThreads, RegistrationAndDeliveryOnTheLibraryThreadDoNotDeadlock) {
  // Statics, because the Entry functions are plain function pointers that cannot capture.
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::function<int32_t()> task;
  static int32_t task_result;
  static bool task_done;
  static std::atomic<bool> stop{false};
  static MibTrapCallback trap_callback;
  static uintptr_t trap_context;
  static std::atomic<int> delivered{0};
  // The state a previous run of the test left behind.
  task = nullptr;
  task_done = false;
  stop = false;
  trap_callback = nullptr;
  delivered = 0;
  // Hands a task to the library thread and blocks until it is done, so the caller cannot go on
  // while that thread is busy delivering.
  auto run_on_library_thread = [](std::function<int32_t()> f) {
    std::unique_lock<std::mutex> hold(mutex);
    task = std::move(f);
    task_done = false;
    changed.notify_all();
    changed.wait(hold, [] { return task_done; });
    return task_result;
  };
  // Entry's static functions reach the lambda through this static pointer, since they cannot
  // capture it.
  static decltype(run_on_library_thread)* run = &run_on_library_thread;
  struct Entry {
    static int32_t ZP_MIB_API Init(uint16_t, MibProtoState*) { return 0; }
    static int32_t ZP_MIB_API Timeout(const MibTimeout*) { return 0; }
    static int32_t ZP_MIB_API Register(MibTrapCallback cb, uintptr_t ctx) {
      return (*run)([=] {
        trap_callback = cb;
        trap_context = ctx;
        return 0;
      });
    }
    static int32_t ZP_MIB_API Unregister() {
      return (*run)([] {
        trap_callback = nullptr;
        return 0;
      });
    }
    static int32_t ZP_MIB_API Terminate() { return 0; }
  };
  std::thread library_thread([] {
    const DeviceAddressPair from = MibAddress(2);
    std::unique_lock<std::mutex> hold(mutex);
    while (!stop) {
      if (task) {
        task_result = task();
        task = nullptr;
        task_done = true;
        changed.notify_all();
      }
      if (trap_callback) {
        MibTrapCallback cb = trap_callback;
        const uintptr_t ctx = trap_context;
        // The mutex is released around the callback so that tasks can be posted. While the
        // callback runs, no task is handled, so a posted Register or Unregister waits until the
        // delivery returns.
        hold.unlock();
        // A delivery on the library's thread, its loop blocked meanwhile.
        cb(&from, 0, 0, 0, 6, 1, 0, 0, nullptr, ctx);
        ++delivered;
        hold.lock();
      } else {
        // With no trap callback, waits briefly for a task or for stop.
        changed.wait_for(hold, std::chrono::milliseconds(1));
      }
    }
  });
  {
    RyMibEntryPoints table{};
    table.RyMibInitialize = &Entry::Init;
    table.RyMibSetTimeout = &Entry::Timeout;
    table.RyMibRegisterTrap = &Entry::Register;
    table.RyMibUnregisterTrap = &Entry::Unregister;
    table.RyMibTerminate = &Entry::Terminate;
    QNMibManager manager([] { return 1u; });
    MibProtoState record{kProtoUdp, 0, 0};
    ASSERT_EQ(manager.Start(table, 1, &record), 0);
    const DeviceAddressPair a = MibAddress(2);
    // Each round unregisters the last receiver, which calls Unregister and waits on the library
    // thread while deliveries run. If the manager held lock_ during that wait, a delivery waiting
    // for lock_ would never let the task run.
    for (int i = 0; i < 300; ++i) {
      manager.RegisterTrapReceiver(&a, &TrapReceived, 7);
      manager.RegisterTrapReceiver(&a, &TrapReceived, 8);
      manager.UnregisterTrapReceiver(&a, &TrapReceived, 7);
      manager.UnregisterTrapReceiver(&a, &TrapReceived, 8);
    }
    // The thread is stopped and joined while the manager is still alive, so no delivery reaches a
    // destroyed manager.
    stop = true;
    changed.notify_all();
    library_thread.join();
  }
  // At least one trap was delivered, so deliveries really did take place during the registrations.
  EXPECT_GT(delivered.load(), 0);
}

}  // namespace
}  // namespace zp
