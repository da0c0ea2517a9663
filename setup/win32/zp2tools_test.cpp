// ZP2Tools.dll as the setup program calls it: loaded by path, its exports bound by name,
// against an installed suite of files and keys in the test bed, with every message box
// read and answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "setup/tests/setup_test_support.h"
#include "setup/win32/zp2tools.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/portable/seen.h"

namespace zp::setup::test {
namespace {

// The suite's own key, looked at under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
const char kSuite[] = "SOFTWARE\\Kelvo\\Zerapath";
// Holds the Windows 95 agent's "Zerapath Agent" value, which the logical check reads only when
// is_nt is 0 and the registry cleanup deletes.
const char kRunServices[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";

class Tools {
 public:
  Tools() : module_(LoadLibraryA(zp::test::ProgramPath("ZP2Tools.dll").c_str())) {}
  ~Tools() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  template <class F>
  F Bind(const char* name) const {
    // GetProcAddress gives null for a name the library does not export; only the export-list test
    // checks for that.
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

// decltype of the header's declaration gives the pointer type, so each call keeps WINAPI and the
// declared parameters, and #name looks up the undecorated export name.
#define ZP_EXPORT(tools, name) (tools).Bind<decltype(&::name)>(#name)

class ZP2Tools : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(tools_.module(), nullptr); }
  // Members are built in this order and torn down in reverse, so the library is freed first, then
  // the installation, then the snapshot.
  RegistrySnapshot snapshot_;
  Installation installation_{"zp2tools_test"};
  Tools tools_;
};

// The names are in ordinal order, so names[ordinal - 1] must resolve to the same address as the
// ordinal itself, matching the numbering in the header.
TEST_F(ZP2Tools, ExportsItsTwentyFunctionsByNameAndOrdinal) {
  const char* names[] = {
      "ZP2DeleteFileNTDLL", "ZP2DispRecoverMsgDLL", "ZP2DrawMyBitmapDLL", "ZP2EndProcessDLL",
      "ZP2ExecLMDLL",       "ZP2FileCheckDLL",      "ZP2FileCopyAttrDLL", "ZP2FileCopyDLL",
      "ZP2FileDeleteDLL",   "ZP2GetSystemTimeDLL",  "ZP2GetUserDLL",      "ZP2IsAdminUserDLL",
      "ZP2IsRegWriteDLL",   "ZP2LogicalCheckDLL",   "ZP2MoveFileNTDLL",   "ZP2RegAddInfoDLL",
      "ZP2RegAllDeleteDLL", "ZP2RegCreateKeyDLL",   "ZP2TDeleteFileDLL",  "ZP2UninstDiffVerDLL"};
  for (int ordinal = 1; ordinal <= 20; ++ordinal) {
    FARPROC by_name = GetProcAddress(tools_.module(), names[ordinal - 1]);
    ASSERT_NE(by_name, nullptr) << names[ordinal - 1];
    EXPECT_EQ(by_name, GetProcAddress(tools_.module(), MAKEINTRESOURCEA(ordinal)))
        << names[ordinal - 1];
  }
}

TEST_F(ZP2Tools, LogicalCheckPassesForAnIntactInstallationAndFailsPerPart) {
  auto check = ZP_EXPORT(tools_, ZP2LogicalCheckDLL);
  BoxAnswerer boxes;
  const std::string ini = installation_.ini;
  const std::string installed = installation_.installed;
  // An intact installation passes both the Windows NT and the Windows 95 variant of the check.
  EXPECT_EQ(check(1, ini.c_str()), 1);
  EXPECT_EQ(check(0, ini.c_str()), 1);
  // Each breakage damages one part; is_nt picks the variant of the check that must then fail.
  struct Breakage {
    const char* what;
    std::function<void()> apply;
    int is_nt;
  } breakages[] = {
      {"agent setting missing",
       [] { DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\QNAgnt", "Trap"); }, 1},
      {"version key missing",
       [] { RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\4.10"); }, 1},
      {"driver model differs",
       [] { WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\VLP-T80", "Model", "VLP-T90"); }, 1},
      {"Windows 95 agent entry wrong",
       [] { WriteText(HKEY_LOCAL_MACHINE, kRunServices, "Zerapath Agent", "QNAGNT95.EX"); }, 0},
      {"installed file missing", [installed] { DeleteFileA((installed + "\\QNlist.exe").c_str()); }, 1},
      {"system file missing",
       [] { DeleteFileA((SystemFolder() + "ZpSetupTest95.dll").c_str()); }, 0},
      {"plug-in file missing", [installed] { DeleteFileA((installed + "\\QNrT80.dll").c_str()); }, 1},
      // The file exists beside the installation folder: a path in `Resource` is refused.
      {"plug-in named with a path",
       [installed] {
         WriteFileText(installed + "\\..\\QNrT80.dll", "outside");
         WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\VLP-T80", "Resource",
                   "..\\QNrT80.dll");
       },
       1},
  };
  for (const Breakage& breakage : breakages) {
    // Built before the breakage and destroyed at the end of each pass, so each breakage is applied
    // to an installation set up anew, not one already damaged by the pass before.
    RegistrySnapshot intact;
    Installation fresh("zp2tools_test");
    breakage.apply();
    // The check is still given installation_'s ini folder; fresh was built under the same name.
    EXPECT_EQ(check(breakage.is_nt, ini.c_str()), 0) << breakage.what;
    // The Windows NT check does not look at the Windows 95 agent's entry or files.
    if (!breakage.is_nt) {
      // A breakage that only the Windows 95 variant sees must leave the Windows NT variant
      // passing.
      EXPECT_EQ(check(1, ini.c_str()), 1) << breakage.what;
    }
  }
  EXPECT_TRUE(boxes.Boxes().empty()) << "a check showed a message box";
}

TEST_F(ZP2Tools, FileChecksAndDeletionFollowTheIniFileAndReportAMissingOne) {
  auto file_check = ZP_EXPORT(tools_, ZP2FileCheckDLL);
  auto file_delete = ZP_EXPORT(tools_, ZP2FileDeleteDLL);
  const std::string ini = installation_.ini;
  const std::string installed = installation_.installed;
  const std::string empty = installation_.work + "\\empty";
  CreateDirectoryA(empty.c_str(), nullptr);
  // The empty folder holds none of the listed files, so the check passes.
  EXPECT_EQ(file_check(empty.c_str(), ini.c_str()), 1);
  // The installation holds files from the lists, so the check answers 0.
  EXPECT_EQ(file_check(installed.c_str(), ini.c_str()), 0);
  // A trailing backslash on the folder is accepted; every file of both lists is then deleted.
  EXPECT_EQ(file_delete((installed + "\\").c_str(), ini.c_str()), 1);
  for (const char* gone : {"QNadmin.exe", "QNlist.exe", "QNrT10.dll", "QNrT80.dll"})
    EXPECT_FALSE(FileExists(installed + "\\" + gone)) << gone;
  EXPECT_TRUE(FileExists(installed + "\\Readme.txt"));
  EXPECT_EQ(file_check(installed.c_str(), ini.c_str()), 1);

  BoxAnswerer boxes;
  // The empty folder has no ZPath2.ini: the table builder shows its own box, then the export shows
  // another, two in all.
  EXPECT_EQ(file_check(installed.c_str(), empty.c_str()), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(2, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "ZPT2CreateFileTable()");
  EXPECT_EQ(boxes.Boxes()[0].text, empty + "\\ZPath2.iniﾌｧｲﾙが見つからない");
  EXPECT_EQ(boxes.Boxes()[1].caption, "ZP2FileCheckDLL()");
  EXPECT_EQ(boxes.Boxes()[1].text, "ﾒﾓﾘ確保に失敗");
  // A 250-character ini folder is refused by the table builder with a parameter error, and the
  // delete export adds its own box, making four in all.
  const std::string long_folder(250, 'a');
  EXPECT_EQ(file_delete(installed.c_str(), long_folder.c_str()), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(4, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[2].caption, "ZP2TCreateFileTable()");
  EXPECT_EQ(boxes.Boxes()[2].text, "ﾊﾟﾗﾒｰﾀｴﾗｰ");
  EXPECT_EQ(boxes.Boxes()[3].caption, "ZP2FileDeleteDLL()");
}

TEST_F(ZP2Tools, SetsAFileAsideUnderTheFirstFreeNumberAndRefusesLongNames) {
  auto delete_nt = ZP_EXPORT(tools_, ZP2DeleteFileNTDLL);
  const std::string folder = installation_.work;
  // No QNapi.dll in the folder: nothing is set aside and the call still succeeds.
  EXPECT_EQ(delete_nt(folder.c_str(), "QNapi.dll"), 1);  // nothing to set aside
  EXPECT_FALSE(FileExists(folder + "\\QNapi.000"));
  WriteFileText(folder + "\\QNapi.dll", "in use");
  // With .000 and .001 taken, QNapi.dll has its last three characters replaced by the first free
  // number and becomes QNapi.002.
  WriteFileText(folder + "\\QNapi.000", "older");
  WriteFileText(folder + "\\QNapi.001", "older");
  EXPECT_EQ(delete_nt(folder.c_str(), "QNapi.dll"), 1);
  EXPECT_FALSE(FileExists(folder + "\\QNapi.dll"));
  EXPECT_EQ(ReadFileText(folder + "\\QNapi.002"), "in use");
  // The aside copy is listed among the renames pending for the next restart, where it is deleted.
  EXPECT_NE(PendingRenames().find("zp2tools_test\\QNapi.002"), std::string::npos);

  BoxAnswerer boxes;
  // A name one character longer than sixteen is refused with a parameter-error box.
  EXPECT_EQ(delete_nt(folder.c_str(), "ABCDEFGHIJKLM.dll"), 0);  // 16 + 1 characters
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "Zerapath DLLﾂｰﾙｽ");
  EXPECT_EQ(boxes.Boxes()[0].text, "ﾊﾟﾗﾒｰﾀｴﾗｰ");
  // The move export refuses a two-character name with a box too, making two boxes.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2MoveFileNTDLL)(folder.c_str(), "ab"), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(2, zp::test::kHungMs));
}

TEST_F(ZP2Tools, ReplacesASystemFileInUseAndTheAsideCopyGoesAtTheRestart) {
  const std::string system = SystemFolder();
  const std::string source = installation_.work;
  // A leftover from an earlier run would take number 000 and push the aside copy to 001.
  DeleteFileA((system + "ZpInUse.000").c_str());
  ASSERT_TRUE(CopyFileA(zp::test::ProgramPath("QNMSGDLG.dll").c_str(), (system + "ZpInUse.dll").c_str(),
                        FALSE));
  // Keeping the library loaded holds the system copy in use while the move replaces it.
  HMODULE in_use = LoadLibraryA((system + "ZpInUse.dll").c_str());
  ASSERT_NE(in_use, nullptr);
  WriteFileText(source + "\\ZpInUse.dll", "new version");
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2MoveFileNTDLL)(source.c_str(), "ZpInUse.dll"), 1);
  EXPECT_EQ(ReadFileText(system + "ZpInUse.dll"), "new version");
  // The in-use copy was renamed aside as .000 rather than deleted.
  EXPECT_TRUE(FileExists(system + "ZpInUse.000"));
  FreeLibrary(in_use);
  // Restarting Wine carries out the pending renames, which deletes the aside copy.
  ASSERT_TRUE(RestartWine());
  EXPECT_FALSE(FileExists(system + "ZpInUse.000"));
  DeleteFileA((system + "ZpInUse.dll").c_str());
}

TEST_F(ZP2Tools, CopiesWithNormalAttributesAndReportsAFailedDeletion) {
  const std::string a = installation_.work + "\\a.txt", b = installation_.work + "\\b.txt";
  WriteFileText(a, "a");
  WriteFileText(b, "b");
  // b exists and is read-only, so the plain copy with fail_if_exists set must fail.
  SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2FileCopyDLL)(a.c_str(), b.c_str(), TRUE), 0);
  // The attribute copy sets the read-only target to normal first, so overwriting succeeds and
  // leaves the copy with normal attributes.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2FileCopyAttrDLL)(a.c_str(), b.c_str(), FALSE), 1);
  EXPECT_EQ(ReadFileText(b), "a");
  EXPECT_EQ(GetFileAttributesA(b.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2TDeleteFileDLL)(b.c_str()), 1);
  BoxAnswerer boxes;
  // b is already gone, so the second deletion fails and its box names the path followed by the
  // export's text.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2TDeleteFileDLL)(b.c_str()), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "ZP2TDeleteFile()");
  EXPECT_EQ(boxes.Boxes()[0].text, b + "ﾌｧｲﾙ削除に失敗");
}

// A window of the suite on a thread of its own; a hung one stops reading its messages.
class StandInWindow {
 public:
  // The window is made on its own thread, so only that thread answers messages sent to it.
  StandInWindow(const char* class_name, const char* title, bool hung = false) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, class_name, title, hung, ready] {
      WNDCLASSA window_class = {};
      window_class.lpfnWndProc = DefWindowProcA;
      window_class.hInstance = GetModuleHandleA(nullptr);
      window_class.lpszClassName = class_name;
      RegisterClassA(&window_class);
      window_ = CreateWindowA(class_name, title, WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
      SetEvent(ready);
      // A hung window's thread only waits on release_, so any message sent to the window goes
      // unanswered until the test ends.
      if (hung) {
        WaitForSingleObject(release_, 60000);
      } else {
        MSG message;
        // Arriving input yields WAIT_OBJECT_0 + 1 and is dispatched; release_ being set or a
        // minute passing ends the loop, as does the window being destroyed by a WM_CLOSE that
        // DefWindowProcA handles.
        while (IsWindow(window_) &&
               MsgWaitForMultipleObjects(1, &release_, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
          while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      }
      // DestroyWindow must run on the thread that created the window, so the thread itself removes
      // a window still open.
      if (IsWindow(window_)) DestroyWindow(window_);
    });
    // The constructor returns only once the window exists, so the export under test can find it.
    WaitForSingleObject(ready, zp::test::kHungMs);
    CloseHandle(ready);
  }
  ~StandInWindow() {
    SetEvent(release_);
    thread_.join();
    CloseHandle(release_);
  }
  bool Open() const { return IsWindow(window_) != FALSE; }

 private:
  HWND window_ = nullptr;
  HANDLE release_ = nullptr;
  std::thread thread_;
};

TEST_F(ZP2Tools, EndProcessClosesTheSuitesWindowsAndPassesOverAHungOne) {
  StandInWindow manager_help("ZpTestHelp", "Zerapath Managerのヘルプ");
  StandInWindow list_help("ZpTestHelp", "Zerapath Vistrelのヘルプ");
  StandInWindow monitor_help("ZpTestHelp", "Zerapath ステータスモニタのヘルプ");
  StandInWindow popup_1("ZpTestPopup", "Zerapath 印刷終了通知");
  // A hung popup between two answering ones with the same title: the export must go past it and
  // still close the second.
  StandInWindow hung_popup("ZpTestPopup", "Zerapath 印刷終了通知", true);
  StandInWindow popup_2("ZpTestPopup", "Zerapath 印刷終了通知");
  StandInWindow manager("ZpTestManager", "Zerapath Manager");
  StandInWindow agent("QNAgnt95Class", "QNAgnt95");
  // Same class as the agent but another title; it must stay open, so windows are matched on class
  // and title together.
  StandInWindow other_agent_title("QNAgnt95Class", "QNAgnt95 (other)");
  const DWORD start = GetTickCount();
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2EndProcessDLL)(0), 1);
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_TRUE(hung_popup.Open()) << "the hung popup was closed";
  EXPECT_TRUE(other_agent_title.Open()) << "a window of another title was closed";
  const char* const names[] = {"manager help", "list help", "monitor help", "popup 1",
                               "popup 2",      "manager",   "agent"};
  const StandInWindow* const closed[] = {&manager_help, &list_help, &monitor_help, &popup_1,
                                         &popup_2,      &manager,   &agent};
  for (size_t i = 0; i < std::size(closed); ++i)
    EXPECT_FALSE(closed[i]->Open()) << "the " << names[i] << " window is still open";
}

// Whether the service is in state; a failure says the state it is in.
::testing::AssertionResult ServiceIs(SC_HANDLE service, DWORD state, SERVICE_STATUS* status) {
  if (!QueryServiceStatus(service, status))
    return zp::test::Seen(false) << "the service's state cannot be read: " << GetLastError();
  return zp::test::Seen(status->dwCurrentState == state)
         << "the service's state is " << status->dwCurrentState;
}

TEST_F(ZP2Tools, EndProcessStopsTheAgentServiceOnWindowsNt) {
  ASSERT_TRUE(WaitForAgentGone(30000));
  ASSERT_EQ(zp::test::RunProgram("QNAgntNT.exe", "-install"), 0);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, "QNAgntNT", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status = {};
  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << "error " << GetLastError();
  EXPECT_TRUE(zp::test::WaitUntil([&] { return ServiceIs(service, SERVICE_RUNNING, &status); },
                                  zp::test::kHungMs));
  // The agent serves its endpoint before the export is called, so the stop meets a fully started
  // agent.
  ASSERT_TRUE(WaitForAgentEndpoint(30000));
  // With is_nt set, ending the suite stops the agent's service.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2EndProcessDLL)(1), 1);
  EXPECT_TRUE(zp::test::WaitUntil([&] { return ServiceIs(service, SERVICE_STOPPED, &status); },
                                  zp::test::kHungMs));
  // Already stopped: nothing to send, nothing reported.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2EndProcessDLL)(1), 1);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  EXPECT_EQ(zp::test::RunProgram("QNAgntNT.exe", "-remove"), 0);
  EXPECT_TRUE(WaitForAgentGone(30000));
}

TEST_F(ZP2Tools, RecordsPrintersAndCreatesAndDeletesTheSuitesKeys) {
  auto add = ZP_EXPORT(tools_, ZP2RegAddInfoDLL);
  const char* list_key = "SOFTWARE\\Kelvo\\Zerapath+\\4.10";
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, list_key);
  EXPECT_EQ(add("A"), 1);
  EXPECT_EQ(add("B"), 1);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, list_key, "InstalledPrinter"), "A,B,");
  // Past the 259 characters a fixed buffer would hold.
  const std::string long_name(300, 'P');
  // The long name is appended whole, so later additions follow it.
  EXPECT_EQ(add(long_name.c_str()), 1);
  EXPECT_EQ(add("C"), 1);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, list_key, "InstalledPrinter"), "A,B," + long_name + ",C,");

  auto create = ZP_EXPORT(tools_, ZP2RegCreateKeyDLL);
  EXPECT_EQ(create(HKEY_CURRENT_USER, "SOFTWARE\\Kelvo\\Zerapath\\Created"), 1);
  // The key now exists, so the second creation reports 0.
  EXPECT_EQ(create(HKEY_CURRENT_USER, "SOFTWARE\\Kelvo\\Zerapath\\Created"), 0);

  auto delete_all = ZP_EXPORT(tools_, ZP2RegAllDeleteDLL);
  // The installation had the RunServices value, so its deletion makes the result 1.
  EXPECT_EQ(delete_all(), 1);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSuite));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSuite));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10"));
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRunServices, "Zerapath Agent"), "<missing>");
  // The printer list lives under "Zerapath+", a sibling of kSuite rather than a subkey, so it
  // outlives the cleanup.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, list_key, "InstalledPrinter"), "A,B," + long_name + ",C,");
  // The RunServices value is already gone, so a second cleanup answers 0.
  EXPECT_EQ(delete_all(), 0);
}

TEST_F(ZP2Tools, AccessChecksAnswerAndCanBeDeniedForTests) {
  auto admin = ZP_EXPORT(tools_, ZP2IsAdminUserDLL);
  auto write = ZP_EXPORT(tools_, ZP2IsRegWriteDLL);
  EXPECT_EQ(admin(), 1);
  EXPECT_EQ(write(), 1);
  // ZP_SETUP_DENY names one check to fail; the other still answers 1.
  SetEnvironmentVariableA("ZP_SETUP_DENY", "admin");
  EXPECT_EQ(admin(), 0);
  EXPECT_EQ(write(), 1);
  SetEnvironmentVariableA("ZP_SETUP_DENY", "write");
  EXPECT_EQ(admin(), 1);
  EXPECT_EQ(write(), 0);
  SetEnvironmentVariableA("ZP_SETUP_DENY", nullptr);
}

TEST_F(ZP2Tools, TellsTheTimeAndTheUser) {
  char time[15] = {};
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2GetSystemTimeDLL)(time), 1);
  EXPECT_EQ(std::string(time).size(), 14u);
  EXPECT_EQ(std::string(time).find_first_not_of("0123456789"), std::string::npos);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(std::to_string(now.wYear), std::string(time, 4));
  char user[260] = {};
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2GetUserDLL)(user), 1);
  EXPECT_NE(user[0], '\0');
}

TEST_F(ZP2Tools, StartsTheLanguageMonitorInstallerUnlessSkipped) {
  auto exec = ZP_EXPORT(tools_, ZP2ExecLMDLL);
  const std::string log = installation_.work + "\\lm.log";
  SetEnvironmentVariableA("ZP_LANGUAGE_MONITOR_LOG", log.c_str());
  const std::string installer = zp::test::ProgramPath("language_monitor_installer_standin.exe");
  EXPECT_EQ(exec(1, installer.c_str()), 1);
  EXPECT_EQ(exec(0, installer.c_str()), 1);
  // The export returns once the program starts, so the log is waited for.
  EXPECT_TRUE(zp::test::WaitUntil([&] { return !ReadFileText(log).empty(); }, zp::test::kHungMs))
      << "the language monitor installer did not run";
  EXPECT_EQ(ReadFileText(log), "command: -install\n");
  BoxAnswerer boxes;
  // A program that does not exist fails to start, giving the box and 0.
  EXPECT_EQ(exec(0, (installation_.work + "\\missing.exe").c_str()), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "ZP2ExecLMDLL()");
  EXPECT_EQ(boxes.Boxes()[0].text, "ﾗﾝｹﾞｰｼﾞﾓﾆﾀの起動に失敗");
  SetEnvironmentVariableA("ZP_LANGUAGE_MONITOR_LOG", nullptr);
}

TEST_F(ZP2Tools, RecoveryNoticeListsThePresentFiles) {
  auto notice = ZP_EXPORT(tools_, ZP2DispRecoverMsgDLL);
  BoxAnswerer boxes;
  // A deleted file drops out of the list the notice shows.
  DeleteFileA((installation_.installed + "\\QNlist.exe").c_str());
  EXPECT_EQ(notice(installation_.installed.c_str(), installation_.ini.c_str(), 1), 1);
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "情報");
  // The installation folder with its trailing backslash, the present files each followed by a
  // comma, a blank line, then the system folder and its present Windows NT file, then the notice
  // text.
  EXPECT_EQ(boxes.Boxes()[0].text,
            installation_.installed + "\\\nQNadmin.exe,QNrT10.dll,QNrT80.dll,\n\n" + SystemFolder() +
                "\nZpSetupTestNT.dll,\n\n前回のアンインストール時に削除できなかたファイルが\n"
                "残っているため、復旧インストールを行います。\nなお、場合によっては、この復旧インストール後に、\n"
                "再度復旧インストールが必要になることがあります。");
  // Nothing left: no notice.
  const std::string empty = installation_.work + "\\empty";
  CreateDirectoryA(empty.c_str(), nullptr);
  DeleteFileA((SystemFolder() + "ZpSetupTestNT.dll").c_str());
  // A notice box is modal: had one been shown, it was answered (and counted) before the
  // call returned.
  EXPECT_EQ(notice(empty.c_str(), installation_.ini.c_str(), 1), 1);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(ZP2Tools, UninstallOfADifferentVersionAsksFirstAndNeedsTheUninstaller) {
  auto uninstall = ZP_EXPORT(tools_, ZP2UninstDiffVerDLL);
  DeleteFileA((SystemFolder() + "ZP2Unins.exe").c_str());
  // Boxes of this process are answered No: declining the warning returns 0 after the single box.
  BoxAnswerer boxes(GetCurrentProcessId(), IDNO);
  EXPECT_EQ(uninstall(), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "警告");
  // Answering Yes goes on to look for the uninstaller, whose absence adds a second box, the third
  // overall.
  boxes.SetAnswer(IDYES);
  EXPECT_EQ(uninstall(), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(3, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[2].caption, "問題");
  EXPECT_EQ(boxes.Boxes()[2].text, "ZP2Unins.exeﾌｧｲﾙが見つからないので、ｱﾝｲﾝｽﾄｰﾙできません。");
}

TEST_F(ZP2Tools, DrawsItsPictureOverTheDialogItem) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "ZpTestPicture";
  RegisterClassA(&window_class);
  HWND dialog = CreateWindowA("ZpTestPicture", "setup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                              300, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND item = CreateWindowA("ZpTestPicture", "", WS_CHILD | WS_VISIBLE, 10, 10, 60, 120, dialog,
                            reinterpret_cast<HMENU>(1071), GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(item, nullptr);
  UpdateWindow(dialog);
  // Resource 101 of the library is stretched over the item; the pixel then read from it is the
  // colour the test expects at that corner.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2DrawMyBitmapDLL)(dialog, 101), 1);
  HDC dc = GetDC(item);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 128));
  ReleaseDC(item, dc);
  BoxAnswerer boxes;
  // No bitmap 999 among the library's resources, so the load fails with the box and 0.
  EXPECT_EQ(ZP_EXPORT(tools_, ZP2DrawMyBitmapDLL)(dialog, 999), 0);
  ASSERT_TRUE(boxes.WaitForBoxes(1, zp::test::kHungMs));
  EXPECT_EQ(boxes.Boxes()[0].caption, "ZP2DrawBitmapDLL()");
  EXPECT_EQ(boxes.Boxes()[0].text, "ﾋﾞｯﾄﾏｯﾌﾟ表示ｴﾗｰ");
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace zp::setup::test
