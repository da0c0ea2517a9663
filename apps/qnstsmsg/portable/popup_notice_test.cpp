/*
 * Tests ReadPopupNotice on a table of arguments around the prefix's edges and on a very long text.
 * Also tests ArgumentsOfCommandLine, which skips the quoted or bare program name and the blanks
 * after it.
 */
#include "apps/qnstsmsg/portable/popup_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "apps/ui/portable/command_line.h"

namespace zp::qnstsmsg {
namespace {

TEST(PopupNotice, KindPrefixChoosesTheTitleAndLeavesTheText) {
  struct Case {
    std::string arguments;
    unsigned title_id;
    std::string text;
  };
  // Title ids are 57345 plus the digit, so "7 Done" gives 57352. Arguments of two characters or
  // fewer, a second digit, a tab in place of the blank or a non-digit start all leave title 128
  // and the whole text.
  const Case cases[] = {
      {"1 Mail sent", 57346, "Mail sent"},
      {"0 Printed", 57345, "Printed"},
      {"7 Done", 57352, "Done"},           // no such string: the program falls back to 57345
      {"2  two blanks", 57347, " two blanks"},
      {"9 x", 57354, "x"},                 // three characters: the prefix counts
      {"1 ", 128, "1 "},                   // two characters: shown unchanged
      {"1", 128, "1"},
      {"12 not a kind", 128, "12 not a kind"},
      {"1\tTab is no blank", 128, "1\tTab is no blank"},
      {"a Letter", 128, "a Letter"},
      {"Document.txt printed", 128, "Document.txt printed"},
      {"", 128, ""},
  };
  for (const Case& c : cases) {
    const PopupNotice notice = ReadPopupNotice(c.arguments);
    EXPECT_EQ(notice.title_id, c.title_id) << c.arguments;
    EXPECT_EQ(notice.text, c.text) << c.arguments;
  }
}

TEST(PopupNotice, AVeryLongTextIsTakenWhole) {
  // The text is far longer than any usual buffer, to show that nothing is cut.
  const std::string text(40000, 'x');
  EXPECT_EQ(ReadPopupNotice("1 " + text).text, text);
}

TEST(CommandLineArguments, FollowTheProgramNameQuotedOrNot) {
  struct Case {
    const char* line;
    const char* arguments;
  };
  // Trailing blanks after the arguments are kept, tabs after a quoted name are skipped like
  // blanks, and an unterminated quote gives empty arguments.
  const Case cases[] = {
      {"QNstsmsg.exe 1 text", "1 text"},
      {"\"C:\\Program Files\\QNstsmsg.exe\"   1 text  ", "1 text  "},
      {"\"C:\\a b\\QNstsmsg.exe\"\t\tx", "x"},
      {"QNstsmsg.exe", ""},
      {"\"C:\\unterminated quote 1 text", ""},
      {"", ""},
  };
  // EXPECT_STREQ compares the characters, not the pointers.
  for (const Case& c : cases) EXPECT_STREQ(zp::ui::ArgumentsOfCommandLine(c.line), c.arguments);
}

}  // namespace
}  // namespace zp::qnstsmsg
