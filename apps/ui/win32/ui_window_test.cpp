// The user-interface layer on real windows (Xvfb in the Wine test bed): a frame with a
// tab sheet of two pages from resources, a list view, message boxes and their owner
// check, the state dump, one instance per key and registry reads by length.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/instance_mutex.h"
#include "apps/ui/win32/list_view.h"
#include "apps/ui/win32/message_boxes.h"
#include "apps/ui/win32/registry_text.h"
#include "apps/ui/win32/resource_text.h"
#include "apps/ui/win32/state_dump.h"
#include "apps/ui/win32/tab_sheet.h"
#include "apps/ui/win32/ui_window_test_resources.h"
#include "apps/ui/win32/window.h"
#include "tests/support/win32/window_driver.h"

namespace zp::ui {
namespace {

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class CountingPage : public Dialog {
 public:
  int initialised = 0;

 protected:
  BOOL OnInitDialog() override {
    ++initialised;
    return TRUE;
  }
};

class RecordingSheet : public TabSheet {
 public:
  int selection_changes = 0;

 protected:
  void OnSheetNotify(WPARAM, NMHDR* header) override {
    if (header->code == static_cast<UINT>(TCN_SELCHANGE)) ++selection_changes;
  }
};

class TestFrame : public Window {
 public:
  RecordingSheet sheet;
  CountingPage list_page, text_page;

  bool Open() {
    InitCommonControls();
    if (!RegisterWindowClass(Module(), "ZpUiTestFrame", nullptr, GetSysColorBrush(COLOR_BTNFACE)))
      return false;
    if (!Create(0, "ZpUiTestFrame", "Zerapath (テスト)", WS_OVERLAPPED | WS_SYSMENU, 0, 0, 420,
                320, nullptr, LoadMenuA(Module(), MAKEINTRESOURCEA(IDM_TEST_MENU)), Module()))
      return false;
    sheet.AddPage(&list_page, IDD_TEST_PAGE_LIST, LoadText(Module(), IDS_TEST_TAB_LIST));
    sheet.AddPage(&text_page, IDD_TEST_PAGE_TEXT, LoadText(Module(), IDS_TEST_TAB_TEXT));
    if (!sheet.Create(Module(), handle(), 0, 0, 1)) return false;
    ShowWindow(handle(), SW_SHOW);
    UpdateWindow(handle());
    return true;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COPYDATA) {
      std::string text;
      DescribeMenu(GetMenu(handle()), 0, &text);
      return AnswerStateDump(reinterpret_cast<COPYDATASTRUCT*>(lparam), text);
    }
    return DefaultHandling(message, wparam, lparam);
  }
};

TEST(TabSheet, CreatesEveryPageOnceShowsOnlyTheActiveOneAndFollowsTheTabStrip) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  EXPECT_EQ(frame.list_page.initialised, 1);
  EXPECT_EQ(frame.text_page.initialised, 1);
  EXPECT_EQ(frame.sheet.ActiveIndex(), 0);
  EXPECT_TRUE(IsWindowVisible(frame.list_page.handle()));
  EXPECT_FALSE(IsWindowVisible(frame.text_page.handle()));
  EXPECT_EQ(frame.sheet.FindTab(LoadText(Module(), IDS_TEST_TAB_TEXT)), 1);
  EXPECT_EQ(frame.sheet.FindTab("none"), -1);

  // The sheet holds the larger page below the tab strip.
  RECT sheet_rect, page_rect;
  GetWindowRect(frame.sheet.handle(), &sheet_rect);
  GetWindowRect(frame.list_page.handle(), &page_rect);
  EXPECT_GE(page_rect.left, sheet_rect.left);
  EXPECT_LE(page_rect.right, sheet_rect.right);
  EXPECT_LE(page_rect.bottom, sheet_rect.bottom);
  EXPECT_GT(page_rect.top, sheet_rect.top + 10);

  // A click on the second tab, as the user makes it.
  RECT tab;
  SendMessageA(frame.sheet.TabControl(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  SendMessageA(frame.sheet.TabControl(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(frame.sheet.TabControl(), WM_LBUTTONUP, 0, at);
  PumpMessages();
  EXPECT_EQ(frame.sheet.ActiveIndex(), 1);
  EXPECT_EQ(frame.sheet.selection_changes, 1);
  EXPECT_TRUE(IsWindowVisible(frame.text_page.handle()));
  EXPECT_FALSE(IsWindowVisible(frame.list_page.handle()));
  frame.text_page.SetItemText(IDC_TEST_EDIT, LoadText(Module(), IDS_TEST_TEXT));
  PumpMessages();
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "ui_tab_sheet_text_page").empty());

  frame.sheet.SetActive(0);
  EXPECT_TRUE(IsWindowVisible(frame.list_page.handle()));
}

int CALLBACK CompareParams(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a - b); }

TEST(ListView, ItemsColumnsSortingAndSelectionReadBackThroughTheControl) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  ListView list(frame.list_page.Item(IDC_TEST_LIST));
  list.InsertColumn(0, "ﾄﾞｷｭﾒﾝﾄ", 120);
  list.InsertColumn(1, "状態", 80);
  EXPECT_EQ(list.ColumnWidth(1), 80);
  for (LPARAM id : {30, 10, 20}) {
    int item = list.InsertItem(INT_MAX, "文書" + std::to_string(id), 0, id);
    list.SetItemText(item, 1, "送信中");
  }
  list.Sort(&CompareParams, 0);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ItemParam(0), 10);
  EXPECT_EQ(zp::test::ListViewText(list.handle(), 2, 0), "文書30");
  EXPECT_EQ(zp::test::ListViewText(list.handle(), 0, 1), "送信中");
  EXPECT_EQ(list.FindItem([](LPARAM p) { return p == 20; }), 1);
  EXPECT_EQ(list.Selected(), -1);
  list.Select(2);
  EXPECT_EQ(zp::test::ListViewSelected(list.handle()), 2);
  list.DeleteItem(0);
  EXPECT_EQ(list.Count(), 2);
  PumpMessages();
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "ui_tab_sheet_list_page").empty());
}

TEST(StateDump, DescribesTheMenuOnlyWhileTheTestSettingIsPresent) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  SetEnvironmentVariableA("ZP_UITEST", nullptr);
  EXPECT_EQ(zp::test::RequestStateDump(frame.handle()), "");
  SetEnvironmentVariableA("ZP_UITEST", "1");
  std::string dump = zp::test::RequestStateDump(frame.handle());
  SetEnvironmentVariableA("ZP_UITEST", nullptr);
  EXPECT_NE(dump.find("0|ｵﾌﾟｼｮﾝ(&O)|popup"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  301|一番手前に表示(&H)|checked"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  -\n"), std::string::npos) << dump;
}

// Answers the first message box of this process with OK, after reading its texts.
struct BoxAnswerer {
  std::string caption, text;
  std::thread thread;
  void Start() {
    thread = std::thread([this] {
      HWND box = zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", nullptr, 10000);
      if (!box) return;
      caption = zp::test::TextOf(box);
      if (HWND label = zp::test::FindDescendant(box, 0xFFFF)) text = zp::test::TextOf(label);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
  }
  void Join() { thread.join(); }
};

TEST(MessageBoxes, ShowTheProgramsTextsAndWarnWhenTheOwnerIsGone) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  MessageBoxes boxes(Module());
  boxes.SetOwner(frame.handle());
  {
    BoxAnswerer answer;
    answer.Start();
    EXPECT_EQ(boxes.ShowById(IDS_TEST_TEXT, IDS_TEST_CAPTION, MB_ICONHAND), IDOK);
    answer.Join();
    EXPECT_EQ(answer.caption, "Zerapath ｽﾃｰﾀｽﾓﾆﾀ");
    EXPECT_EQ(answer.text, "指定したﾌﾟﾘﾝﾀが存在しません。");
  }
  EXPECT_FALSE(boxes.DialogOpen());
  DestroyWindow(frame.handle());
  {
    BoxAnswerer answer;
    answer.Start();
    boxes.ShowById(IDS_TEST_TEXT, IDS_TEST_CAPTION, MB_ICONHAND);
    answer.Join();
    EXPECT_EQ(answer.caption, "QNerrmsg");
    EXPECT_EQ(answer.text, "QNerrmsg - 親ウインドウが不正です");
  }
}

TEST(InstanceMutex, TheSecondClaimOfOneNameFindsTheFirst) {
  InstanceMutex first, second, other;
  EXPECT_EQ(first.Claim("Zerapath Mutex UiTest (1)"), InstanceClaim::kFirst);
  EXPECT_EQ(second.Claim("Zerapath Mutex UiTest (1)"), InstanceClaim::kAlreadyRunning);
  EXPECT_EQ(other.Claim("Zerapath Mutex UiTest (2)"), InstanceClaim::kFirst);
  first.Release();
  EXPECT_EQ(second.Claim("Zerapath Mutex UiTest (1)"), InstanceClaim::kFirst);
}

TEST(RegistryText, ReadsByTheStoredLengthAndRefusesOtherTypes) {
  const char* key = "Software\\Kelvo\\Zerapath\\UiTest";
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("offXYZ"), 3);
  DWORD number = 7;
  RegSetValueExA(handle, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(handle);

  std::string text;
  EXPECT_TRUE(ReadRegistryText(HKEY_CURRENT_USER, key, "Unterminated", 260, &text));
  EXPECT_EQ(text, "off");
  EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, key, "Number", 260, &text));
  EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, key, "Missing", 260, &text));
  DWORD value = 0;
  EXPECT_TRUE(ReadRegistryDword(HKEY_CURRENT_USER, key, "Number", &value));
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, key, "Unterminated", &value));
  EXPECT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, key, "Written", "1,2,3,4"));
  EXPECT_TRUE(ReadRegistryText(HKEY_CURRENT_USER, key, "Written", 260, &text));
  EXPECT_EQ(text, "1,2,3,4");
  RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

}  // namespace
}  // namespace zp::ui
