// QNapi.dll loaded as a client program loads it, against the real agent service on the
// stand-in spooler: the entry-point table, opening a printer through the spooler, its
// information, asynchronous reads and control, a subscription that receives the agent's
// change event, and an agent restart that the library survives without being told.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/portable/byte_io.h"
#include "qnapi/tests/shutdown_in_callback.h"
#include "qnapi/win32/qnapi_exports.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using test::RunProgram;

using test::AgentService;
using test::SetDriverModel;
using test::Spooler;

using test::Seen;
using test::WaitUntil;

// The library as a client loads it: by full path, bound through its entry-point table.
struct Library {
  HMODULE module = LoadLibraryA(test::ProgramPath("QNapi.dll").c_str());
  QNEntryPoints table{};
  decltype(&QN_Shutdown) shutdown = nullptr;
  Library() {
    if (!module) return;
    auto get = reinterpret_cast<decltype(&QN_GetEntryPointsEx)>(
        GetProcAddress(module, "QN_GetEntryPointsEx"));
    shutdown = reinterpret_cast<decltype(&QN_Shutdown)>(GetProcAddress(module, "QN_Shutdown"));
    if (get) get(0x200, sizeof(table), &table);
  }
  ~Library() {
    if (shutdown) shutdown();
    if (module) FreeLibrary(module);
  }
};

TEST(QNapiLibrary, EntryPointTableChecksVersionAndSize) {
  HMODULE module = LoadLibraryA(test::ProgramPath("QNapi.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto get = reinterpret_cast<decltype(&QN_GetEntryPointsEx)>(
      GetProcAddress(module, "QN_GetEntryPointsEx"));
  ASSERT_NE(get, nullptr);
  for (const char* name : {"QN_MibOpenAlert", "QN_MibCloseAlert", "PT_GetSocketFunctions"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  QNEntryPoints table;
  std::memset(&table, 0xEE, sizeof(table));
  // The size and version words are written before the checks.
  EXPECT_EQ(get(0x200, sizeof(table) - 4, &table), -122);
  EXPECT_EQ(table.size, sizeof(QNEntryPoints));
  EXPECT_EQ(table.version, 0x200u);
  std::memset(&table, 0xEE, sizeof(table));
  EXPECT_EQ(get(0x300, sizeof(table), &table), -1150);
  EXPECT_EQ(table.version, 0x200u);
  uint32_t tiny = 0xEEEEEEEE;  // a table too small for its own two words is not touched
  EXPECT_EQ(get(0x200, 4, reinterpret_cast<QNEntryPoints*>(&tiny)), -122);
  EXPECT_EQ(tiny, 0xEEEEEEEEu);
  ASSERT_EQ(get(0x200, sizeof(table), &table), 0);
  EXPECT_EQ(reinterpret_cast<FARPROC>(table.open_printer), GetProcAddress(module, "QN_OpenPrinter"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(table.get_printer), GetProcAddress(module, "QN_GetPrinter"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(table.discover_device),
            GetProcAddress(module, "QN_DiscoverDevice"));
  // Null handles and handles that are not the library's.
  int stranger = 0;
  EXPECT_EQ(table.close_printer(nullptr), -6);
  EXPECT_EQ(table.close_printer(reinterpret_cast<QNHandle>(&stranger)), -6);
  uint8_t info[kPrinterInfoSize];
  EXPECT_EQ(table.get_printer_info(reinterpret_cast<QNHandle>(&stranger), info), -6);
  QNHandle handle = reinterpret_cast<QNHandle>(&stranger);
  EXPECT_LT(table.open_printer("No Such Printer", &handle), 0);
  EXPECT_EQ(handle, nullptr);
  FreeLibrary(module);
}

// A closed handle's value stays refused after a new handle takes its place, also when the
// heap gives the new one the old one's memory: a stale or doubled close cannot close it.
TEST(QNapiLibrary, AClosedHandlesValueNeverNamesALaterHandle) {
  Library library;
  ASSERT_NE(library.table.open_printer2, nullptr);
  const QNEntryPoints& qn = library.table;
  // No agent is needed: a handle whose connect fails is still open.
  PRINTER_INFO_2A by_name = {};
  by_name.pPrinterName = const_cast<char*>("Nowhere");
  by_name.pPortName = const_cast<char*>("LPT1:");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QNHandle first = nullptr;
    QNHandle second = nullptr;
    ASSERT_EQ(qn.open_printer2(0, &by_name, &first), 0);
    ASSERT_EQ(qn.close_printer(first), 0);
    ASSERT_EQ(qn.open_printer2(0, &by_name, &second), 0);
    EXPECT_EQ(qn.close_printer(first), -6);
    uint8_t info[kPrinterInfoSize];
    EXPECT_EQ(qn.get_printer_info(second, info), 0);
    EXPECT_EQ(qn.close_printer(second), 0);
    EXPECT_EQ(qn.close_printer(second), -6);
  }
}

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<int32_t> status{1};
  std::atomic<uintptr_t> value0{0};
};

void WINAPI OnGetPrinter(void* context, QNHandle, int32_t status, uintptr_t value0, uintptr_t) {
  auto* c = static_cast<Completion*>(context);
  c->status = status;
  c->value0 = value0;
  ++c->calls;
}

void WINAPI OnSetPrinter(void* context, QNHandle, int32_t status, uintptr_t value0, uintptr_t,
                         uintptr_t) {
  OnGetPrinter(context, nullptr, status, value0, 0);
}

void WINAPI ShutdownOnGetPrinter(void* context, QNHandle, int32_t, uintptr_t, uintptr_t) {
  static_cast<testing::ShutdownInCallback*>(context)->Call();
}

// Waits until the agent answers a read of the printer; a failure that says how the last
// read ended.
::testing::AssertionResult WaitForAnsweredRead(const QNEntryPoints& qn, QNHandle printer) {
  return WaitUntil(
      [&] {
        Completion c;
        const int asked = qn.get_printer(printer, 2, &OnGetPrinter, &c);
        if (asked != 0) return Seen(false) << "the read was refused with " << asked;
        if (!WaitUntil([&] { return c.calls > 0; })) return Seen(false) << "the read never ended";
        return Seen(c.status == 0) << "the read ended with " << c.status;
      },
      test::kHungMs);
}

struct Events {
  std::atomic<int> info_changed{0};
  std::atomic<int> started{0};
};

void WINAPI OnNotification(void* context, QNHandle, const char*, uint32_t bits, uint32_t,
                           uint32_t result, uint32_t, const PropertyList*) {
  auto* e = static_cast<Events*>(context);
  if (bits == 8 && result == 4) ++e->info_changed;
  if (bits == 8 && result == 1) ++e->started;
}

TEST(QNapiLibrary, TalksToTheAgentServiceAndSurvivesItsRestart) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  Spooler("add-port LPT2: \"Local Monitor\"");
  SetDriverModel("ZP Driver", "T10");
  Spooler("add-printer \"Api One\" \"ZP Driver\" LPT1:");
  AgentService agent;
  ASSERT_TRUE(agent.Start());
  Library library;
  ASSERT_NE(library.table.open_printer, nullptr);
  const QNEntryPoints& qn = library.table;

  // Open through the spooler; the agent's end-point opens just after the service runs, so
  // the first calls may find no agent: the handle connects again on its next call.
  QNHandle printer = nullptr;
  ASSERT_EQ(qn.open_printer("Api One", &printer), 0);
  ASSERT_NE(printer, nullptr);
  uint8_t info[kPrinterInfoSize] = {};
  ASSERT_TRUE(WaitForAnsweredRead(qn, printer));
  ASSERT_EQ(qn.get_printer_info(printer, info), 0);
  EXPECT_EQ(LoadLe32(info) >> 16, 0x1000u);  // a printer queue's object handle
  const uint32_t object = LoadLe32(info);
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 208), "ZP Driver");

  // Asynchronous reads and control complete once on the dispatcher thread.
  Completion read;
  ASSERT_EQ(qn.get_printer(printer, 2, &OnGetPrinter, &read), 0);
  ASSERT_TRUE(WaitUntil([&] { return read.calls > 0; })) << "the read did not complete";
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.value0, 2u);
  Completion pause;
  ASSERT_EQ(qn.set_printer(printer, 0, 0, 1, &OnSetPrinter, &pause), 0);
  ASSERT_TRUE(WaitUntil([&] { return pause.calls > 0; })) << "the pause did not complete";
  EXPECT_EQ(pause.status, 0);
  // A completion runs on the transport's dispatcher thread, which the shutdown stops: a
  // shutdown made there is refused at once, and the library goes on.
  testing::ShutdownInCallback refused{library.shutdown};
  ASSERT_NE(refused.shutdown, nullptr);
  ASSERT_EQ(qn.get_printer(printer, 2, &ShutdownOnGetPrinter, &refused), 0);
  ASSERT_TRUE(WaitUntil([&] { return refused.calls > 0; }))
      << "the completion that shuts down did not run";
  // Refused, not waited for: a wait for the dispatcher from its own thread could only end
  // with the transport's time-out (-1460).
  EXPECT_EQ(refused.result, -ERROR_POSSIBLE_DEADLOCK);
  EXPECT_LT(refused.took_ms, test::kHungMs);
  Completion still;
  ASSERT_EQ(qn.get_printer(printer, 2, &OnGetPrinter, &still), 0);
  ASSERT_TRUE(WaitUntil([&] { return still.calls > 0; }))
      << "no read completed after the refused shutdown";
  EXPECT_EQ(still.status, 0);
  // Each completion ran once: a second one would have come on the dispatcher thread before
  // the later request's.
  EXPECT_EQ(read.calls, 1);
  EXPECT_EQ(pause.calls, 1);
  // Job reads need a device behind the port: the agent says there is none.
  uint32_t needed = 0;
  uint32_t returned = 0;
  EXPECT_EQ(qn.enum_jobs(printer, "LPT1:", 0, 10, 0, nullptr, 0, &needed, &returned), -6);

  // Subscribe to the printer's status and agent events; a change of the spooler printer
  // reaches the agent on its periodic re-read and comes back as an information event.
  Events events;
  ASSERT_EQ(qn.set_notification_callback(printer, nullptr, 2 | 8, 0, &OnNotification, &events),
            0);
  // A handle on connection 1, the end-point where the agent announces its start.
  PRINTER_INFO_2A by_name = {};
  by_name.pPrinterName = const_cast<char*>("Api One");
  by_name.pPortName = const_cast<char*>("LPT1:");
  QNHandle announced = nullptr;
  ASSERT_EQ(qn.open_printer2(1, &by_name, &announced), 0);
  Events restart;
  ASSERT_EQ(qn.set_notification_callback(announced, nullptr, 8, 0, &OnNotification, &restart), 0);
  Spooler("set-printer \"Api One\" ports LPT1:,LPT2:");
  ASSERT_TRUE(WaitUntil([&] { return events.info_changed > 0; }, 30000 + test::kHungMs))
      << "no information event within the re-read interval";
  // The event's block replaced the handle's (ports with a device only: none here).
  ASSERT_EQ(qn.get_printer_info(printer, info), 0);
  EXPECT_EQ(LoadLe32(info), object);
  EXPECT_STREQ(reinterpret_cast<const char*>(info + 208), "ZP Driver");

  // The agent restarts. The handle on connection 1 hears the announcement; the other
  // finds out from the agent's answer and connects again on its own.
  ASSERT_TRUE(agent.Stop());
  ASSERT_TRUE(agent.Start());
  ASSERT_TRUE(WaitUntil(
      [&] {
        needed = 0;
        const int32_t status =
            qn.enum_jobs(printer, "LPT1:", 0, 10, 0, nullptr, 0, &needed, &returned);
        return Seen(status == -6) << "the job read answers " << status;
      },
      test::kHungMs))
      << "the handle did not reach the restarted agent";
  EXPECT_TRUE(WaitUntil([&] { return restart.started > 0; }))
      << "no start announcement on connection 1";
  Completion after;
  ASSERT_EQ(qn.get_printer(announced, 2, &OnGetPrinter, &after), 0);
  ASSERT_TRUE(WaitUntil([&] { return after.calls > 0; }))
      << "the read after the restart did not complete";
  EXPECT_EQ(after.status, 0);

  EXPECT_EQ(qn.close_printer(announced), 0);
  EXPECT_EQ(qn.close_printer(printer), 0);
  EXPECT_EQ(qn.close_printer(printer), -6);
}

// A completion that holds the dispatcher thread until it is released.
struct HeldCompletion {
  HANDLE arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> thread{0};
  ~HeldCompletion() {
    CloseHandle(arrived);
    CloseHandle(release);
  }
};

void WINAPI HoldTheDispatcher(void* context, QNHandle, int32_t, uintptr_t, uintptr_t) {
  auto* held = static_cast<HeldCompletion*>(context);
  held->thread = GetCurrentThreadId();
  SetEvent(held->arrived);
  WaitForSingleObject(held->release, test::kHungMs);
}

// Opens "Api One" and waits until the agent answers a read on it.
QNHandle OpenAnsweredPrinter(const QNEntryPoints& qn) {
  QNHandle printer = nullptr;
  EXPECT_EQ(qn.open_printer("Api One", &printer), 0);
  const ::testing::AssertionResult answered =
      printer ? WaitForAnsweredRead(qn, printer) : Seen(false) << "the printer did not open";
  EXPECT_TRUE(answered) << "the agent did not answer";
  return answered ? printer : nullptr;
}

// A shutdown while a completion of the caller's holds the dispatcher thread past the
// transport's wait for it (the shipped library's 10 s): the shutdown says so (-1460), and
// the library keeps its state and stays loaded, so that the completion returns into whole
// code and memory. Afterwards the library starts afresh.
TEST(QNapiLibrary, AShutdownThatCannotStopTheDispatcherKeepsTheLibrary) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  SetDriverModel("ZP Driver", "T10");
  Spooler("add-printer \"Api One\" \"ZP Driver\" LPT1:");
  AgentService agent;
  ASSERT_TRUE(agent.Start());
  HeldCompletion held;
  {
    Library library;
    ASSERT_NE(library.table.open_printer, nullptr);
    const QNHandle printer = OpenAnsweredPrinter(library.table);
    ASSERT_NE(printer, nullptr);
    ASSERT_EQ(library.table.get_printer(printer, 2, &HoldTheDispatcher, &held), 0);
    ASSERT_EQ(WaitForSingleObject(held.arrived, test::kHungMs), WAIT_OBJECT_0);
    EXPECT_EQ(library.shutdown(), -ERROR_TIMEOUT);
    library.shutdown = nullptr;  // done: the library's end is this test's
  }
  EXPECT_NE(GetModuleHandleA("QNapi.dll"), nullptr) << "unloaded under its dispatcher thread";
  SetEvent(held.release);
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, held.thread);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, test::kHungMs), WAIT_OBJECT_0);
  CloseHandle(thread);

  Library again;
  ASSERT_NE(again.table.open_printer, nullptr);
  const QNHandle printer = OpenAnsweredPrinter(again.table);
  EXPECT_EQ(again.table.close_printer(printer), 0);
  EXPECT_EQ(again.shutdown(), 0);
  again.shutdown = nullptr;
}

}  // namespace
}  // namespace zp
