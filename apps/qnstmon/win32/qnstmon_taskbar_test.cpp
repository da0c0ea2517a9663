// QNstmon.exe in Wine's desktop "shell", the desktop with a taskbar, on the test bed's
// screen: started with a printer's name beside the scripted client API library
// (apps/qnstmon/tests/scripted_zp2api.cpp), driven by the manager's status notices. A
// monitor that minimises itself after an error it has shown keeps its taskbar button,
// through which a person brings it back.
//
// Wine's taskbar gives each window's button the window's handle as its control id and hides
// the button of a window that is not visible; it looks at the windows again only when a
// window's thread posts the desktop window a notice of it, in the taskbar's own thread
// (seen under Wine 8; docs/wine-test-bed.md).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "contracts/portable/client_records.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"
#include "tests/support/portable/seen.h"

namespace {

using zp::test::FindDescendant;
using zp::test::Seen;
using zp::test::TextOf;
using zp::test::WaitUntil;

constexpr char kPrinter[] = "ﾀｽｸﾊﾞｰ Laser";
constexpr char kTitle[] = "Zerapath (ﾀｽｸﾊﾞｰ Laser)";
constexpr char kPrinterKey[] = "Software\\Kelvo\\Zerapath\\QNstmon\\ﾀｽｸﾊﾞｰ Laser";
constexpr char kReady[] = "印刷できます";
constexpr char kJam[] = "用紙が詰まりました";
constexpr int kStatusTitle = 1009;

// The child of the taskbar whose control id is id: the button of the window id, or (id 0)
// the start button; null when there is none.
HWND TaskbarChild(LONG_PTR id) {
  struct Search {
    LONG_PTR id;
    HWND child;
  } search{id, nullptr};
  HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
  if (taskbar == nullptr) return nullptr;
  EnumChildWindows(
      taskbar,
      [](HWND child, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (GetWindowLongPtrA(child, GWLP_ID) != s->id) return TRUE;
        s->child = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.child;
}

HWND TaskbarButton(HWND window) { return TaskbarChild(reinterpret_cast<LONG_PTR>(window)); }

::testing::AssertionResult HasShownButton(HWND window) {
  HWND button = TaskbarButton(window);
  return Seen(button != nullptr && IsWindowVisible(button))
         << (button == nullptr ? "no taskbar button" : "its taskbar button is hidden");
}

// Returns once the taskbar has handled every notice posted to the desktop window before the
// call: the taskbar's thread, which is the desktop window's, takes its posted messages in
// order, and a state change posted to the start button after them shows when it is taken.
// Unlike a window of the test's own, this gives the taskbar no notice, which would have it
// look at every window again.
::testing::AssertionResult TaskbarHandledEarlierNotices() {
  HWND start = TaskbarChild(0);
  if (start == nullptr) return Seen(false) << "no start button";
  if (GetWindowThreadProcessId(start, nullptr) !=
      GetWindowThreadProcessId(GetDesktopWindow(), nullptr))
    return Seen(false) << "the start button is not of the desktop window's thread";
  PostMessageA(start, BM_SETSTATE, TRUE, 0);
  ::testing::AssertionResult taken = WaitUntil([&] {
    return Seen((SendMessageA(start, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0)
           << "the start button's state has not changed";
  });
  PostMessageA(start, BM_SETSTATE, FALSE, 0);
  return taken;
}

class StatusMonitorTaskbarTest : public ::testing::Test {
 protected:
  // This thread, and the programs it starts, join the desktop "shell" (its size is the test
  // bed's registry setting).
  static void SetUpTestSuite() {
    HDESK shell = CreateDesktopA("shell", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(shell, nullptr) << GetLastError();
    ASSERT_TRUE(SetThreadDesktop(shell)) << GetLastError();
  }

  void SetUp() override {
    SetEnvironmentVariableA("ZP_UITEST", "1");
    RegDeleteKeyA(HKEY_CURRENT_USER, kPrinterKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Kelvo\\Zerapath\\QNstmon");
    script_.Set("printer", "name", kPrinter);
    script_.Set("printer", "port", "LPT1:");
    script_.Set("printer", "ports", "LPT1:");
    script_.Set("printer", "category", "4");
    script_.Set("message", "bitmap", "401");
    SetStatus(500, kReady);
  }

  void TearDown() override {
    if (monitor_.Started())
      zp::test::CloseProgramWindow(&monitor_, FindWindowA(nullptr, kTitle), zp::test::kHungMs);
    SetEnvironmentVariableA("ZP_UITEST", nullptr);
  }

  // The status the plug-in makes of the printer's record from now on: its icon and title.
  void SetStatus(int icon, const char* title) {
    script_.Set("message", "icon", std::to_string(icon));
    script_.Set("message", "title", title);
  }

  // A status notice of the manager engine; returns once the status page shows title, which
  // the monitor writes after it has restored or minimised its window.
  ::testing::AssertionResult Status(HWND frame, const char* title) {
    PostMessageA(frame, zp::ZXN_STATUS_CHANGED, GlobalAddAtomA(kPrinter) + zp::kZxAtomMark, 0);
    return WaitUntil([&] {
      const std::string shown = TextOf(FindDescendant(frame, kStatusTitle));
      return Seen(shown == title) << "the status page shows \"" << shown << "\"";
    });
  }

  zp::test::ClientApiScript script_{"taskbar.ini", nullptr};
  zp::test::ChildProcess monitor_;
};

// An error shown, then ready again with "Minimize" on (no value: on): the monitor, the active
// window, minimises itself (hidden, minimised, shown), and its button is on the taskbar once
// the taskbar has handled what the monitor did. The button was lost whenever the taskbar
// looked at the monitor between its hide and its minimise: several rounds.
TEST_F(StatusMonitorTaskbarTest, ASelfMinimisedMonitorKeepsItsTaskbarButton) {
  HWND frame = zp::test::StartProgramWindow(&monitor_, "stmon_fixture\\QNstmon.exe", kPrinter,
                                            kTitle);
  ASSERT_NE(frame, nullptr) << monitor_.Output();
  ASSERT_TRUE(Status(frame, kReady));
  ASSERT_TRUE(WaitUntil([&] { return HasShownButton(frame); })) << "the open monitor's button";
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    SetStatus(503, kJam);
    ASSERT_TRUE(Status(frame, kJam));
    ASSERT_FALSE(IsIconic(frame));
    SetForegroundWindow(frame);
    ASSERT_TRUE(WaitUntil([&] {
      return Seen(GetForegroundWindow() == frame) << "the monitor is not the active window";
    }));
    SetStatus(500, kReady);
    ASSERT_TRUE(Status(frame, kReady));
    ASSERT_TRUE(IsIconic(frame)) << "the monitor did not minimise itself";
    ASSERT_TRUE(IsWindowVisible(frame));

    ASSERT_TRUE(TaskbarHandledEarlierNotices());
    const ::testing::AssertionResult shown = HasShownButton(frame);
    EXPECT_TRUE(shown) << "the self-minimised monitor's button";
    if (round == 1 || !shown) {
      const std::string name = shown ? "qnstmon_taskbar_minimised" : "qnstmon_taskbar_button_lost";
      EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", name).empty());
    }
    if (!shown) break;
  }
}

}  // namespace
