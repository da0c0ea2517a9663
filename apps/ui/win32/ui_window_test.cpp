// The user-interface layer on real windows (Xvfb in the Wine test bed): a frame with a
// tab sheet of two pages from resources, a list view, message boxes and their owner
// check, the state dump, one instance per key, registry reads by length, a frame's
// toolbars and status bar, the modal property sheet, a list view's drop target and shell
// links.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/ui/win32/com_apartment.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/frame_bars.h"
#include "apps/ui/win32/instance_mutex.h"
#include "apps/ui/win32/list_drop_target.h"
#include "apps/ui/win32/list_view.h"
#include "apps/ui/win32/message_boxes.h"
#include "apps/ui/win32/property_sheet.h"
#include "apps/ui/win32/shell_links.h"
#include "apps/ui/win32/registry_text.h"
#include "apps/ui/win32/resource_text.h"
#include "apps/ui/win32/state_dump.h"
#include "apps/ui/win32/tab_sheet.h"
#include "apps/ui/tests/ui_window_test_resources.h"
#include "apps/ui/win32/window.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"

namespace zp::ui {
namespace {

// The test executable's own module holds the test resources: menus, dialog templates and strings.
HINSTANCE Module() { return GetModuleHandleA(nullptr); }

// Dispatches everything queued on this thread without waiting, so posted notifications and
// painting happen before the next check.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Counts WM_INITDIALOG calls so that the tab sheet test can check each page was created exactly
// once.
class CountingPage : public Dialog {
 public:
  int initialised = 0;

 protected:
  BOOL OnInitDialog() override {
    ++initialised;
    return TRUE;
  }
};

// Counts TCN_SELCHANGE through the hook that runs before the sheet switches pages.
class RecordingSheet : public TabSheet {
 public:
  int selection_changes = 0;

 protected:
  void OnSheetNotify(WPARAM, NMHDR* header) override {
    if (header->code == static_cast<UINT>(TCN_SELCHANGE)) ++selection_changes;
  }
};

// A frame with the test menu and a two-page tab sheet. It answers state-dump requests with a
// description of its menu.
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
    // Tab titles come from the string table, so the code page 932 texts in the resources reach the
    // tabs.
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
      // Every WM_COPYDATA is passed on. AnswerStateDump returns false, which is 0, for anything
      // that is not an allowed dump request.
      return AnswerStateDump(reinterpret_cast<COPYDATASTRUCT*>(lparam), text);
    }
    return DefaultHandling(message, wparam, lparam);
  }
};

TEST(TabSheet, CreatesEveryPageOnceShowsOnlyTheActiveOneAndFollowsTheTabStrip) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  // Both pages have initialised once, even though only the first has been shown by a user action.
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
  // The page starts more than 10 pixels below the sheet's top, below the tab strip.
  EXPECT_GT(page_rect.top, sheet_rect.top + 10);

  // A click on the second tab, as the user makes it.
  RECT tab;
  // Aims at the centre of the second tab, in the tab control's client coordinates.
  SendMessageA(frame.sheet.TabControl(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  // Button down and up sent to the control run its own click handling, which notifies the sheet
  // with TCN_SELCHANGE.
  SendMessageA(frame.sheet.TabControl(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(frame.sheet.TabControl(), WM_LBUTTONUP, 0, at);
  PumpMessages();
  EXPECT_EQ(frame.sheet.ActiveIndex(), 1);
  // Exactly one change: the TCM_SETCURSEL calls in Create and SetActive send no TCN_SELCHANGE, so
  // only the click counts.
  EXPECT_EQ(frame.sheet.selection_changes, 1);
  EXPECT_TRUE(IsWindowVisible(frame.text_page.handle()));
  EXPECT_FALSE(IsWindowVisible(frame.list_page.handle()));
  frame.text_page.SetItemText(IDC_TEST_EDIT, LoadText(Module(), IDS_TEST_TEXT));
  PumpMessages();
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "ui_tab_sheet_text_page").empty());

  frame.sheet.SetActive(0);
  EXPECT_TRUE(IsWindowVisible(frame.list_page.handle()));
}

// Orders items by their parameter. The parameters here are small, so their difference fits in an
// int.
int CALLBACK CompareParams(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a - b); }

TEST(ListView, ItemsColumnsSortingAndSelectionReadBackThroughTheControl) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  ListView list(frame.list_page.Item(IDC_TEST_LIST));
  list.InsertColumn(0, "ﾄﾞｷｭﾒﾝﾄ", 120);
  list.InsertColumn(1, "状態", 80);
  EXPECT_EQ(list.ColumnWidth(1), 80);
  // Inserted as 30, 10, 20 at the end. Sorting by parameter gives 10, 20, 30, so row 0 holds 10,
  // row 1 holds 20, and row 2 holds the text built from 30.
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
  // -1 means no item is selected, which is the case before Select.
  EXPECT_EQ(list.Selected(), -1);
  list.Select(2);
  EXPECT_EQ(zp::test::ListViewSelected(list.handle()), 2);
  // Deleting row 0 leaves the two items of parameters 20 and 30.
  list.DeleteItem(0);
  EXPECT_EQ(list.Count(), 2);
  PumpMessages();
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "ui_tab_sheet_list_page").empty());
}

TEST(StateDump, DescribesTheMenuOnlyWhileTheTestSettingIsPresent) {
  TestFrame frame;
  ASSERT_TRUE(frame.Open());
  // With the variable removed, the frame refuses the request and the helper reports an empty dump.
  SetEnvironmentVariableA("ZP_UITEST", nullptr);
  EXPECT_EQ(zp::test::RequestStateDump(frame.handle()), "");
  SetEnvironmentVariableA("ZP_UITEST", "1");
  std::string dump = zp::test::RequestStateDump(frame.handle());
  // Removed again at once, so later tests in this process do not inherit dump permission.
  SetEnvironmentVariableA("ZP_UITEST", nullptr);
  // The menu bar's popup prints id 0 and the popup flag. Its items are indented by two blanks, and
  // a separator is printed as an indented dash.
  EXPECT_NE(dump.find("0|ｵﾌﾟｼｮﾝ(&O)|popup"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  301|一番手前に表示(&H)|checked"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  -\n"), std::string::npos) << dump;
}

// Answers the first message box of this process with OK, after reading its texts.
struct BoxAnswerer {
  std::string caption, text;
  std::thread thread;
  void Start() {
    // The box runs its modal loop on the test thread, so it has to be found and answered from a
    // second thread.
    thread = std::thread([this] {
      // #32770 is the system's dialog class, which message boxes use.
      HWND box = zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", nullptr, zp::test::kHungMs);
      if (!box) return;
      caption = zp::test::TextOf(box);
      // If no such child is found, text stays empty and the expectation on it fails.
      if (HWND label = zp::test::FindDescendant(box, 0xFFFF)) text = zp::test::TextOf(label);
      // Posted so that the box's own modal loop picks it up and ends with IDOK.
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
    // ShowById blocks until the answerer's posted OK closes the box.
    EXPECT_EQ(boxes.ShowById(IDS_TEST_TEXT, IDS_TEST_CAPTION, MB_ICONHAND), IDOK);
    answer.Join();
    EXPECT_EQ(answer.caption, "Zerapath ｽﾃｰﾀｽﾓﾆﾀ");
    EXPECT_EQ(answer.text, "指定したﾌﾟﾘﾝﾀが存在しません。");
  }
  EXPECT_FALSE(boxes.DialogOpen());
  // Once the owner is destroyed, the next box shows a warning about the invalid owner instead of
  // the requested text.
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
  // Releasing the first holder makes the name claimable as first again, here by second.
  first.Release();
  EXPECT_EQ(second.Claim("Zerapath Mutex UiTest (1)"), InstanceClaim::kFirst);
}

TEST(RegistryText, ReadsByTheStoredLengthAndRefusesOtherTypes) {
  const char* key = "Software\\Kelvo\\Zerapath\\UiTest";
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  // Stores only 3 of the 6 bytes, with no terminator, so the read has to stop at the stored
  // length.
  RegSetValueExA(handle, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("offXYZ"), 3);
  DWORD number = 7;
  RegSetValueExA(handle, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(handle);

  std::string text;
  EXPECT_TRUE(ReadRegistryText(HKEY_CURRENT_USER, key, "Unterminated", 260, &text));
  EXPECT_EQ(text, "off");
  // A REG_DWORD is refused as text, just as a REG_SZ is refused as a number further down.
  EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, key, "Number", 260, &text));
  EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, key, "Missing", 260, &text));
  DWORD value = 0;
  EXPECT_TRUE(ReadRegistryDword(HKEY_CURRENT_USER, key, "Number", &value));
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, key, "Unterminated", &value));
  // Written with its terminator and read back unchanged, which checks the writer against the
  // length-based reader.
  EXPECT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, key, "Written", "1,2,3,4"));
  EXPECT_TRUE(ReadRegistryText(HKEY_CURRENT_USER, key, "Written", 260, &text));
  EXPECT_EQ(text, "1,2,3,4");
  // RegDeleteKeyA removes only a key without subkeys, and the test key holds values only.
  RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

// --- frame bars -----------------------------------------------------------------------

// A strip of count 16 x 15 button images, each filled with its own colour.
HBITMAP ButtonImages(int count) {
  // The strip is made compatible with the screen so that the toolbar can draw it directly.
  HDC screen = GetDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(screen, 16 * count, 15);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, strip);
  for (int i = 0; i < count; ++i) {
    RECT image = {16 * i, 0, 16 * i + 16, 15};
    // Each image gets a distinct colour. For i = 0, 1, 2, red is 40, 100, 160 and blue is 220,
    // 170, 120, with green fixed at 160.
    HBRUSH brush = CreateSolidBrush(RGB(60 * i + 40, 160, 220 - 50 * i));
    FillRect(memory, &image, brush);
    DeleteObject(brush);
  }
  // The original bitmap is selected back before the memory context is deleted, so the strip is not
  // left selected in a dead context.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return strip;
}

class BarsFrame : public Window {
 public:
  FrameBars bars;
  HWND view = nullptr;
  std::vector<int> commands;

  bool Open() {
    InitCommonControls();
    if (!RegisterWindowClass(Module(), "ZpUiTestBarsFrame", nullptr,
                             GetSysColorBrush(COLOR_BTNFACE)))
      return false;
    if (!Create(0, "ZpUiTestBarsFrame", "Zerapath Vistrel", WS_OVERLAPPEDWINDOW, 0, 0, 480, 320,
                nullptr, LoadMenuA(Module(), MAKEINTRESOURCEA(IDM_TEST_FRAME_MENU)), Module()))
      return false;
    // A plain static stands in as the frame's view, and FrameBars resizes it to fill the space the
    // bars leave.
    view = CreateWindowExA(WS_EX_CLIENTEDGE, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                           handle(), nullptr, Module(), nullptr);
    // The 0 in the first bar's command list shows up again as the third button's id, checked in
    // the first frame bars test.
    std::vector<ToolbarSpec> toolbars = {
        {IDC_TEST_FIRST_BAR, nullptr, reinterpret_cast<UINT_PTR>(ButtonImages(3)),
         {ID_TEST_PAUSE, ID_TEST_RESUME, 0, ID_TEST_PURGE}, "ﾌﾟﾘﾝﾀ", IDM_TEST_SHOW_FIRST_BAR},
        {IDC_TEST_SECOND_BAR, nullptr, reinterpret_cast<UINT_PTR>(ButtonImages(1)),
         {ID_TEST_REFRESH}, "表示", 0},
    };
    if (!bars.Create(handle(), Module(), toolbars, IDC_TEST_STATUS_BAR, IDM_TEST_SHOW_STATUS_BAR,
                     IDS_TEST_IDLE))
      return false;
    bars.SetView(view);
    ShowWindow(handle(), SW_SHOW);
    UpdateWindow(handle());
    return true;
  }

  std::string StatusText() const {
    char text[256] = "";
    SendMessageA(bars.StatusBar(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    return text;
  }
  RECT ViewRect() const {
    RECT rect;
    GetWindowRect(view, &rect);
    MapWindowPoints(nullptr, handle(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    LRESULT result;
    // The bars see every message first. What they handle, such as their toggle commands and menu
    // prompts, never reaches the commands record.
    if (bars.HandleMessage(message, wparam, lparam, &result)) return result;
    // Only commands the bars did not take are recorded.
    if (message == WM_COMMAND) commands.push_back(LOWORD(wparam));
    return DefaultHandling(message, wparam, lparam);
  }
};

TEST(FrameBars, ToolbarButtonsReachTheFrameAndPromptsAndTipsComeFromTheCommandTexts) {
  BarsFrame frame;
  ASSERT_TRUE(frame.Open());
  PumpMessages();
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "ui_frame_bars").empty());

  HWND first = frame.bars.Toolbar(IDC_TEST_FIRST_BAR);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(zp::test::TextOf(first), "ﾌﾟﾘﾝﾀ");
  std::vector<int> ids;
  for (int i = 0; i < SendMessageA(first, TB_BUTTONCOUNT, 0, 0); ++i) {
    TBBUTTON button = {};
    SendMessageA(first, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
    ids.push_back(button.idCommand);
  }
  EXPECT_EQ(ids, (std::vector<int>{ID_TEST_PAUSE, ID_TEST_RESUME, 0, ID_TEST_PURGE}));

  EXPECT_EQ(frame.StatusText(), "ﾚﾃﾞｨ");
  // A click on a button, as the mouse makes it, reaches the frame (not the rebar).
  RECT button;
  // TB_GETRECT takes a command id, unlike TB_GETITEMRECT, which takes an index.
  SendMessageA(first, TB_GETRECT, ID_TEST_PURGE, reinterpret_cast<LPARAM>(&button));
  LPARAM at = MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  SendMessageA(first, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(first, WM_LBUTTONUP, 0, at);
  PumpMessages();
  // Searched for rather than compared as the whole list, because other commands may have arrived
  // as well.
  EXPECT_NE(std::find(frame.commands.begin(), frame.commands.end(), ID_TEST_PURGE),
            frame.commands.end());

  // Menu prompts: the text before "\n", the whole text without one, nothing for a popup,
  // the idle text when the menu closes.
  HMENU menu = GetMenu(frame.handle());
  // The last case, flags 0xFFFF with no menu, is the notification WM_MENUSELECT sends when a menu
  // closes.
  struct Case {
    WPARAM wparam;
    LPARAM lparam;
    std::string expected;
  } cases[] = {
      {MAKEWPARAM(ID_TEST_PAUSE, MF_STRING), reinterpret_cast<LPARAM>(menu), "一時停止"},
      {MAKEWPARAM(ID_TEST_RESUME, MF_STRING), reinterpret_cast<LPARAM>(menu), "再開"},
      {MAKEWPARAM(0, MF_POPUP), reinterpret_cast<LPARAM>(menu), ""},
      {MAKEWPARAM(0, 0xFFFF), 0, "ﾚﾃﾞｨ"},
  };
  for (const Case& c : cases) {
    SendMessageA(frame.handle(), WM_MENUSELECT, c.wparam, c.lparam);
    EXPECT_EQ(frame.StatusText(), c.expected);
  }

  // The button under the cursor shows its prompt, the idle text once the cursor leaves
  // the bar; its tip is the text after "\n".
  SendMessageA(first, TB_SETHOTITEM, 0, 0);
  EXPECT_EQ(frame.StatusText(), "一時停止");
  // -1 clears the hot item, as the cursor leaving the bar does.
  SendMessageA(first, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(frame.StatusText(), "ﾚﾃﾞｨ");
  // Index 3 is the purge button, coming after the separator at index 2.
  SendMessageA(first, TB_SETHOTITEM, 3, 0);
  EXPECT_EQ(frame.StatusText(), "印刷ｼﾞｮﾌﾞのｸﾘｱ");
  HWND tips = reinterpret_cast<HWND>(SendMessageA(first, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tips, nullptr);
  char tip[256] = "";
  TOOLINFOA tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = first;
  // The tips are looked up by the toolbar window and the button's command id.
  tool.uId = ID_TEST_PURGE;
  tool.lpszText = tip;
  SendMessageA(tips, TTM_GETTEXTA, sizeof tip, reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(tip, "ｸﾘｱ");
}

TEST(FrameBars, MenuCommandsShowAndHideTheBarsAndTheViewFillsWhatTheyLeave) {
  BarsFrame frame;
  ASSERT_TRUE(frame.Open());
  RECT client;
  GetClientRect(frame.handle(), &client);
  RECT view = frame.ViewRect();
  EXPECT_GT(view.top, 10);  // below the toolbars
  EXPECT_LT(view.bottom, client.bottom - 10);  // above the status bar

  HMENU popup = GetSubMenu(GetMenu(frame.handle()), 0);
  // WM_INITMENUPOPUP lets the bars set their toggles' check marks before the state is read.
  auto checked = [&](int command) {
    SendMessageA(frame.handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    return (GetMenuState(popup, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
  };
  EXPECT_TRUE(checked(IDM_TEST_SHOW_FIRST_BAR));
  EXPECT_TRUE(checked(IDM_TEST_SHOW_STATUS_BAR));

  // The toggle commands are sent as the menu would send them.
  SendMessageA(frame.handle(), WM_COMMAND, IDM_TEST_SHOW_STATUS_BAR, 0);
  EXPECT_FALSE(frame.bars.IsBarVisible(IDC_TEST_STATUS_BAR));
  EXPECT_FALSE(checked(IDM_TEST_SHOW_STATUS_BAR));
  // Without the status bar, the view reaches the bottom of the client area.
  EXPECT_EQ(frame.ViewRect().bottom, client.bottom);

  SendMessageA(frame.handle(), WM_COMMAND, IDM_TEST_SHOW_FIRST_BAR, 0);
  EXPECT_FALSE(frame.bars.IsBarVisible(IDC_TEST_FIRST_BAR));
  EXPECT_TRUE(frame.bars.IsBarVisible(IDC_TEST_SECOND_BAR));
  EXPECT_FALSE(checked(IDM_TEST_SHOW_FIRST_BAR));
  EXPECT_GT(frame.ViewRect().top, 10);  // the second toolbar is still there
  frame.bars.ShowBar(IDC_TEST_SECOND_BAR, false);
  // With both toolbars hidden, the view starts at the top of the client area.
  EXPECT_EQ(frame.ViewRect().top, 0);

  SendMessageA(frame.handle(), WM_COMMAND, IDM_TEST_SHOW_FIRST_BAR, 0);
  SendMessageA(frame.handle(), WM_COMMAND, IDM_TEST_SHOW_STATUS_BAR, 0);
  EXPECT_TRUE(checked(IDM_TEST_SHOW_FIRST_BAR));
  // Showing the bars again gives back the first layout exactly.
  EXPECT_EQ(frame.ViewRect().top, view.top);
  EXPECT_EQ(frame.ViewRect().bottom, view.bottom);
  // The toggle commands are the bars' own; other commands still reach the frame.
  EXPECT_TRUE(frame.commands.empty());
  SendMessageA(frame.handle(), WM_COMMAND, ID_TEST_REFRESH, 0);
  EXPECT_EQ(frame.commands, std::vector<int>{ID_TEST_REFRESH});
}

// --- modal property sheet ---------------------------------------------------------------

class CheckPage : public PropertySheetPage {
 public:
  // initial is the check state that OnInitDialog sets; applied counts OnApply calls, and stored is
  // the state read at that time.
  bool initial = false;
  int applied = 0;
  bool stored = false;

 protected:
  BOOL OnInitDialog() override {
    SetChecked(IDC_TEST_CHECK, initial);
    return TRUE;
  }
  void OnApply() override {
    ++applied;
    stored = IsChecked(IDC_TEST_CHECK);
  }
};

// Runs the sheet; a second thread finds it and plays actions on it. The button that ends
// the sheet is posted, as a click would be: the sheet's loop looks for its end only after
// a posted message.
bool RunSheet(ModalPropertySheet* sheet, const std::function<void(HWND)>& actions,
              HWND owner = nullptr) {
  const std::string caption = LoadText(Module(), IDS_TEST_SHEET_CAPTION);
  // Captures by reference. The thread is joined before RunSheet returns, so actions and the sheet
  // outlive it.
  std::thread driver([&] {
    HWND window =
        zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", nullptr, zp::test::kHungMs);
    if (window) actions(window);
  });
  // Blocks in the sheet's modal loop until the driver's posted button ends it.
  bool ok = sheet->Run(Module(), owner, caption);
  driver.join();
  return ok;
}

void ClickCheckOfCurrentPage(HWND sheet) {
  // The current page is a child dialog of the sheet, and its check box is clicked there.
  HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  SendMessageA(GetDlgItem(page, IDC_TEST_CHECK), BM_CLICK, 0, 0);
}

TEST(ModalPropertySheet, OkReachesOnlyThePagesThatWereShownAndCancelReachesNone) {
  {
    CheckPage first, second;
    ModalPropertySheet sheet;
    sheet.AddPage(&first, IDD_TEST_SHEET_FIRST);
    sheet.AddPage(&second, IDD_TEST_SHEET_SECOND);
    std::string caption, tabs;
    EXPECT_TRUE(RunSheet(&sheet, [&](HWND window) {
      caption = zp::test::TextOf(window);
      // No help handler was set, so the sheet shows no Help button.
      EXPECT_EQ(GetDlgItem(window, IDHELP) && IsWindowVisible(GetDlgItem(window, IDHELP)), FALSE);
      ClickCheckOfCurrentPage(window);
      PostMessageA(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
    }));
    EXPECT_EQ(caption, "Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ");
    EXPECT_EQ(first.applied, 1);
    EXPECT_TRUE(first.stored);
    EXPECT_EQ(second.applied, 0);  // never shown: writes nothing
  }
  {
    CheckPage first, second;
    second.initial = true;
    ModalPropertySheet sheet;
    sheet.AddPage(&first, IDD_TEST_SHEET_FIRST);
    sheet.AddPage(&second, IDD_TEST_SHEET_SECOND);
    EXPECT_TRUE(RunSheet(&sheet, [&](HWND window) {
      // Showing the second page creates it with its box checked. Going back to the first leaves
      // both created, so OK reaches both.
      SendMessageA(window, PSM_SETCURSEL, 1, 0);
      SendMessageA(window, PSM_SETCURSEL, 0, 0);
      PostMessageA(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
    }));
    EXPECT_EQ(first.applied, 1);
    // The first page's box was never clicked, so it stores unchecked.
    EXPECT_FALSE(first.stored);
    EXPECT_EQ(second.applied, 1);  // shown once, then left: still writes
    EXPECT_TRUE(second.stored);
  }
  {
    CheckPage first, second;
    ModalPropertySheet sheet;
    sheet.AddPage(&first, IDD_TEST_SHEET_FIRST);
    sheet.AddPage(&second, IDD_TEST_SHEET_SECOND);
    EXPECT_FALSE(RunSheet(&sheet, [&](HWND window) {
      SendMessageA(window, PSM_SETCURSEL, 1, 0);
      ClickCheckOfCurrentPage(window);
      // A change followed by Cancel: no page applies, even the one that was changed.
      PostMessageA(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }));
    EXPECT_EQ(first.applied + second.applied, 0);
  }
}

TEST(ModalPropertySheet, TheHelpButtonCallsTheSheetsHandler) {
  CheckPage first, second;
  ModalPropertySheet sheet;
  sheet.AddPage(&first, IDD_TEST_SHEET_FIRST);
  sheet.AddPage(&second, IDD_TEST_SHEET_SECOND);
  // The handler runs on the sheet's thread, which here is the test thread, in answer to the
  // driver's press of Help.
  std::atomic<int> helped{0};
  sheet.SetHelp([&] { ++helped; });
  bool help_button = false;
  RunSheet(&sheet, [&](HWND window) {
    help_button = GetDlgItem(window, IDHELP) && IsWindowVisible(GetDlgItem(window, IDHELP));
    PumpMessages();
    zp::test::SaveScreenshot("screenshots", "ui_property_sheet");
    SendMessageA(window, PSM_SETCURSEL, 1, 0);
    // Help is pressed while the second page is current, so the handler is reached through that
    // page's PSN_HELP.
    SendMessageA(window, PSM_PRESSBUTTON, PSBTN_HELP, 0);
    PostMessageA(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  EXPECT_TRUE(help_button);
  EXPECT_EQ(helped, 1);
}

// A top-level owner away from the screen's corner, and whether a window sits centred on it
// (a pixel of rounding either way).
struct OwnerWindow {
  // Placed at (200, 150) with size 500 x 400, so its centre is (450, 350), well away from where a
  // window at the screen's corner would be.
  HWND handle = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                200, 150, 500, 400, nullptr, nullptr, Module(), nullptr);
  ~OwnerWindow() { DestroyWindow(handle); }
};

void ExpectCentredOn(HWND window, HWND owner) {
  RECT inner, outer;
  GetWindowRect(window, &inner);
  GetWindowRect(owner, &outer);
  // Sums of opposite edges are twice the centres, so a tolerance of 2 lets each centre differ by
  // one pixel.
  EXPECT_NEAR(inner.left + inner.right, outer.left + outer.right, 2)
      << inner.left << "," << inner.top << " over " << outer.left << "," << outer.top;
  EXPECT_NEAR(inner.top + inner.bottom, outer.top + outer.bottom, 2)
      << inner.left << "," << inner.top << " over " << outer.left << "," << outer.top;
}

TEST(Placement, AModalDialogAndAPropertySheetOpenCentredOnTheirOwner) {
  OwnerWindow owner;
  ASSERT_NE(owner.handle, nullptr);
  {
    std::thread driver([&] {
      HWND box = zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", nullptr, zp::test::kHungMs);
      if (!box) return;
      ExpectCentredOn(box, owner.handle);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    InformationDialog about;
    // The box is modal on this thread, while the driver checks where it sits and closes it.
    EXPECT_EQ(about.RunModal(Module(), IDD_TEST_ABOUT, owner.handle), IDOK);
    driver.join();
  }
  {
    CheckPage first, second;
    ModalPropertySheet sheet;
    sheet.AddPage(&first, IDD_TEST_SHEET_FIRST);
    sheet.AddPage(&second, IDD_TEST_SHEET_SECOND);
    RunSheet(&sheet, [&](HWND window) {
      ExpectCentredOn(window, owner.handle);
      PostMessageA(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }, owner.handle);
  }
}

// A tray program's hidden window owns its boxes: they open in the middle of the work area.
TEST(Placement, ABoxOfAHiddenOwnerOpensInTheMiddleOfTheWorkArea) {
  OwnerWindow owner;
  ASSERT_NE(owner.handle, nullptr);
  // Hidden, as a tray program's window would be, so the box centres on the work area instead of on
  // the owner.
  ShowWindow(owner.handle, SW_HIDE);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  std::thread driver([&] {
    HWND box = zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", nullptr, zp::test::kHungMs);
    if (!box) return;
    RECT placed;
    GetWindowRect(box, &placed);
    EXPECT_NEAR(placed.left + placed.right, work.left + work.right, 2) << placed.left;
    EXPECT_NEAR(placed.top + placed.bottom, work.top + work.bottom, 2) << placed.top;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  InformationDialog about;
  EXPECT_EQ(about.RunModal(Module(), IDD_TEST_ABOUT, owner.handle), IDOK);
  driver.join();
}

// --- drop target ---------------------------------------------------------------------

// A data object offering a file list (CF_HDROP) when it has files, nothing else.
class FileListData : public IDataObject {
 public:
  explicit FileListData(std::vector<std::string> files) : files_(std::move(files)) {}
  // Answers only IUnknown and IDataObject; any other request gets E_NOINTERFACE and a null
  // pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so both counts are fixed values and Release never
  // deletes it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::string list;
    // CF_HDROP ends each name with a NUL and the whole list with a second NUL; two names a and b
    // give "a\0b\0\0".
    for (const std::string& file : files_) list += file + '\0';
    list += '\0';
    // The list follows the DROPFILES header directly, and pFiles gives its offset. fWide stays
    // zero from GMEM_ZEROINIT, so the names are read as ANSI.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    memcpy(header + 1, list.data(), list.size());
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // An empty list offers no format at all, so a drag of it is refused.
    return !files_.empty() && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::vector<std::string> files_;
};

class DropFrame : public Window {
 public:
  HWND list = nullptr;
  std::vector<std::string> dropped;
  POINT dropped_at = {};
  int drops = 0;

  bool Open() {
    InitCommonControls();
    if (!RegisterWindowClass(Module(), "ZpUiTestDropFrame", nullptr,
                             GetSysColorBrush(COLOR_BTNFACE)))
      return false;
    if (!Create(0, "ZpUiTestDropFrame", "Zerapath Vistrel", WS_OVERLAPPED | WS_SYSMENU, 0, 0,
                360, 240, nullptr, nullptr, Module()))
      return false;
    // Forty items in a list 160 pixels high are enough to need scrolling.
    list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 300,
                           160, handle(), nullptr, Module(), nullptr);
    ListView view(list);
    view.InsertColumn(0, "ﾌﾟﾘﾝﾀ名", 200);
    for (int i = 0; i < 40; ++i) view.InsertItem(INT_MAX, "ﾌﾟﾘﾝﾀ " + std::to_string(i), 0, i);
    ShowWindow(handle(), SW_SHOW);
    UpdateWindow(handle());
    return true;
  }
  // The screen point at the middle of item, or at the given client y of the list.
  POINTL ItemPoint(int item) const {
    // LVM_GETITEMRECT reads which part is wanted from rect.left, so LVIR_LABEL asks for the
    // label's rectangle.
    RECT rect = {LVIR_LABEL, 0, 0, 0};
    SendMessageA(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    POINT at = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &at);
    return {at.x, at.y};
  }
  POINTL ListPoint(int y) const {
    // x = 40 lies inside the first and only column.
    POINT at = {40, y};
    ClientToScreen(list, &at);
    return {at.x, at.y};
  }
  bool Marked(int item) const {
    // Asks only for the drop-highlight bit of the item's state.
    return SendMessageA(list, LVM_GETITEMSTATE, item, LVIS_DROPHILITED) & LVIS_DROPHILITED;
  }
  int Top() const { return static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0)); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_DROPFILES) {
      HDROP drop = reinterpret_cast<HDROP>(wparam);
      ++drops;
      dropped.clear();
      // 0xFFFFFFFF asks DragQueryFileA for the number of files instead of a name.
      UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        char file[MAX_PATH] = "";
        DragQueryFileA(drop, i, file, sizeof file);
        dropped.push_back(file);
      }
      // The drop point is in the frame's client coordinates. DragFinish then frees the drop
      // handle, which must not be used afterwards.
      DragQueryPoint(drop, &dropped_at);
      DragFinish(drop);
      return 0;
    }
    return DefaultHandling(message, wparam, lparam);
  }
};

TEST(ListDropTarget, MarksTheItemUnderTheCursorScrollsAtTheEdgeAndHandsDroppedFilesOn) {
  // Drag and drop needs OLE initialised on this thread, not COM alone.
  ComApartment ole(ComApartment::Kind::kOle);
  ASSERT_TRUE(ole.ok());
  DropFrame frame;
  ASSERT_TRUE(frame.Open());
  uint32_t now = 1000;
  // The target reads time from this clock, so the test moves time by hand instead of sleeping.
  ListDropTarget target(frame.list, frame.handle(), [&] { return now; });
  ASSERT_TRUE(target.Register());
  FileListData files({"C:\\a.txt", "C:\\文書\\表.txt"});

  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  // Called directly, as the system would call it. The target narrows the copy-or-move offer to
  // copy.
  EXPECT_EQ(target.DragEnter(&files, 0, frame.ItemPoint(2), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_TRUE(target.DraggingOver());
  EXPECT_TRUE(frame.Marked(2));
  effect = DROPEFFECT_COPY;
  target.DragOver(0, frame.ItemPoint(3), &effect);
  EXPECT_TRUE(frame.Marked(3));
  EXPECT_FALSE(frame.Marked(2));
  // Moving on marks the new item and clears the old mark, so exactly one item is highlighted.
  EXPECT_EQ(target.Highlighted(), 3);
  PumpMessages();
  zp::test::SaveScreenshot("screenshots", "ui_drop_target_mark");

  // Resting near the bottom edge: one line after the delay, then one every interval.
  RECT client;
  GetClientRect(frame.list, &client);
  // 3 pixels above the bottom edge of the list's client area, inside the scrolling zone.
  const POINTL bottom = frame.ListPoint(client.bottom - 3);
  ASSERT_EQ(frame.Top(), 0);
  // This first call starts the delay at time 1000. At 1049 nothing has moved, and at 1050 one line
  // scrolls.
  target.DragOver(0, bottom, &effect);
  now += 49;
  target.DragOver(0, bottom, &effect);
  EXPECT_EQ(frame.Top(), 0);
  now += 1;
  effect = DROPEFFECT_COPY;
  target.DragOver(0, bottom, &effect);
  EXPECT_EQ(frame.Top(), 1);
  // While the list scrolls, DROPEFFECT_SCROLL is added to the effect.
  EXPECT_TRUE(effect & DROPEFFECT_SCROLL);
  // One more 50 ms interval scrolls a second line, so the top index becomes 2.
  now += 50;
  target.DragOver(0, bottom, &effect);
  EXPECT_EQ(frame.Top(), 2);
  // Near the top edge it scrolls back.
  const POINTL top = frame.ListPoint(2);
  target.DragOver(0, top, &effect);
  now += 50;
  // The first call in the top zone starts its own timing, and 50 ms later the list scrolls up one
  // line, from 2 to 1.
  target.DragOver(0, top, &effect);
  EXPECT_EQ(frame.Top(), 1);

  target.DragLeave();
  EXPECT_FALSE(target.DraggingOver());
  EXPECT_EQ(target.Highlighted(), -1);
  // All 40 items are checked, so no mark is left anywhere once the drag leaves.
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(frame.Marked(i)) << i;

  // The drop reaches the frame as WM_DROPFILES, at the point in its client area.
  const POINTL on_item = frame.ItemPoint(4);
  target.DragEnter(&files, 0, on_item, &effect);
  effect = DROPEFFECT_COPY;
  // Drop clears the mark and hands the files to the frame as WM_DROPFILES, which the test collects
  // by pumping the queue.
  EXPECT_EQ(target.Drop(&files, 0, on_item, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_FALSE(frame.Marked(4));
  PumpMessages();
  ASSERT_EQ(frame.drops, 1);
  EXPECT_EQ(frame.dropped, (std::vector<std::string>{"C:\\a.txt", "C:\\文書\\表.txt"}));
  POINT expected = {on_item.x, on_item.y};
  // The expected point is the drop point in the frame's client coordinates, not in the list's.
  ScreenToClient(frame.handle(), &expected);
  EXPECT_EQ(frame.dropped_at.x, expected.x);
  EXPECT_EQ(frame.dropped_at.y, expected.y);

  // Data without files is refused and marks nothing.
  FileListData text_only({});
  effect = DROPEFFECT_COPY;
  target.DragEnter(&text_only, 0, frame.ItemPoint(1), &effect);
  // Data without CF_HDROP gives DROPEFFECT_NONE, both on enter and on drop.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_FALSE(frame.Marked(1));
  effect = DROPEFFECT_COPY;
  target.Drop(&text_only, 0, frame.ItemPoint(1), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  PumpMessages();
  // Still one drop, because the refused drop delivered nothing to the frame.
  EXPECT_EQ(frame.drops, 1);
  target.Revoke();
}

// --- shell links ---------------------------------------------------------------------

TEST(ShellLinks, CreateReadAndListLinksThroughTheShellsLinkObject) {
  // The link object needs COM on this thread.
  ComApartment com(ComApartment::Kind::kCom);
  ASSERT_TRUE(com.ok());
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "zp_ui_links";
  CreateDirectoryA(folder.c_str(), nullptr);
  char own[MAX_PATH], system[MAX_PATH];
  GetModuleFileNameA(nullptr, own, sizeof own);
  GetSystemDirectoryA(system, sizeof system);
  // A second target, different from the test program, taken from the system folder.
  const std::string other = std::string(system) + "\\kernel32.dll";

  EXPECT_EQ(CreateShellLink(folder + "\\Zerapath Manager.lnk", own, ""), S_OK);
  EXPECT_EQ(CreateShellLink(folder + "\\ｽﾀｰﾄｱｯﾌﾟ.lnk", other, "説明"), S_OK);
  // Files whose contents are not links. broken.lnk matches the *.lnk search but cannot be loaded,
  // while notes.txt does not match the search.
  for (const char* name : {"\\broken.lnk", "\\notes.txt"}) {
    HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    DWORD written;
    WriteFile(file, "not a link", 10, &written, nullptr);
    CloseHandle(file);
  }
  // A link in a folder that does not exist cannot be saved, and the failure comes back as an
  // HRESULT.
  EXPECT_TRUE(FAILED(CreateShellLink(folder + "\\missing\\x.lnk", own, "")));

  std::vector<std::string> names = ShellLinksIn(folder);
  // Sorted because the file search returns names in no set order. Compared as bytes, the
  // half-width katakana name sorts last.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Zerapath Manager.lnk", "broken.lnk",
                                             "ｽﾀｰﾄｱｯﾌﾟ.lnk"}));
  std::string target;
  EXPECT_TRUE(ReadShellLinkTarget(folder + "\\Zerapath Manager.lnk", &target));
  // Compared without regard to case, so only the path itself matters.
  EXPECT_EQ(lstrcmpiA(target.c_str(), own), 0) << target;
  EXPECT_TRUE(ReadShellLinkTarget(folder + "\\ｽﾀｰﾄｱｯﾌﾟ.lnk", &target));
  EXPECT_EQ(lstrcmpiA(target.c_str(), other.c_str()), 0) << target;
  EXPECT_FALSE(ReadShellLinkTarget(folder + "\\broken.lnk", &target));
  // A file that does not exist fails at Load, just as the broken one does.
  EXPECT_FALSE(ReadShellLinkTarget(folder + "\\none.lnk", &target));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(ShellLinksIn(folder + "\\missing").empty());

  for (const char* name : {"\\Zerapath Manager.lnk", "\\ｽﾀｰﾄｱｯﾌﾟ.lnk", "\\broken.lnk",
                           "\\notes.txt"})
    DeleteFileA((folder + name).c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace zp::ui
