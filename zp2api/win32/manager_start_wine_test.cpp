// The manager engine's start failing under Wine, as the user sees it: manager_host.exe and
// ZP2api.dll copied into a folder of their own where the agent access library is missing, is
// a library without its entry-point table or one whose table refuses the caller's version.
// The agent link shows its box first (no owner), then the engine's start-failure box on the
// manager window with the error's text; after both are closed the manager window closes and
// WM_CREATE has answered -1062. The boxes are read and closed from this process, as another
// program would.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contracts/win32/zp2api.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::ProgramPath;

constexpr char kCaption[] = "Zerapath Manager";
constexpr char kBoxClass[] = "#32770";
constexpr DWORD kWaitMs = test::kHungMs;

// The text of a message box: its one static control that has a text.
std::string BoxText(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") != 0) continue;
    std::string text = test::TextOf(child);
    if (!text.empty()) return text;
  }
  return {};
}

// Waits for the next box of the process, reads it and presses its OK button.
struct Box {
  std::string text;
  HWND owner = nullptr;
  std::string owner_class;  // read while the owner still exists
};
Box TakeBox(DWORD process_id) {
  Box box;
  HWND window = test::WaitForProcessWindow(process_id, kBoxClass, kCaption, kWaitMs);
  if (window == nullptr) return box;
  box.text = BoxText(window);
  box.owner = GetWindow(window, GW_OWNER);
  char name[64] = {};
  if (box.owner != nullptr) GetClassNameA(box.owner, name, sizeof name);
  box.owner_class = name;
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(test::WaitUntil([&] { return !IsWindow(window); }, kWaitMs)) << box.text;
  return box;
}

// A folder of its own with the manager program and the client API library, and what a
// case puts beside them as the agent access library.
class ManagerFolder {
 public:
  explicit ManagerFolder(const char* name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
    Copy("manager_host.exe", "manager_host.exe");
    Copy("ZP2api.dll", "ZP2api.dll");
  }
  ~ManagerFolder() {
    for (const std::string& file : files_) DeleteFileA((path_ + file).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  void Copy(const char* from, const char* to) {
    EXPECT_TRUE(CopyFileA(ProgramPath(from).c_str(), (path_ + to).c_str(), FALSE)) << from;
    files_.push_back(to);
  }
  std::string Path(const char* file) const { return path_ + file; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

std::string ErrorText(int code) {
  HMODULE library = LoadLibraryA(ProgramPath("ZP2api.dll").c_str());
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, kGetMonitoringFunctionsExport)));
  ZX_MonitoringFunctions zx{};
  char text[516] = {};
  if (get != nullptr && get(&zx) == 0) zx.ZX_MakeErrorString(code, text, sizeof text);
  FreeLibrary(library);
  return text;
}

TEST(ManagerStart, AFailedStartShowsTheLoadBoxThenTheErrorBoxAndClosesTheWindow) {
  struct Case {
    const char* name;
    const char* agent_library;  // copied in as QNapi.dll; none: the library is missing
    const char* load_box;
    int error;
  };
  const char kNotGenuine[] =
      "QNapi.dllが正規のﾊﾞｰｼﾞｮﾝのものでないか、\nまたはﾌｧｲﾙが壊れている可能性があります。";
  const Case cases[] = {
      {"missing", nullptr,
       "QNapi.dllがﾛｰﾄﾞできません。\nZerapath対応ﾌﾟﾘﾝﾀのﾄﾞﾗｲﾊﾞがｲﾝｽﾄｰﾙされていない場合は\n"
       "ﾄﾞﾗｲﾊﾞをｲﾝｽﾄｰﾙしてから御使用ください。",
       -ERROR_MOD_NOT_FOUND},
      {"no_table", "QNRes.DLL", kNotGenuine, -ERROR_PROC_NOT_FOUND},
      {"old_version", "zp2api_old_agent_library.dll", kNotGenuine, -1150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerFolder folder((std::string("zp_manager_start_") + c.name).c_str());
    if (c.agent_library != nullptr) folder.Copy(c.agent_library, "QNapi.dll");
    ChildProcess host;
    ASSERT_TRUE(host.Start("\"" + folder.Path("manager_host.exe") + "\""));

    const Box load = TakeBox(host.ProcessId());
    EXPECT_EQ(load.text, c.load_box);
    EXPECT_EQ(load.owner, nullptr);

    const Box failure = TakeBox(host.ProcessId());
    const std::string error_text = ErrorText(c.error);
    ASSERT_FALSE(error_text.empty()) << "the client API library has no text for " << c.error;
    EXPECT_EQ(failure.text, error_text);
    EXPECT_EQ(failure.owner_class, "ZpManagerHost");  // the manager window

    // The window closed on the posted WM_CLOSE (the host ends with it), and WM_CREATE
    // answered -1062.
    EXPECT_EQ(host.Finish(kWaitMs), 1) << host.Output();
    EXPECT_NE(host.Output().find("manager failed -1062"), std::string::npos) << host.Output();
    if (failure.owner != nullptr) {
      EXPECT_FALSE(IsWindow(failure.owner)) << "the manager window stayed";
    }
  }
}

}  // namespace
}  // namespace zp
