#include "apps/qnstsmsg/portable/notice_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zp::qnstsmsg {
namespace {

TEST(LabelsBeforeTabs, TakesTheTextBeforeTheFirstTabOfEachLineThatHasOne) {
  struct Case {
    std::string text;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"Printed.(2026/12/15 19:12:47)\r\n\r\ndoc:\ta.txt\r\nuser:\tme\r\nport:\tLPT1",
       {"doc:", "user:", "port:"}},
      {"one\ttwo\tthree\nfour", {"one"}},     // only the first tab of a line counts
      {"\tvalue\nlabel\t\n", {"", "label"}},  // empty label, empty value
      {"a\nb\t\r\n", {"b"}},
      {"no tab at all\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelsBeforeTabs(c.text), c.labels) << c.text;
}

}  // namespace
}  // namespace zp::qnstsmsg
