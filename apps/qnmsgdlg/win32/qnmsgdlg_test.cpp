// QNMSGDLG.dll on real windows: the texts of both questions, the check box in the answer,
// and an unanswered question answering itself. The attention timer is driven by posting
// the dialog's own WM_TIMER ticks, so no test waits 30 s.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/portable/seen.h"
#include "tests/support/portable/wait_until.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/win32/window_driver.h"

namespace {

using DisplayErrorDialog = int(WINAPI*)(int kind, const char* text);

constexpr int kDiffersText = 1002, kDiffersCheck = 1003;
constexpr int kUnknownText = 1005, kUnknownCheck = 1006, kUnknownIcon = 1004;

// The library loaded afresh (its timer id counters start again), its export by ordinal 1.
class Library {
 public:
  Library() {
    module_ = LoadLibraryA(zp::test::ProgramPath("QNMSGDLG.dll").c_str());
    if (module_)
      display_ = reinterpret_cast<DisplayErrorDialog>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
  }
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  DisplayErrorDialog display() const { return display_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  DisplayErrorDialog display_ = nullptr;
};

// One question asked on a thread of its own, as the notification server's call does.
class Question {
 public:
  Question(DisplayErrorDialog display, int kind)
      : thread_([this, display, kind] { answer_ = display(kind, "ignored"); }) {}
  ~Question() {
    if (thread_.joinable()) thread_.join();
  }
  HWND WaitForDialog() {
    return zp::test::WaitForProcessWindow(GetCurrentProcessId(), "#32770", "Zerapath", zp::test::kHungMs);
  }
  int Answer() {
    thread_.join();
    return answer_;
  }

 private:
  int answer_ = -1;
  std::thread thread_;
};

// The dialog's window destroyed (an answered dialog is hidden first and ends soon after).
::testing::AssertionResult Gone(HWND dialog) {
  return zp::test::WaitUntil([&] {
    return zp::test::Seen(!IsWindow(dialog))
           << (IsWindowVisible(dialog) ? "the answered dialog is still shown"
                                       : "the answered dialog is hidden, not destroyed");
  });
}

// Ticks of the dialog's timer, each handled by the time the call returns (sent, not
// posted); an answer given meanwhile hides the dialog at once (EndDialog) and ends it soon
// after. True when the dialog is still shown after them.
bool Tick(HWND dialog, UINT timer_id, int times) {
  for (int i = 0; i < times && IsWindowVisible(dialog); ++i) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(dialog, WM_TIMER, timer_id, 0, SMTO_NORMAL, zp::test::kHungMs, &ignored);
  }
  return IsWindowVisible(dialog) != FALSE;
}

TEST(QNDisplayErrorDialog, IsExportedByNameAndOrdinalAndIgnoresOtherKinds) {
  Library library;
  ASSERT_NE(library.display(), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library.module(), "QNDisplayErrorDialog")),
            reinterpret_cast<void*>(library.display()));
  EXPECT_EQ(library.display()(3, nullptr), 0);
  EXPECT_EQ(library.display()(0, nullptr), 0);
}

TEST(QNDisplayErrorDialog, EachKindShowsItsTextsIconAndButtonsInTheForeground) {
  struct Kind {
    int kind, icon, text, check;
    const char* message;
  } kinds[] = {
      {2, 1001, kDiffersText, kDiffersCheck,
       "ﾌﾟﾘﾝﾀのﾓﾃﾞﾙ名が一致しません。\nOKを押すと印刷を続行します\nｷｬﾝｾﾙを押すと印刷をｷｬﾝｾﾙします"},
      {1, kUnknownIcon, kUnknownText, kUnknownCheck,
       "ﾌﾟﾘﾝﾀのﾓﾃﾞﾙ名が不明です。\nOKを押すと印刷を続行します\nｷｬﾝｾﾙを押すと印刷をｷｬﾝｾﾙします"},
  };
  Library library;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    Question question(library.display(), k.kind);
    HWND dialog = question.WaitForDialog();  // captioned "Zerapath"
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, k.text)), k.message);
    EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, k.check)), "これ以降この通知を行わない");
    EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, IDOK)), "OK");
    EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, IDCANCEL)), "ｷｬﾝｾﾙ");
    EXPECT_NE(SendMessageA(GetDlgItem(dialog, k.icon), STM_GETICON, 0, 0), 0);
    // The dialog comes to the foreground as it is shown; the activation may still be on its
    // way when the window is found.
    EXPECT_TRUE(zp::test::WaitUntil([&] {
      const HWND foreground = GetForegroundWindow();
      return zp::test::Seen(foreground == dialog) << "the foreground window is " << foreground;
    }));
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(question.Answer(), 2);
  }
}

TEST(QNDisplayErrorDialog, ModelDiffersShowsItsTextsAndCancelCarriesTheCheckBox) {
  Library library;
  Question question(library.display(), 2);
  HWND dialog = question.WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, kDiffersText)),
            "ﾌﾟﾘﾝﾀのﾓﾃﾞﾙ名が一致しません。\nOKを押すと印刷を続行します\n"
            "ｷｬﾝｾﾙを押すと印刷をｷｬﾝｾﾙします");
  EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, kDiffersCheck)), "これ以降この通知を行わない");
  EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, IDCANCEL)), "ｷｬﾝｾﾙ");
  zp::test::SaveScreenshot("screenshots", "qnmsgdlg_model_differs");
  SendMessageA(GetDlgItem(dialog, kDiffersCheck), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_EQ(question.Answer(), 0x10002);
}

TEST(QNDisplayErrorDialog, ModelUnknownShowsItsTextsAndIconAndOkCarriesTheCheckBox) {
  Library library;
  Question question(library.display(), 1);
  HWND dialog = question.WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(zp::test::TextOf(GetDlgItem(dialog, kUnknownText)),
            "ﾌﾟﾘﾝﾀのﾓﾃﾞﾙ名が不明です。\nOKを押すと印刷を続行します\n"
            "ｷｬﾝｾﾙを押すと印刷をｷｬﾝｾﾙします");
  EXPECT_NE(SendMessageA(GetDlgItem(dialog, kUnknownIcon), STM_GETICON, 0, 0), 0);
  zp::test::SaveScreenshot("screenshots", "qnmsgdlg_model_unknown");
  SendMessageA(GetDlgItem(dialog, kUnknownCheck), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  EXPECT_EQ(question.Answer(), 0x10001);
}

TEST(QNDisplayErrorDialog, PlainAnswersAndTheCloseBox) {
  Library library;
  {
    Question question(library.display(), 2);
    HWND dialog = question.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(question.Answer(), 1);
  }
  {
    Question question(library.display(), 1);
    HWND dialog = question.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(question.Answer(), 2);
  }
}

TEST(QNDisplayErrorDialog, AnUnansweredDialogAnswersOkWithoutTheCheckBoxOnItsOwnTimer) {
  Library library;  // loaded afresh: the first dialog of a kind takes timer id 1
  {
    Question question(library.display(), 2);
    HWND dialog = question.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    SendMessageA(GetDlgItem(dialog, kDiffersCheck), BM_CLICK, 0, 0);
    // The 25 s tick: flashing starts, nothing is answered.
    EXPECT_TRUE(Tick(dialog, 1, 1)) << "the first tick answered the dialog";
    EXPECT_FALSE(Tick(dialog, 1, 10)) << "no answer after nine flashes";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_EQ(question.Answer(), 1);
  }
  {
    // The second dialog of the kind has timer id 2: ticks of id 1 do not reach it.
    Question question(library.display(), 2);
    HWND dialog = question.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Tick(dialog, 1, 11)) << "ticks of the first dialog's timer answered it";
    EXPECT_FALSE(Tick(dialog, 2, 11)) << "no answer after the ticks of its own timer";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_EQ(question.Answer(), 1);
  }
  {
    // The other kind counts its own ids.
    Question question(library.display(), 1);
    HWND dialog = question.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Tick(dialog, 1, 11)) << "no answer after the ticks of its own timer";
    ASSERT_TRUE(Gone(dialog));
    EXPECT_EQ(question.Answer(), 1);
  }
}

}  // namespace
