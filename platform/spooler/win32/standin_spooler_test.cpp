// The stand-in spooler under Wine, reached as the product reaches it: through the seam,
// bound by the machine-wide registry value (the fixture spooler_standin sets it), with the
// tool and a broadcast probe running as separate processes.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/spooler/win32/spooler_seam.h"
#include "platform/spooler/win32/standin_state_access.h"
#include "tests/support/portable/wait_until.h"

namespace zp {
namespace {

// Builds a path to a file beside the running test executable: the module path of this process is
// cut after its last backslash and the file name appended, e.g. C:\bin\tests.exe with
// "spooler_tool.exe" gives C:\bin\spooler_tool.exe. With no backslash, rfind gives npos, npos + 1
// wraps to 0, and only the file name is returned.
std::string BinPath(const char* file) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string s(path, n);
  return s.substr(0, s.rfind('\\') + 1) + file;
}

// A started child process plus the read end of the pipe that carries its standard output and
// error. When started is false, Finish returns at once without touching the handles.
struct Child {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;
  bool started = false;
};

// Runs a command line as a child whose standard output and error both go into one anonymous pipe,
// asking for a one-megabyte pipe buffer, while standard input stays this process's own.
Child Start(const std::string& command_line) {
  Child child;
  // The pipe is created inheritable so the child can receive the write end; the next step makes
  // the read end non-inheritable so the child does not hold it open as well.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE write = nullptr;
  if (!CreatePipe(&child.output, &write, &sa, 1 << 20)) return child;
  SetHandleInformation(child.output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write;
  si.hStdError = write;
  // CreateProcessA may write into its command line buffer, so a modifiable copy is passed rather
  // than the caller's const string.
  std::string line = command_line;
  child.started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &child.process);
  // This process drops its copy of the write end once the child exists. After that, reads of the
  // pipe fail as soon as the child's copies are closed, which is what ends the drain loop in
  // Finish.
  CloseHandle(write);
  return child;
}

// Reads one byte at a time up to a newline, which is dropped. No byte after the line is taken from
// the pipe, so later output is left for Finish. A failed read or the end of the pipe ends the line
// early, and a carriage return before the newline stays in the result.
std::string ReadLine(HANDLE pipe) {
  std::string line;
  char c;
  DWORD got = 0;
  while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  return line;
}

// Waits for the child (ending it after the time-out) and returns its exit code and output.
DWORD Finish(Child& child, std::string* output, DWORD timeout_ms = zp::test::kHungMs) {
  // A child that never started reports 0xFFFFFFFF as its exit code; every test compares against 0
  // or a specific error, so this counts as a failure.
  if (!child.started) return 0xFFFFFFFF;
  // A child still running after the time-out is terminated with exit code 0xFFFFFFFE, so a hang
  // shows up as a wrong exit code instead of blocking the test run.
  if (WaitForSingleObject(child.process.hProcess, timeout_ms) != WAIT_OBJECT_0)
    TerminateProcess(child.process.hProcess, 0xFFFFFFFE);
  DWORD code = 0;
  GetExitCodeProcess(child.process.hProcess, &code);
  char buffer[4096];
  DWORD got = 0;
  // The output is drained only after the child has ended or been killed; until then it waits in
  // the pipe buffer that Start asked for. ReadFile fails once the pipe is empty and every writer
  // is closed, which ends the loop.
  while (ReadFile(child.output, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    if (output) output->append(buffer, got);
  CloseHandle(child.output);
  CloseHandle(child.process.hThread);
  CloseHandle(child.process.hProcess);
  return code;
}

// Runs spooler_tool.exe from the test's own directory with the given arguments and returns its
// exit code. The path is quoted so spaces in it survive, and the output is collected only when a
// string is passed.
DWORD Tool(const std::string& args, std::string* output = nullptr) {
  Child child = Start("\"" + BinPath("spooler_tool.exe") + "\" " + args);
  return Finish(child, output);
}

// Gives the account name of this process, or an empty string if the call fails; the buffer holds
// 256 characters plus the terminator.
std::string UserName() {
  char user[257];
  DWORD size = sizeof(user);
  return GetUserNameA(user, &size) ? user : "";
}

// Gives this machine's name, or an empty string on failure. Tests use it to build the
// \\computer\share form of a local printer name.
std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof(name);
  return GetComputerNameA(name, &size) ? name : "";
}

// Every printer call in the tests goes through the table the seam bound for this process, never
// straight to winspool.
const SpoolerFunctions& spl() { return Spooler(); }

// A fresh stand-in with the ports LPT1: and LPT2: and the local printer "Laser 1".
class StandInSpooler : public testing::Test {
 protected:
  // The tool resets the shared state from a separate process first; then this process adds the
  // ports and the printer directly, with the ports before the printer that names LPT1:. A failed
  // ASSERT inside the lambda returns only from the lambda, so later adds in it are skipped, but
  // the test is still marked failed.
  void SetUp() override {
    ASSERT_EQ(Tool("reset"), 0u);
    Edit([](SpoolerState& s) {
      ASSERT_EQ(AddStandInPort(s, "LPT1:", "Local Port", "Local Port", 1), 0u);
      ASSERT_EQ(AddStandInPort(s, "LPT2:", "Local Port", "Local Port", 1), 0u);
      ASSERT_EQ(AddStandInPrinter(s, "Laser 1", "", "", "LPT1:", "Laser Driver"), 0u);
    });
  }
  // Closes every handle Open recorded, including handles whose printer a test removed while they
  // were open.
  void TearDown() override {
    for (HANDLE h : handles_) spl().ClosePrinter(h);
  }

  static void Edit(const std::function<void(SpoolerState&)>& edit) {
    SpoolerStateLock lock;
    ASSERT_EQ(lock.error(), 0u);
    edit(lock.state());
  }

  // Adds one job under the lock with fixed details (machine \\HOST7, size 1234 and a fixed
  // submission time) and returns the id the state assigns to it. The id stays 0 if the add fails.
  // JobsInPositionOrderAndJobControl checks these fixed values.
  static uint32_t AddJob(const char* printer, const char* document, const char* user,
                         uint32_t status = kJobStatusSpooling) {
    uint32_t id = 0;
    NewStandInJob job{document, user, "\\\\HOST7", 1234, 3, status, {2026, 12, 1, 14, 9, 30, 5, 0}};
    Edit([&](SpoolerState& s) { ASSERT_EQ(AddStandInJob(s, printer, job, &id), 0u); });
    return id;
  }

  // With a nonzero access, that access is requested through PRINTER_DEFAULTS; with 0, no defaults
  // are passed at all. A failed open returns nullptr and leaves GetLastError for the caller. Each
  // handle that opens is recorded so TearDown closes it.
  HANDLE Open(const char* name, DWORD access) {
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, access};
    HANDLE h = nullptr;
    if (!spl().OpenPrinterA(const_cast<char*>(name), &h, access ? &defaults : nullptr))
      return nullptr;
    handles_.push_back(h);
    return h;
  }

  // Two-call size protocol: the first call, with no buffer, only learns the size; the second fills
  // a buffer of exactly that size. A failed second call clears the buffer, so an empty result
  // means failure.
  static std::vector<BYTE> GetPrinter(HANDLE h, DWORD level) {
    DWORD needed = 0;
    spl().GetPrinterA(h, level, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (!spl().GetPrinterA(h, level, buffer.data(), needed, &needed)) buffer.clear();
    return buffer;
  }

  // Lists up to 100 jobs from the first, at level 2, into storage and returns copies of the
  // records. The copies' text pointers point into storage, so a later call that reuses the same
  // storage invalidates every record returned before.
  static std::vector<JOB_INFO_2A> Jobs(HANDLE h, std::vector<BYTE>* storage) {
    DWORD needed = 0, count = 0;
    spl().EnumJobsA(h, 0, 100, 2, nullptr, 0, &needed, &count);
    storage->assign(needed, 0);
    std::vector<JOB_INFO_2A> jobs;
    if (!spl().EnumJobsA(h, 0, 100, 2, storage->data(), needed, &needed, &count)) return jobs;
    auto* records = reinterpret_cast<JOB_INFO_2A*>(storage->data());
    jobs.assign(records, records + count);
    return jobs;
  }

  std::vector<HANDLE> handles_;
};

// Binding with no library name has to give the system's own winspool entry points.
TEST(SpoolerSeam, BindsTheWindowsSpoolerOrANamedLibraryByFullPathOnly) {
  SpoolerFunctions table;
  ASSERT_EQ(BindSpoolerFunctions(nullptr, &table), 0u);
  EXPECT_EQ(table.EnumJobsA, &::EnumJobsA);
  EXPECT_EQ(table.PrinterProperties, &::PrinterProperties);

  // Refused libraries leave a table whose every call fails with the binding's error.
  struct Case {
    // The library path handed to the binding.
    std::string library;
    // The error both the binding and every call through the refused table have to report.
    DWORD error;
  } cases[] = {
      {"standin_spooler.dll", ERROR_INVALID_NAME},  // never through the search path
      {"1:\\no\\such\\library.dll", ERROR_INVALID_NAME},    // no drive letter
      {"\\\\\\no\\such\\library.dll", ERROR_INVALID_NAME},  // no server
      {"C:\\no\\such\\library.dll", ERROR_MOD_NOT_FOUND},
      {"C:/no/such/library.dll", ERROR_MOD_NOT_FOUND},
      {BinPath("spooler_broadcast_probe.exe"), ERROR_PROC_NOT_FOUND},
  };
  // After each refused bind, OpenPrinterA through the table has to fail with the binding's error
  // and clear its out handle. h starts as a non-null value so the clearing is seen, and the last
  // error is zeroed so a stale value cannot pass the check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EQ(BindSpoolerFunctions(c.library.c_str(), &table), c.error);
    HANDLE h = reinterpret_cast<HANDLE>(1);
    SetLastError(0);
    EXPECT_FALSE(table.OpenPrinterA(const_cast<char*>("Laser 1"), &h, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h, nullptr);
  }

  // The registry value of the test bed binds the stand-in for the whole process.
  const SpoolerFunctions& bound = Spooler();
  HMODULE standin = GetModuleHandleA("standin_spooler.dll");
  ASSERT_NE(standin, nullptr);
  EXPECT_EQ(reinterpret_cast<FARPROC>(bound.SetJobA), GetProcAddress(standin, "SetJobA"));
}

// A command line the tool cannot take is answered with what is wrong with it, before the
// spooler is touched; without arguments the tool lists its commands and succeeds.
TEST(SpoolerTool, SaysWhatIsWrongWithACommandLine) {
  // Each row gives the arguments, the expected exit code and a substring that must appear in the
  // tool's combined output. The range checks use 4294967295 as the highest value, so 4294967296
  // and 4294967297 are one and two past it. The last row checks the usage note: 1801 = 7 * 256 +
  // 9, so a shell sees 9.
  struct Case {
    const char* args;
    DWORD exit_code;
    const char* says;
  } cases[] = {
      {"", 0, "  advance-job PRINTER ID"},
      {"advance-job \"Laser 1\"", ERROR_INVALID_PARAMETER,
       "spooler_tool advance-job: the argument ID is missing (usage: spooler_tool advance-job "
       "PRINTER ID)"},
      {"add-printer Laser", ERROR_INVALID_PARAMETER,
       "spooler_tool add-printer: the arguments DRIVER PORTS are missing"},
      {"advance-job \"Laser 1\" first", ERROR_INVALID_PARAMETER,
       "spooler_tool advance-job: ID must be a number from 0 to 4294967295, not \"first\""},
      {"reset now", ERROR_INVALID_PARAMETER,
       "spooler_tool reset: too many arguments: 1 given, it takes none"},
      {"broadcasts maybe", ERROR_INVALID_PARAMETER,
       "spooler_tool broadcasts: on or off, not \"maybe\""},
      {"frobnicate", ERROR_INVALID_PARAMETER,
       "spooler_tool: no command \"frobnicate\"; spooler_tool without arguments lists the "
       "commands"},
      {"set-printer \"Laser 1\" bogusfield 1", ERROR_INVALID_PARAMETER,
       "spooler_tool set-printer: no field \"bogusfield\"; the fields: status attributes access "
       "priority share ports driver comment location datatype driverpath"},
      {"set-job \"Laser 1\" 1 colour red", ERROR_INVALID_PARAMETER,
       "no field \"colour\"; the fields: status size pages printed priority document user "
       "datatype statustext"},
      {"set-port LPT1: speed 9600", ERROR_INVALID_PARAMETER,
       "no field \"speed\"; the fields: monitor description type"},
      {"set-printer \"Laser 1\" status -1", ERROR_INVALID_PARAMETER,
       "spooler_tool set-printer: the value of status must be a number from 0 to 4294967295, "
       "not \"-1\""},
      {"set-job \"Laser 1\" 1 size 4294967296", ERROR_INVALID_PARAMETER,
       "the value of size must be a number from 0 to 4294967295, not \"4294967296\""},
      {"advance-job \"Laser 1\" -1", ERROR_INVALID_PARAMETER,
       "ID must be a number from 0 to 4294967295, not \"-1\""},
      {"add-job \"Laser 1\" report.txt alice 4294967297", ERROR_INVALID_PARAMETER,
       "SIZE must be a number from 0 to 4294967295, not \"4294967297\""},
      {"", 0, "exit code: 0, or the Win32 error (a Linux shell sees it modulo 256: 1801 as 9;"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Tool(c.args, &output), c.exit_code) << c.args;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.args << ": " << output;
  }
}

TEST_F(StandInSpooler, TwoProcessesSeeOneSpooler) {
  // The tool adds a printer and a job; this process sees both through the seam.
  ASSERT_EQ(Tool("add-printer \"Laser 2\" \"Laser Driver\" LPT2:"), 0u);
  // The tool's output for add-job is captured here; the tests further on do not depend on its
  // content.
  std::string id_text;
  ASSERT_EQ(Tool("add-job \"Laser 2\" report.txt alice 2048 2", &id_text), 0u);
  // With no buffer, the call has to fail and only report the size; the second call fills the
  // buffer.
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed,
                                  &count));
  // Two printers: Laser 1 from SetUp and the tool's Laser 2. The checks expect Laser 2 second, so
  // the listing follows the order in which the printers were added.
  ASSERT_EQ(count, 2u);
  auto* printers = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  EXPECT_STREQ(printers[1].pPrinterName, "Laser 2");
  EXPECT_STREQ(printers[1].pPortName, "LPT2:");
  EXPECT_EQ(printers[1].cJobs, 1u);

  // A pause made here is what the other process sees, and so is the resume.
  HANDLE h = Open("Laser 2", PRINTER_ALL_ACCESS);
  ASSERT_NE(h, nullptr);
  // Level 0 with a control command pauses the printer; the tool then reads the result from the
  // shared state.
  ASSERT_TRUE(spl().SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  std::string shown;
  ASSERT_EQ(Tool("show \"Laser 2\"", &shown), 0u);
  // The trailing space keeps a longer value such as 0x10 from matching "status 0x1".
  EXPECT_NE(shown.find("status 0x1 "), std::string::npos) << shown;
  EXPECT_NE(shown.find("jobs 1"), std::string::npos) << shown;
  ASSERT_TRUE(spl().SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  shown.clear();
  ASSERT_EQ(Tool("show \"Laser 2\"", &shown), 0u);
  EXPECT_NE(shown.find("status 0x0 "), std::string::npos) << shown;

  // Bad input to the tool gives the spooler's error, says what is wrong where it is a
  // printer or a job that does not exist, and loses nothing.
  const struct {
    // Arguments passed to the tool.
    const char* args;
    // The exit code the tool has to return, which is the spooler's error.
    DWORD error;
    // Text the output has to contain. For an unknown port and a busy port the tool prints the
    // numeric code (1796, 170), since Laser 2 still uses LPT2:.
    const char* said;
  } bad[] = {
      {"add-job \"No Such Printer\" doc", ERROR_INVALID_PRINTER_NAME,
       "no printer named \"No Such Printer\""},
      {"show \"No Such Printer\"", ERROR_INVALID_PRINTER_NAME,
       "no printer named \"No Such Printer\""},
      {"set-printer \"No Such Printer\" status 1", ERROR_INVALID_PRINTER_NAME,
       "no printer named \"No Such Printer\""},
      {"advance-job \"Laser 2\" 999", ERROR_INVALID_PARAMETER, "no job 999 on \"Laser 2\""},
      {"set-job \"Laser 2\" 999 status 1", ERROR_INVALID_PARAMETER, "no job 999 on \"Laser 2\""},
      {"add-printer \"Laser 3\" Driver LPT9:", ERROR_UNKNOWN_PORT, "error 1796"},
      {"remove-port LPT2:", ERROR_BUSY, "error 170"},
  };
  for (const auto& c : bad) {
    std::string said;
    EXPECT_EQ(Tool(c.args, &said), c.error) << c.args;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.args << ": " << said;
  }
  // After every refused command, the open handle still reads the printer, so the failures removed
  // nothing.
  EXPECT_EQ(GetPrinter(h, 2).empty(), false);
}

TEST_F(StandInSpooler, TwoCallSizeProtocol) {
  HANDLE h = Open("Laser 1", 0);
  ASSERT_NE(h, nullptr);
  uint32_t job = AddJob("Laser 1", "doc", "bob");
  // The comment gives level 2 one more text, so the size the spooler reports has to cover it.
  Edit([](SpoolerState& s) {
    ASSERT_EQ(SetStandInPrinterField(s, "Laser 1", "comment", "first floor"), 0u);
  });
  using Call = std::function<BOOL(BYTE*, DWORD, DWORD*)>;
  // One count is shared by every enumerating call; only the reported sizes are checked.
  DWORD count = 0;
  // record_size is the number of bytes of fixed records at the start of the buffer. EnumPortsA has
  // two records (LPT1: and LPT2:), so its size is doubled.
  struct Case {
    const char* name;
    Call call;
    size_t record_size;
  } cases[] = {
      {"GetPrinterA 2", [&](BYTE* b, DWORD n, DWORD* need) { return spl().GetPrinterA(h, 2, b, n, need); },
       sizeof(PRINTER_INFO_2A)},
      {"GetPrinterA 1", [&](BYTE* b, DWORD n, DWORD* need) { return spl().GetPrinterA(h, 1, b, n, need); },
       sizeof(PRINTER_INFO_1A)},
      {"EnumPrintersA 5",
       [&](BYTE* b, DWORD n, DWORD* need) {
         return spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, b, n, need, &count);
       },
       sizeof(PRINTER_INFO_5A)},
      {"EnumPortsA 2",
       [&](BYTE* b, DWORD n, DWORD* need) { return spl().EnumPortsA(nullptr, 2, b, n, need, &count); },
       2 * sizeof(PORT_INFO_2A)},
      {"EnumJobsA 1",
       [&](BYTE* b, DWORD n, DWORD* need) { return spl().EnumJobsA(h, 0, 10, 1, b, n, need, &count); },
       sizeof(JOB_INFO_1A)},
      {"GetJobA 2", [&](BYTE* b, DWORD n, DWORD* need) { return spl().GetJobA(h, job, 2, b, n, need); },
       sizeof(JOB_INFO_2A)},
      {"GetPrinterDriverA 3",
       [&](BYTE* b, DWORD n, DWORD* need) { return spl().GetPrinterDriverA(h, nullptr, 3, b, n, need); },
       sizeof(DRIVER_INFO_3A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD needed = 0;
    SetLastError(0);
    // With no buffer the call has to fail with ERROR_INSUFFICIENT_BUFFER and report the full size
    // needed.
    EXPECT_FALSE(c.call(nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // needed has to exceed the fixed records, since the texts are stored after them in the same
    // buffer.
    ASSERT_GT(needed, c.record_size);  // records and their texts
    // The buffer is 64 bytes longer than needed and filled with 0xEE, so a write into a short
    // buffer, or a write past the size given, shows up as a changed byte.
    std::vector<BYTE> buffer(needed + 64, 0xEE);
    DWORD again = 0;
    // One byte short has to fail the same way and report the same size again, without writing
    // anything.
    EXPECT_FALSE(c.call(buffer.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(again, needed);
    EXPECT_EQ(buffer[0], 0xEE);  // nothing written into a short buffer
    ASSERT_TRUE(c.call(buffer.data(), needed, &again));
    EXPECT_EQ(buffer[needed], 0xEE);  // nothing beyond the size given
    // Every pointer field of the records points at a text inside the buffer.
    const BYTE* begin = buffer.data();
    // Walks the fixed records in pointer-sized steps and treats each word as a possible pointer. A
    // word that falls between the end of the records and the end of the filled part counts as a
    // text pointer, and that text's terminator must lie inside the filled part. Nulls and numbers
    // fall outside the range and are skipped.
    for (size_t offset = 0; offset + sizeof(void*) <= c.record_size; offset += sizeof(void*)) {
      uintptr_t value;
      std::memcpy(&value, begin + offset, sizeof(value));
      if (value >= reinterpret_cast<uintptr_t>(begin) + c.record_size &&
          value < reinterpret_cast<uintptr_t>(begin) + needed) {
        const char* text = reinterpret_cast<const char*>(value);
        EXPECT_LT(reinterpret_cast<const BYTE*>(text + std::strlen(text)), begin + needed);
      }
    }
  }
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(spl().GetPrinterA(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  std::vector<BYTE> info = GetPrinter(h, 2);
  ASSERT_FALSE(info.empty());
  auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
  // A local printer reports no server name, and a printer without a share name carries only the
  // local attribute.
  EXPECT_EQ(p2->pServerName, nullptr);
  EXPECT_STREQ(p2->pComment, "first floor");
  EXPECT_EQ(p2->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
}

TEST_F(StandInSpooler, PrinterCommandsNeedAdministerAccess) {
  AddJob("Laser 1", "a", "bob");
  AddJob("Laser 1", "b", "bob");
  HANDLE user = Open("Laser 1", PRINTER_ACCESS_USE);
  HANDLE admin = Open("Laser 1", PRINTER_ALL_ACCESS);
  ASSERT_TRUE(user && admin);
  // status and jobs are what the printer has to show after each row, read through the use-only
  // handle.
  struct Case {
    HANDLE h;
    DWORD level, command;
    DWORD error;  // 0: success
    DWORD status, jobs;
  } cases[] = {
      {user, 0, PRINTER_CONTROL_PAUSE, ERROR_ACCESS_DENIED, 0, 2},
      {admin, 0, PRINTER_CONTROL_PAUSE, 0, PRINTER_STATUS_PAUSED, 2},
      {admin, 0, PRINTER_CONTROL_PAUSE, 0, PRINTER_STATUS_PAUSED, 2},
      {admin, 0, PRINTER_CONTROL_RESUME, 0, 0, 2},
      {admin, 0, 9, ERROR_INVALID_PRINTER_COMMAND, 0, 2},
      {admin, 2, PRINTER_CONTROL_PAUSE, ERROR_INVALID_LEVEL, 0, 2},
      {user, 0, PRINTER_CONTROL_PURGE, ERROR_ACCESS_DENIED, 0, 2},
      {admin, 0, PRINTER_CONTROL_PURGE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Rows are traced by command only, so two identical pause rows look the same in a failure
    // message.
    SCOPED_TRACE(c.command);
    SetLastError(0);
    // SetPrinterA's BOOL is compared with whether the row expects success; the error is checked
    // only for failing rows.
    EXPECT_EQ(spl().SetPrinterA(c.h, c.level, nullptr, c.command), c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Reading through the use-only handle shows that use access is enough to read a printer's
    // state. A second pause leaves it paused; a refused or unknown command changes nothing; only
    // the administrator's purge empties the queue.
    std::vector<BYTE> info = GetPrinter(user, 2);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->Status, c.status);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->cJobs, c.jobs);
  }

  // A printer that grants its users printer use only refuses administrator handles.
  Edit([](SpoolerState& s) { ASSERT_EQ(SetStandInPrinterField(s, "Laser 1", "access", "0x20008"), 0u); });
  SetLastError(0);
  // With the printer's access changed, an open asking for full access is refused with
  // ERROR_ACCESS_DENIED, while an open without defaults still succeeds.
  EXPECT_EQ(Open("Laser 1", PRINTER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(Open("Laser 1", 0), nullptr);
  SetLastError(0);
  // An unknown printer name fails with ERROR_INVALID_PRINTER_NAME.
  EXPECT_EQ(Open("No Such Printer", 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(StandInSpooler, JobsInPositionOrderAndJobControl) {
  // Jobs submitted under this process's own user name count as its own, so a use-only handle may
  // control them.
  const std::string me = UserName();
  // A code page 932 document with a broken double-byte character at its end.
  const char document[] = "\x88\xF3\x8D\xFC test \x82";
  // The first job stays in spooling status; the other two are queued with status 0. The third
  // belongs to another user.
  uint32_t mine = AddJob("Laser 1", document, me.c_str(), kJobStatusSpooling);
  uint32_t queued = AddJob("Laser 1", "queued.txt", me.c_str(), 0);
  uint32_t other = AddJob("Laser 1", "other.txt", "someone-else", 0);
  HANDLE user = Open("Laser 1", PRINTER_ACCESS_USE);
  HANDLE admin = Open("Laser 1", PRINTER_ALL_ACCESS);
  ASSERT_TRUE(user && admin);

  std::vector<BYTE> storage;
  std::vector<JOB_INFO_2A> jobs = Jobs(user, &storage);
  ASSERT_EQ(jobs.size(), 3u);
  // Positions start at 1 and follow the order in which the jobs were added.
  EXPECT_EQ(jobs[0].JobId, mine);
  EXPECT_EQ(jobs[0].Position, 1u);
  // The document name comes back byte for byte, trailing lone lead byte included.
  EXPECT_STREQ(jobs[0].pDocument, document);
  EXPECT_STREQ(jobs[0].pMachineName, "\\\\HOST7");
  EXPECT_STREQ(jobs[0].pUserName, me.c_str());
  EXPECT_STREQ(jobs[0].pPrinterName, "Laser 1");
  EXPECT_STREQ(jobs[0].pDriverName, "Laser Driver");
  EXPECT_EQ(jobs[0].Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
  EXPECT_EQ(jobs[0].Size, 1234u);
  EXPECT_EQ(jobs[0].Submitted.wYear, 2026);
  EXPECT_EQ(jobs[0].Submitted.wHour, 9);
  EXPECT_EQ(jobs[2].JobId, other);
  EXPECT_EQ(jobs[2].Position, 3u);

  // A window of the queue: from the second job on, at most five.
  DWORD needed = 0, count = 0;
  std::vector<BYTE> window(2048);
  // FirstJob is a zero-based index, so 1 starts at the second job. Only two jobs remain from
  // there, so count is 2 although up to five were asked for. The 2048-byte buffer is taken as
  // large enough for two level 1 records.
  ASSERT_TRUE(spl().EnumJobsA(user, 1, 5, 1, window.data(), 2048, &needed, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1A*>(window.data())[0].JobId, queued);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1A*>(window.data())[0].Position, 2u);

  // Each row is a job command, the handle it goes through, and the error expected (0 for success).
  struct Case {
    const char* what;
    HANDLE h;
    uint32_t job;
    DWORD command;
    DWORD error;
  } cases[] = {
      {"pause own job with use access", user, queued, JOB_CONTROL_PAUSE, 0},
      {"resume own job", user, queued, JOB_CONTROL_RESUME, 0},
      {"pause another user's job", user, other, JOB_CONTROL_PAUSE, ERROR_ACCESS_DENIED},
      {"administrator pauses it", admin, other, JOB_CONTROL_PAUSE, 0},
      {"unknown job", admin, 999, JOB_CONTROL_PAUSE, ERROR_INVALID_PARAMETER},
      {"unknown command", admin, other, 77, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(spl().SetJobA(c.h, c.job, 0, nullptr, c.command), c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // After the rows, queued is running again, since it was paused and then resumed. other stays
  // paused, because the administrator paused it and the later unknown command failed.
  jobs = Jobs(user, &storage);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].Status, 0u);
  EXPECT_EQ(jobs[2].Status, static_cast<DWORD>(JOB_STATUS_PAUSED));

  // Position: level 2 with the job's own record and a new position; administrators only.
  JOB_INFO_2A move = jobs[2];
  move.Position = 1;
  SetLastError(0);
  // A use-only handle cannot move a job, not even one it is allowed to pause.
  EXPECT_FALSE(spl().SetJobA(user, other, 2, reinterpret_cast<BYTE*>(&move), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(spl().SetJobA(admin, other, 2, reinterpret_cast<BYTE*>(&move), 0));
  jobs = Jobs(user, &storage);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].JobId, other);
  EXPECT_EQ(jobs[1].JobId, mine);
  EXPECT_EQ(jobs[1].Position, 2u);

  // Cancel: a spooling job is marked and stays until the spooler lets it go; a queued job
  // goes at once.
  ASSERT_TRUE(spl().SetJobA(user, mine, 0, nullptr, JOB_CONTROL_CANCEL));
  ASSERT_TRUE(spl().SetJobA(user, queued, 0, nullptr, JOB_CONTROL_CANCEL));
  jobs = Jobs(user, &storage);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].JobId, mine);
  EXPECT_EQ(jobs[1].Status & JOB_STATUS_DELETING, static_cast<DWORD>(JOB_STATUS_DELETING));
  // The tool advances the marked job, which removes it; only other is left.
  ASSERT_EQ(Tool("advance-job \"Laser 1\" " + std::to_string(mine)), 0u);
  jobs = Jobs(user, &storage);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, other);
  SetLastError(0);
  // A removed job's id is answered with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(spl().GetJobA(user, mine, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(StandInSpooler, ConnectionsAndNetworkPortsEnumerateAsOnNt) {
  // The tool adds a connection to \\PRINTSRV\Office with a driver, a port and the share name
  // office.
  ASSERT_EQ(Tool("connect \\\\PRINTSRV\\Office \"Office Driver\" IP_10.0.0.9 office"), 0u);
  // The tool adds port NE01: with a monitor, a description and type 4; the enumeration below has
  // to list it as PORT_TYPE_REDIRECTED.
  ASSERT_EQ(Tool("add-port NE01: \"LPR Port\" \\\\PRINTSRV\\office 4"), 0u);
  // Giving Laser 1 a share name makes it listed with the shared attribute.
  Edit([](SpoolerState& s) {
    ASSERT_EQ(SetStandInPrinterField(s, "Laser 1", "share", "laser"), 0u);
  });

  DWORD needed = 0, count = 0;
  // Only the size is wanted here; the result of the call is not checked.
  spl().EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0,
                      &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2,
                                  buffer.data(), needed, &needed, &count));
  // With both flags set, the listing holds the local printer and then the connection.
  ASSERT_EQ(count, 2u);
  auto* printers = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  EXPECT_STREQ(printers[0].pPrinterName, "Laser 1");
  EXPECT_EQ(printers[0].Attributes,
            static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED));
  EXPECT_STREQ(printers[0].pShareName, "laser");
  // A connection reports its UNC server prefix as the server name and carries the network and
  // shared attributes.
  EXPECT_STREQ(printers[1].pPrinterName, "\\\\PRINTSRV\\Office");
  EXPECT_STREQ(printers[1].pServerName, "\\\\PRINTSRV");
  EXPECT_STREQ(printers[1].pShareName, "office");
  EXPECT_STREQ(printers[1].pPortName, "IP_10.0.0.9");
  EXPECT_EQ(printers[1].Attributes,
            static_cast<DWORD>(PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED));

  // Local printers only: the connection is not listed.
  ASSERT_TRUE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &needed, &count));
  EXPECT_EQ(count, 1u);

  // A connection opens by its UNC name; a shared local printer also as \\this-computer\share.
  EXPECT_NE(Open("\\\\PRINTSRV\\Office", 0), nullptr);
  // A shared local printer also opens as \\this-computer\share; the same share on another server
  // does not open.
  EXPECT_NE(Open(("\\\\" + ComputerName() + "\\laser").c_str(), 0), nullptr);
  EXPECT_EQ(Open("\\\\OTHERSRV\\laser", 0), nullptr);

  spl().EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
  buffer.assign(needed, 0);
  ASSERT_TRUE(spl().EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &count));
  // Three ports: LPT1: and LPT2: from SetUp, then NE01:, listed in the order they were added.
  ASSERT_EQ(count, 3u);
  auto* ports = reinterpret_cast<PORT_INFO_2A*>(buffer.data());
  EXPECT_STREQ(ports[2].pPortName, "NE01:");
  EXPECT_STREQ(ports[2].pMonitorName, "LPR Port");
  EXPECT_STREQ(ports[2].pDescription, "\\\\PRINTSRV\\office");
  EXPECT_EQ(ports[2].fPortType, static_cast<DWORD>(PORT_TYPE_REDIRECTED));
}

TEST_F(StandInSpooler, InjectedFailuresAndASpoiledStateGiveErrorsNotCrashes) {
  HANDLE h = Open("Laser 1", 0);
  ASSERT_NE(h, nullptr);
  // The tool makes the following GetPrinterA calls fail with the given error. The loop below
  // expects exactly two failures, and the call after them succeeds.
  ASSERT_EQ(Tool("fail GetPrinterA 1722 2"), 0u);
  DWORD needed = 0;
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_FALSE(spl().GetPrinterA(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), 1722u);
  }
  // GetPrinter makes two calls, and both succeed, so the injected failures are used up.
  EXPECT_FALSE(GetPrinter(h, 2).empty());

  // A handle that is not ours, and a printer removed under an open handle.
  SetLastError(0);
  EXPECT_FALSE(spl().GetPrinterA(reinterpret_cast<HANDLE>(&needed), 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ASSERT_EQ(Tool("remove-printer \"Laser 1\""), 0u);
  SetLastError(0);
  EXPECT_FALSE(spl().GetPrinterA(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), 1905u);  // the printer has been deleted

  // A state that is not ours is refused until the tool resets it.
  Edit([](SpoolerState& s) { s.magic = 0x12345678; });
  DWORD count = 0;
  SetLastError(0);
  // With the state's magic changed, both this process and the tool refuse the state with
  // ERROR_INVALID_DATA.
  EXPECT_FALSE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(Tool("dump"), static_cast<DWORD>(ERROR_INVALID_DATA));
  ASSERT_EQ(Tool("reset"), 0u);
  // After the reset there is nothing to list, so even a call with no buffer succeeds with count 0.
  // Laser 1 from SetUp is gone as well.
  EXPECT_TRUE(spl().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(StandInSpooler, BroadcastsReachAHiddenWindowOfAnotherProcess) {
  // The probe prints "ready" before any change is made, so every broadcast it has to hear comes
  // after that point.
  Child probe = Start("\"" + BinPath("spooler_broadcast_probe.exe") + "\"");
  ASSERT_TRUE(probe.started);
  ASSERT_EQ(ReadLine(probe.output), "ready");
  ASSERT_EQ(Tool("add-printer \"Laser 2\" \"Laser Driver\" LPT2:"), 0u);  // devices
  std::string id;
  ASSERT_EQ(Tool("add-job \"Laser 2\" doc.txt bob", &id), 0u);            // 1 job
  HANDLE admin = Open("Laser 2", PRINTER_ALL_ACCESS);
  ASSERT_NE(admin, nullptr);
  ASSERT_TRUE(spl().SetPrinterA(admin, 0, nullptr, PRINTER_CONTROL_PURGE));  // 0 jobs
  // While broadcasts are off, the rename sends nothing, so it adds no line to what the probe
  // hears.
  ASSERT_EQ(Tool("broadcasts off"), 0u);
  ASSERT_EQ(Tool("rename-printer \"Laser 2\" \"Laser 3\""), 0u);  // not broadcast
  ASSERT_EQ(Tool("broadcasts on"), 0u);
  ASSERT_EQ(Tool("remove-printer \"Laser 3\""), 0u);  // devices

  // The probe's window is found by its class name and closed with WM_CLOSE, which ends the probe
  // so Finish can collect what it heard.
  HWND window = FindWindowA("SpoolerBroadcastProbe", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  std::string heard;
  Finish(probe, &heard);
  // Sent and posted messages may be dispatched in either order: compare them sorted.
  std::vector<std::string> lines;
  // Splits the output at newlines; text after the last newline is not kept.
  for (size_t pos = 0, end; (end = heard.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(heard.substr(pos, end - pos));
  std::sort(lines.begin(), lines.end());
  // Expected: two device changes (the add and the remove) and the two spooler status lines from
  // the job count going to 1 and then back to 0.
  EXPECT_EQ(lines, (std::vector<std::string>{"spoolerstatus 0 0", "spoolerstatus 0 1",
                                             "wininichange devices", "wininichange devices"}))
      << heard;
}

TEST_F(StandInSpooler, AWindowThatDoesNotAnswerDoesNotHoldTheBroadcastUp) {
  Child stuck = Start("\"" + BinPath("spooler_broadcast_probe.exe") + "\" stuck");
  ASSERT_TRUE(stuck.started);
  ASSERT_EQ(ReadLine(stuck.output), "ready");
  // A send that waited for the stuck window would still run when the wait below ends.
  Child tool = Start("\"" + BinPath("spooler_tool.exe") + "\" add-printer P2 D LPT2:");
  EXPECT_EQ(Finish(tool, nullptr, zp::test::kHungMs), 0u);
  // The stuck probe is killed rather than sent WM_CLOSE; Finish then reaps it and closes its
  // handles.
  TerminateProcess(stuck.process.hProcess, 0);
  Finish(stuck, nullptr);
}

// Reads the device entry of the windows section of the profile, or an empty string when it is
// absent.
std::string ProfileDevice() {
  char device[512];
  GetProfileStringA("windows", "device", "", device, sizeof(device));
  return device;
}

TEST_F(StandInSpooler, DefaultPrinterFollowsRenameAndRemovalAndPortsChangeKind) {
  // The default is set with a different letter case, yet the entry holds the printer's own
  // spelling, in the form name,winspool,port.
  ASSERT_EQ(Tool("default \"laser 1\""), 0u);
  EXPECT_EQ(ProfileDevice(), "Laser 1,winspool,LPT1:");
  ASSERT_EQ(Tool("rename-printer \"Laser 1\" \"Laser 9\""), 0u);
  // Renaming the default printer rewrites the entry; removing it clears the entry. After that, the
  // removed name is refused as the default.
  EXPECT_EQ(ProfileDevice(), "Laser 9,winspool,LPT1:");
  ASSERT_EQ(Tool("remove-printer \"Laser 9\""), 0u);
  EXPECT_EQ(ProfileDevice(), "");
  EXPECT_EQ(Tool("default \"Laser 9\""), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  // A local port turned into a redirected one, as NT lists it.
  ASSERT_EQ(Tool("set-port LPT2: description \\\\HOST\\share"), 0u);
  ASSERT_EQ(Tool("set-port LPT2: type 4"), 0u);
  DWORD needed = 0, count = 0;
  spl().EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(spl().EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  auto* ports = reinterpret_cast<PORT_INFO_2A*>(buffer.data());
  EXPECT_STREQ(ports[1].pDescription, "\\\\HOST\\share");
  EXPECT_EQ(ports[1].fPortType, static_cast<DWORD>(PORT_TYPE_REDIRECTED));
  // An unknown port field is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(Tool("set-port LPT2: colour red"), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace zp
