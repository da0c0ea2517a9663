/*
 * Checks ChoosePortTarget against raw target lists. The lists are built with explicit lengths so
 * that their NULs survive. The cases cover a plain list, a redirected list, a redirected list in
 * other letter case, one with no second target, one naming another port's pipe, and an empty list.
 */
#include "base/portable/dos_device_target.h"

#include <gtest/gtest.h>

#include <string>

namespace zp {
namespace {

TEST(DosDeviceTarget, PastTheSpoolersPipe) {
  struct Case {
    std::string targets;  // NUL-separated
    const char* port;
    const char* chosen;
    bool redirected;
  };
  // Each length counts every byte, the final pair of NULs included: "\\Device\\Parallel1" is 17
  // characters plus two NULs, giving 19.
  const Case cases[] = {
      {std::string("\\Device\\Parallel1\0\0", 19), "LPT2", "\\Device\\Parallel1", false},
      {std::string("\\Device\\NamedPipe\\Spooler\\LPT2\0\\Device\\Parallel1\0\0", 51), "LPT2",
       "\\Device\\Parallel1", true},
      {std::string("\\device\\namedpipe\\spooler\\lpt2\0\\Device\\Parallel1\0\0", 51), "LPT2",
       "\\Device\\Parallel1", true},
      {std::string("\\Device\\NamedPipe\\Spooler\\LPT2\0\0", 33), "LPT2", "", true},
      {std::string("\\Device\\NamedPipe\\Spooler\\LPT1\0\\Device\\Parallel1\0\0", 51), "LPT2",
       "\\Device\\NamedPipe\\Spooler\\LPT1", false},
      {std::string("\0\0", 2), "LPT1", "", false},
  };
  for (const Case& c : cases) {
    // redirected starts true, so a case that expects false shows that the function resets it.
    bool redirected = true;
    EXPECT_EQ(ChoosePortTarget(c.targets.data(), c.targets.size(), c.port, &redirected), c.chosen)
        << c.targets;
    EXPECT_EQ(redirected, c.redirected) << c.targets;
  }
}

}  // namespace
}  // namespace zp
