// ZP2Unins.exe run from the system folder, as the Control Panel runs it, against an
// installed suite, the agent's real service and the stand-in generic uninstaller: the
// removal path, the cancel path (with the service stopped, or running and started again),
// the same on Windows 95 (Wine's version setting for the program) with the Windows 95
// agent program, a second uninstaller while the first waits for its user, and the rights
// check.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "setup/win32/process_wait.h"
#include "setup/win32/setup_system.h"
#include "setup/tests/setup_test_support.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp::setup::test {
namespace {

const char kSuite[] = "SOFTWARE\\Kelvo\\Zerapath";
const char kConfirmationTitle[] = "ファイル削除の確認";

// The agent's service.
class AgentService {
 public:
  AgentService() {
    WaitForAgentGone(30000);
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    Run(" -install");
    service_ = OpenServiceA(manager_, "QNAgntNT", SERVICE_ALL_ACCESS);
  }
  ~AgentService() {
    if (service_) {
      SERVICE_STATUS status;
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      WaitFor(SERVICE_STOPPED);
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    CloseServiceHandle(manager_);
    WaitForAgentGone(30000);
  }
  bool Installed() const { return service_ != nullptr; }
  ::testing::AssertionResult Start() {
    if (!StartServiceA(service_, 0, nullptr))
      return zp::test::Seen(false) << "the service did not start: error " << GetLastError();
    ::testing::AssertionResult running = WaitFor(SERVICE_RUNNING);
    if (!running) return running;
    return WaitForAgentEndpoint(30000);
  }
  DWORD State() {
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service_, &status) ? status.dwCurrentState : 0;
  }
  bool Control(DWORD control, SERVICE_STATUS* status) {
    return ControlService(service_, control, status) != 0;
  }
  // The process that serves the service now (0 when none does).
  DWORD ProcessId() {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    return QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof(status), &needed)
               ? status.dwProcessId
               : 0;
  }
  // Waits until the service is in state; a failure says the state it was in.
  ::testing::AssertionResult WaitFor(DWORD state) {
    return zp::test::WaitUntil(
        [this, state] {
          const DWORD now = State();
          return zp::test::Seen(now == state) << "the service's state is " << now;
        },
        zp::test::kHungMs, 100);
  }
  // The service entry is still there (not removed with " -remove").
  bool Registered() {
    SC_HANDLE service = OpenServiceA(manager_, "QNAgntNT", SERVICE_QUERY_STATUS);
    if (!service) return false;
    CloseServiceHandle(service);
    return true;
  }
  void Forget() {
    CloseServiceHandle(service_);
    service_ = nullptr;
  }

 private:
  // The service runs the program of the build folder, as the other tests' agents do (the
  // service control manager of the test bed does not serve a service whose program moved
  // reliably); the uninstaller's " -remove" runs the copy in the system folder.
  static void Run(const char* arguments) { zp::test::RunProgram("QNAgntNT.exe", arguments); }
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

// Wine's version setting for the uninstaller's program file: while it is there, the
// uninstaller runs as on Windows 95.
class Windows95Setting {
 public:
  Windows95Setting() { WriteText(HKEY_CURRENT_USER, kKey, "Version", "win95"); }
  ~Windows95Setting() { DeleteRegistryTree(HKEY_CURRENT_USER, kKey); }

 private:
  static constexpr char kKey[] = "Software\\Wine\\AppDefaults\\ZP2Unins.exe";
};

class ZP2Unins : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = SystemFolder();
    for (const char* file : {"$NAgntNT.000", "$P2Unins.000", "$kdparse.000"})
      DeleteFileA((system_ + file).c_str());
    // An agent process of the test before may still be ending.
    ASSERT_TRUE(WaitForAgentGone(30000));
    for (const char* program : {"ZP2Unins.exe", "QNAgntNT.exe"}) {
      const std::string from = zp::test::ProgramPath(program), to = system_ + program;
      ASSERT_TRUE(zp::test::WaitUntil(
          [&] {
            const bool copied = CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
            return zp::test::Seen(copied) << program << " not copied: error " << GetLastError();
          },
          zp::test::kHungMs, 200));
    }
    WriteFileText(system_ + "Xkdparse.dll", "job-language converter");
    WriteFileText(system_ + "QNapi.007", "numbered aside copy");
    log_ = installation_.work + "\\generic.log";
    SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_LOG", log_.c_str());
    const std::string installed = installation_.installed + "\\";
    SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_PROBE",
                            (installed + "QNrT80.dll;" + installed + "QNrT10.dll;" + installed +
                             "Readme.txt;" + installed + "Admin.hlp")
                                .c_str());
  }
  void TearDown() override {
    for (const char* name : {"ZP_GENERIC_UNINSTALL_LOG", "ZP_GENERIC_UNINSTALL_PROBE",
                             "ZP_GENERIC_UNINSTALL_OUTCOME", "ZP_GENERIC_UNINSTALL_HOLD",
                             "ZP_SETUP_DENY"})
      SetEnvironmentVariableA(name, nullptr);
    for (const char* file : {"ZP2Unins.exe", "QNAgntNT.exe", "Xkdparse.dll", "QNapi.007",
                             "$NAgntNT.000", "$P2Unins.000", "$kdparse.000", "QNAgnt95.exe",
                             "Qnqbt95.dll", "Qnport95.exe"})
      DeleteFileA((system_ + file).c_str());
  }
  // Runs the uninstaller from the system folder and waits for it: its exit code. Its
  // message boxes are answered with OK and kept in boxes_ as "caption|text" lines.
  int Uninstall() {
    zp::test::ChildProcess child;
    if (!child.Start("\"" + system_ + "ZP2Unins.exe\"")) return -2;
    BoxAnswerer answerer(child.ProcessId());
    const int code = child.Finish(120000);
    boxes_.clear();
    for (const BoxAnswerer::Box& box : answerer.Boxes()) boxes_ += box.caption + "|" + box.text + "\n";
    return code;
  }
  std::string Log() { return ReadFileText(log_); }

  RegistrySnapshot snapshot_;
  Installation installation_{"zp2unins_test"};
  std::string system_, log_, boxes_;
};

TEST_F(ZP2Unins, RemovalDeletesKeysAndFilesRemovesTheServiceAndSchedulesTheSystemFiles) {
  AgentService agent;
  ASSERT_TRUE(agent.Installed());
  ASSERT_TRUE(agent.Start());
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "remove");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_EQ(boxes_, "");
  const std::string installed = installation_.installed + "\\";
  // The generic uninstaller got its command line from " -f" on, and did not see the
  // plug-in that was not first installed, the read-me and the admin file.
  EXPECT_EQ(Log(), "command: -f" + installation_.work + "\\Uninst.isu\n" + "absent:" + installed +
                       "QNrT80.dll\npresent:" + installed + "QNrT10.dll\nabsent:" + installed +
                       "Readme.txt\nabsent:" + installed + "Admin.hlp\nended\n");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSuite));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSuite));
  EXPECT_FALSE(FileExists(TempFolder() + "QNrT80.dll"));
  EXPECT_FALSE(FileExists(TempFolder() + "Readme.txt"));
  agent.Forget();
  EXPECT_FALSE(agent.Registered());
  EXPECT_FALSE(FileExists(system_ + "QNapi.007"));
  for (const char* name : {"QNAgntNT.exe", "Xkdparse.dll", "ZP2Unins.exe"})
    EXPECT_FALSE(FileExists(system_ + name)) << name;
  for (const char* aside : {"$NAgntNT.000", "$kdparse.000", "$P2Unins.000"}) {
    EXPECT_TRUE(FileExists(system_ + aside)) << aside;
    EXPECT_NE(PendingRenames().find(aside), std::string::npos) << aside;
  }
  ASSERT_TRUE(RestartWine());
  for (const char* aside : {"$NAgntNT.000", "$kdparse.000", "$P2Unins.000"})
    EXPECT_FALSE(FileExists(system_ + aside)) << aside;
}

// The service installed but stopped: the files come back and the service stays stopped.
TEST_F(ZP2Unins, CancelPutsTheFilesBackAndLeavesAStoppedServiceStopped) {
  AgentService agent;
  ASSERT_TRUE(agent.Installed());
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "cancel");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_EQ(boxes_, "");
  EXPECT_NE(Log().find("absent:" + installation_.installed + "\\QNrT80.dll"), std::string::npos);
  for (const char* file : {"QNrT80.dll", "Readme.txt", "Admin.hlp", "QNrT10.dll"}) {
    EXPECT_EQ(ReadFileText(installation_.installed + "\\" + file), std::string("installed ") + file)
        << file;
    if (std::string(file) != "QNrT10.dll") {
      EXPECT_FALSE(FileExists(TempFolder() + file)) << file;
    }
  }
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Install"));
  EXPECT_TRUE(FileExists(system_ + "ZP2Unins.exe"));
  EXPECT_TRUE(agent.Registered());
  // The uninstaller has ended: a start of the service, had it made one, would show.
  EXPECT_EQ(agent.State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ZP2Unins, CancelAfterStoppingTheRunningAgentPutsTheFilesBackAndStartsItAgain) {
  AgentService agent;
  ASSERT_TRUE(agent.Installed());
  ASSERT_TRUE(agent.Start());
  const DWORD first_process = agent.ProcessId();
  ASSERT_NE(first_process, 0u);
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "cancel");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_EQ(boxes_, "");
  EXPECT_NE(Log().find("absent:" + installation_.installed + "\\QNrT80.dll"), std::string::npos);
  for (const char* file : {"QNrT80.dll", "Readme.txt", "Admin.hlp"})
    EXPECT_EQ(ReadFileText(installation_.installed + "\\" + file), std::string("installed ") + file)
        << file;
  // Stopped for the generic uninstaller, started again after it in a new process, and it
  // takes a stop at once, as when the setup program closes the suite right after a cancel.
  EXPECT_TRUE(agent.WaitFor(SERVICE_RUNNING));
  EXPECT_NE(agent.ProcessId(), first_process);
  SERVICE_STATUS status = {};
  EXPECT_TRUE(agent.Control(SERVICE_CONTROL_STOP, &status)) << "the service took no stop";
  EXPECT_TRUE(agent.WaitFor(SERVICE_STOPPED));
}

// On Windows 95 the agent is the program QNAgnt95 in the system folder: the uninstaller
// closes its window, waits for its process to end and deletes the Windows 95 system files;
// Windows NT's service, files and self-removal are left alone.
TEST_F(ZP2Unins, OnWindows95RemovalClosesTheAgentProgramAndDeletesItsSystemFiles) {
  Windows95Setting windows95;
  const std::string agent95 = system_ + "QNAgnt95.exe";
  ASSERT_TRUE(CopyFileA(zp::test::ProgramPath("QNAgnt95.exe").c_str(), agent95.c_str(), FALSE));
  WriteFileText(system_ + "Qnqbt95.dll", "port library");
  WriteFileText(system_ + "Qnport95.exe", "port helper");
  zp::test::ChildProcess agent;
  ASSERT_TRUE(agent.Start("\"" + agent95 + "\""));
  ASSERT_NE(zp::test::WaitForWindow("QNAgnt95Class", "QNAgnt95", zp::test::kHungMs), nullptr);
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "remove");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_EQ(boxes_, "");
  EXPECT_EQ(agent.Finish(0), 0);  // it had ended on its own
  const std::string installed = installation_.installed + "\\";
  // No administrator files on Windows 95: the generic uninstaller saw the admin file.
  EXPECT_NE(Log().find("absent:" + installed + "QNrT80.dll\n"), std::string::npos);
  EXPECT_NE(Log().find("present:" + installed + "Admin.hlp\n"), std::string::npos);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSuite));
  for (const char* name : {"QNAgnt95.exe", "Xkdparse.dll", "Qnqbt95.dll", "Qnport95.exe"})
    EXPECT_FALSE(FileExists(system_ + name)) << name;
  for (const char* name : {"QNAgntNT.exe", "ZP2Unins.exe", "QNapi.007"})
    EXPECT_TRUE(FileExists(system_ + name)) << name;
  EXPECT_FALSE(FileExists(system_ + "$NAgntNT.000"));
}

// A manager that does not end is waited for within a bound, then the uninstaller goes on
// with a notice; after a cancel it tells how to start the agent again.
TEST_F(ZP2Unins, OnWindows95CancelWaitsForTheManagerWithABoundAndTellsHowToRestartTheAgent) {
  Windows95Setting windows95;
  const std::string manager_program = installation_.work + "\\QNADMIN.EXE";
  ASSERT_TRUE(CopyFileA(zp::test::ProgramPath("testbed_keeper.exe").c_str(),
                        manager_program.c_str(), FALSE));
  zp::test::ChildProcess manager;
  ASSERT_TRUE(manager.Start("\"" + manager_program + "\""));
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "cancel");
  const DWORD start = GetTickCount();
  EXPECT_EQ(Uninstall(), 0);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, kProcessWaitLimitMs - 1000) << "the uninstaller did not wait for the manager";
  // It went on while the manager still ran: its wait has a bound, whatever the machine's speed.
  EXPECT_EQ(WaitForSingleObject(manager.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the manager had ended before the uninstaller went on";
  manager.Finish(0);

  EXPECT_EQ(boxes_,
            "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 情報|QNADMIN.EXEプロセスがまだ動作している可能性があり、\n"
            "削除に失敗するかもしれません。\n"
            "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 情報|Zerapath ｻｰﾋﾞｽが停止しました。ｻｰﾋﾞｽを再開させるには、\n"
            "「Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ」でｻｰﾋﾞｽを開始させてください。\n");
  EXPECT_NE(Log().find("command:"), std::string::npos);
  for (const char* file : {"QNrT80.dll", "Readme.txt", "Admin.hlp"})
    EXPECT_EQ(ReadFileText(installation_.installed + "\\" + file), std::string("installed ") + file)
        << file;
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Install"));
}

TEST_F(ZP2Unins, ASecondUninstallerEndsAtOnceWhileTheFirstWaitsForItsUser) {
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "cancel");
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_HOLD", "1");
  zp::test::ChildProcess first;
  ASSERT_TRUE(first.Start("\"" + system_ + "ZP2Unins.exe\""));
  HWND confirmation = zp::test::WaitForWindow(nullptr, kConfirmationTitle, 60000);
  ASSERT_NE(confirmation, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_LT(GetTickCount() - start, 10000u);
  PostMessageA(confirmation, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Finish(60000), 0);
  // One run of the generic uninstaller, and its files are back.
  const std::string log = Log();
  EXPECT_EQ(log.find("command:"), log.rfind("command:"));
  EXPECT_TRUE(FileExists(installation_.installed + "\\QNrT80.dll"));
}

TEST_F(ZP2Unins, AUserWithoutRightsMayUninstallOnlyWhileModuleAdminIsOff) {
  SetEnvironmentVariableA("ZP_SETUP_DENY", "admin");
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_OUTCOME", "cancel");
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Install", "ModuleAdmin", "on");
  {
    zp::test::ChildProcess uninstaller;
    ASSERT_TRUE(uninstaller.Start("\"" + system_ + "ZP2Unins.exe\""));
    BoxAnswerer boxes(uninstaller.ProcessId());
    ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
    EXPECT_EQ(uninstaller.Finish(), 0);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Zerapath ｱﾝｲﾝｽﾄｰﾗ -- 警告");
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Zerapath をｱﾝｲﾝｽﾄｰﾗするには、権限が不足しています。\nｼｽﾃﾑ管理者に問い合わせてください。");
    EXPECT_EQ(Log(), "");
  }
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Install", "ModuleAdmin", "off");
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_NE(Log().find("command:"), std::string::npos);
}

TEST(ProcessWait, WaitsWithABoundForAProgramsProcessesToEnd) {
  EXPECT_TRUE(WaitUntilProcessGone("no_such_program.exe", 0));
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_HOLD", "1");
  zp::test::ChildProcess holder;
  ASSERT_TRUE(holder.Start("\"" + zp::test::ProgramPath("generic_uninstaller_standin.exe") + "\""));
  SetEnvironmentVariableA("ZP_GENERIC_UNINSTALL_HOLD", nullptr);
  HWND window = zp::test::WaitForWindow(nullptr, "ファイル削除の確認", zp::test::kHungMs);
  ASSERT_NE(window, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(WaitUntilProcessGone("GENERIC_UNINSTALLER_STANDIN.EXE", 600));
  EXPECT_GE(GetTickCount() - start, 550u);
  EXPECT_LT(GetTickCount() - start, 5000u);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntilProcessGone("generic_uninstaller_standin.exe", zp::test::kHungMs));
  EXPECT_EQ(holder.Finish(), 0);
}

}  // namespace
}  // namespace zp::setup::test
