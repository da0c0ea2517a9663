// QNstsmsg.exe as a user sees it, on the test bed's screen: started with a notice on its
// command line, as the manager engine starts it, its window, title and text read back
// from this separate process, closed by OK, by Escape and by the manager's ZXN_CLOSE.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "contracts/portable/client_records.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/window_driver.h"

namespace {

using zp::test::ChildProcess;

constexpr char kClass[] = "Zerapath_QNstsmsg_Class";
constexpr char kPrintedTitle[] = "Zerapath 印刷終了通知";
constexpr int kTextId = 1000;

struct Popup {
  ChildProcess process;
  HWND frame = nullptr;
};

std::unique_ptr<Popup> StartPopup(const std::string& arguments) {
  auto popup = std::make_unique<Popup>();
  if (!popup->process.Start("\"" + zp::test::ProgramPath("QNstsmsg.exe") + "\" " + arguments))
    return popup;
  popup->frame =
      zp::test::WaitForProcessWindow(popup->process.ProcessId(), kClass, nullptr, zp::test::kHungMs);
  // The frame exists before its dialog is made and filled: wait for the text to be there.
  if (popup->frame != nullptr)
    zp::test::WaitUntil(
        [&] {
          HWND text = zp::test::FindDescendant(popup->frame, kTextId);
          return text != nullptr && SendMessageA(text, WM_GETTEXTLENGTH, 0, 0) > 0;
        },
        zp::test::kHungMs);
  return popup;
}

// The whole text of a window of another process, however long.
std::string LongTextOf(HWND window) {
  const LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  std::vector<char> text(length + 1, '\0');
  SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

std::string ClassOf(HWND window) {
  char name[128] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEnvironmentVariableA("ZP_UITEST", "1"); }
  void TearDown() override { SetEnvironmentVariableA("ZP_UITEST", nullptr); }
};

TEST_F(PopupTest, KindPrefixChoosesTheTitleAndTheTextIsShownWithoutIt) {
  struct Case {
    std::string arguments;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"0 報告書.txt の印刷が終了しました", kPrintedTitle, "報告書.txt の印刷が終了しました"},
      {"1 ﾒｰﾙﾎﾞｯｸｽ 3 に送りました", "Zerapath ﾒｰﾙﾎﾞｯｸｽ送信終了通知", "ﾒｰﾙﾎﾞｯｸｽ 3 に送りました"},
      {"2 表示 form", "Zerapath ｺﾋﾟｰﾌｫｰﾑ送信終了通知", "表示 form"},
      {"7 no string for kind 7", kPrintedTitle, "no string for kind 7"},
      {"1 ", kPrintedTitle, "1 "},  // two characters: no kind
      {"ab", kPrintedTitle, "ab"},
      {"Job 5 printed", kPrintedTitle, "Job 5 printed"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Popup> popup = StartPopup(c.arguments);
    ASSERT_NE(popup->frame, nullptr) << c.arguments;
    EXPECT_EQ(zp::test::TextOf(popup->frame), c.title) << c.arguments;
    HWND text = zp::test::FindDescendant(popup->frame, kTextId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(zp::test::TextOf(text), c.text) << c.arguments;
    EXPECT_NE(GetWindowLongA(text, GWL_STYLE) & ES_READONLY, 0);
    SendMessageA(zp::test::FindDescendant(popup->frame, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(popup->process.Finish(), 0) << c.arguments;
  }
}

// The frame: its class, a fixed size without sizing border, minimise or maximise box, no
// menu, a system menu of Move and Close, a client area exactly the dialog's size.
TEST_F(PopupTest, AFixedFrameSizedToItsDialog) {
  std::unique_ptr<Popup> popup = StartPopup("0 報告書.txt の印刷が終了しました");
  ASSERT_NE(popup->frame, nullptr);
  EXPECT_EQ(ClassOf(popup->frame), kClass);
  const LONG style = GetWindowLongA(popup->frame, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(style & WS_SYSMENU, 0);
  EXPECT_EQ(GetWindowLongA(popup->frame, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(GetMenu(popup->frame), nullptr);
  const std::string dump = zp::test::RequestStateDump(popup->frame);
  EXPECT_NE(dump.find("61456|"), std::string::npos) << dump;  // SC_MOVE
  EXPECT_NE(dump.find("61536|"), std::string::npos) << dump;  // SC_CLOSE
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3) << dump;

  HWND dialog = GetParent(zp::test::FindDescendant(popup->frame, kTextId));
  ASSERT_NE(dialog, nullptr);
  RECT client, page;
  GetClientRect(popup->frame, &client);
  GetClientRect(dialog, &page);
  EXPECT_EQ(client.right, page.right);
  EXPECT_EQ(client.bottom, page.bottom);
  EXPECT_GT(page.right, 200);
  HWND cancel = zp::test::FindDescendant(popup->frame, IDCANCEL);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(IsWindowVisible(cancel));
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstsmsg_printed").empty());

  // Escape closes it as the invisible Cancel button.
  PostMessageA(zp::test::FindDescendant(popup->frame, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(popup->process.Finish(), 0);
}

// A notice as the manager engine words it: the message with its time, then the job's
// labelled values after a tab each. The time stays on the message's line, and every value
// starts at the same place, after the widest label.
TEST_F(PopupTest, TheNoticesValuesLineUpAndItsTimeStaysOnOneLine) {
  const std::string message = "印刷を終了しました。(2026/12/15 19:12:47)";
  const char* labels[] = {"ﾄﾞｷｭﾒﾝﾄ：", "ﾕｰｻﾞ：", "ﾌﾟﾘﾝﾀ：", "ｻｰﾊﾞ：", "ﾎﾟｰﾄ："};
  const char* values[] = {"報告書.doc", "user", "Zerapath LP-1", "\\\\SERVER", "IP_10.0.0.5"};
  std::string text = message + "\r\n\r\n";
  for (int i = 0; i < 5; ++i)
    text += std::string(labels[i]) + "\t" + values[i] + (i < 4 ? "\r\n" : "");
  std::unique_ptr<Popup> popup = StartPopup("0 " + text);
  ASSERT_NE(popup->frame, nullptr);
  HWND edit = zp::test::FindDescendant(popup->frame, kTextId);
  ASSERT_NE(edit, nullptr);
  // The edit control counts characters (UTF-16 units), not the bytes of the text.
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                  wide.data(), static_cast<int>(wide.size())));
  auto line_of = [&](size_t at) { return SendMessageA(edit, EM_LINEFROMCHAR, at, 0); };
  auto x_of = [&](size_t at) {
    return static_cast<short>(LOWORD(SendMessageA(edit, EM_POSFROMCHAR, at, 0)));
  };
  EXPECT_EQ(line_of(wide.find(L'(')), line_of(wide.find(L')')));
  EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 7);
  const int value_x = x_of(wide.find(L'\t') + 1);
  EXPECT_GT(value_x, 0);
  for (size_t tab = wide.find(L'\t'); tab != std::wstring::npos; tab = wide.find(L'\t', tab + 1))
    EXPECT_EQ(x_of(tab + 1), value_x) << "line " << line_of(tab);
  EXPECT_FALSE(zp::test::SaveScreenshot("screenshots", "qnstsmsg_job_end").empty());
  PostMessageA(popup->frame, zp::ZXN_CLOSE, 0, 0);
  EXPECT_EQ(popup->process.Finish(), 0);
}

// The text opens for reading: the caret at its start and nothing selected, also after the
// frame loses and regains the focus.
TEST_F(PopupTest, TextOpensWithNoSelectionAndTheCaretAtItsStart) {
  std::unique_ptr<Popup> popup = StartPopup("0 報告書.txt の印刷が終了しました");
  ASSERT_NE(popup->frame, nullptr);
  HWND text = zp::test::FindDescendant(popup->frame, kTextId);
  ASSERT_NE(text, nullptr);
  const LRESULT opened = SendMessageA(text, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(opened), 0);
  EXPECT_EQ(HIWORD(opened), 0);
  SendMessageA(popup->frame, WM_SETFOCUS, 0, 0);
  const LRESULT refocused = SendMessageA(text, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(refocused), 0);
  EXPECT_EQ(HIWORD(refocused), 0);
  PostMessageA(popup->frame, zp::ZXN_CLOSE, 0, 0);
  EXPECT_EQ(popup->process.Finish(), 0);
}

// Stopping the manager: every popup of the class gets ZXN_CLOSE and closes.
TEST_F(PopupTest, TwoPopupsAreTwoWindowsOfTheClassAndTheManagersNoticeClosesBoth) {
  std::unique_ptr<Popup> first = StartPopup("0 first.txt");
  std::unique_ptr<Popup> second = StartPopup("1 second");
  ASSERT_NE(first->frame, nullptr);
  ASSERT_NE(second->frame, nullptr);
  EXPECT_NE(first->frame, second->frame);
  int found = 0;
  for (HWND w = FindWindowExA(nullptr, nullptr, kClass, nullptr); w;
       w = FindWindowExA(nullptr, w, kClass, nullptr)) {
    ++found;
    PostMessageA(w, zp::ZXN_CLOSE, 0, 0);
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(first->process.Finish(), 0);
  EXPECT_EQ(second->process.Finish(), 0);
}

TEST_F(PopupTest, EmptyCommandLineEndsAtOnceAndALongTextIsShownWhole) {
  for (const char* nothing : {"", "   "}) {
    ChildProcess process;
    ASSERT_TRUE(process.Start("\"" + zp::test::ProgramPath("QNstsmsg.exe") + "\"" + nothing));
    EXPECT_EQ(process.Finish(), 0);
  }
  EXPECT_EQ(FindWindowA(kClass, nullptr), nullptr);

  std::string text;
  while (text.size() < 30000) text += "長い通知の行 0123456789\r\n";
  std::unique_ptr<Popup> popup = StartPopup("1 " + text);
  ASSERT_NE(popup->frame, nullptr);
  EXPECT_EQ(LongTextOf(zp::test::FindDescendant(popup->frame, kTextId)), text);
  PostMessageA(popup->frame, zp::ZXN_CLOSE, 0, 0);
  EXPECT_EQ(popup->process.Finish(), 0);
}

}  // namespace
