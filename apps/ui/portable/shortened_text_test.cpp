#include "apps/ui/portable/shortened_text.h"

#include <gtest/gtest.h>

namespace zp::ui {
namespace {

TEST(ShortenWithEllipsis, CutsOnlyPastTheLimitAndNeverInsideACharacter) {
  const std::string a35(35, 'a'), a36(36, 'a'), a40(40, 'a');
  // 32 single bytes then a double-byte character (0x83 0x76) crossing byte 33.
  const std::string dbcs_at_33 = std::string(32, 'b') + "\x83\x76" + std::string(10, 'c');
  struct Case {
    std::string text;
    size_t limit, keep;
    std::string expected;
  } cases[] = {
      {a35, 35, 33, a35},                              // port page: 35 bytes shown whole
      {a36, 35, 33, std::string(33, 'a') + "..."},     // 36 bytes shortened
      {a36, 36, 33, a36},                              // job header: 36 bytes shown whole
      {a40, 36, 33, std::string(33, 'a') + "..."},
      {dbcs_at_33, 36, 33, std::string(32, 'b') + "..."},
      {"", 36, 33, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenWithEllipsis(c.text, c.limit, c.keep), c.expected) << c.text;
}

}  // namespace
}  // namespace zp::ui
