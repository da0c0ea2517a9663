/*
 * Runs ClassifyPath over a table of names that covers each form and the boundary cases between
 * them.
 */
#include "base/portable/path_form.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

TEST(PathForm, PlainAbsoluteAndRelativeNames) {
  // "1:\\x.dll" fails the letter test and "x.dll:stream" has a colon with no drive letter before
  // it, so both fall through to kRelative.
  const struct {
    const char* path;
    PathForm form;
  } kCases[] = {
      {nullptr, PathForm::kEmpty},
      {"", PathForm::kEmpty},
      {"x.dll", PathForm::kPlainName},
      {"C:\\dir\\x.dll", PathForm::kAbsolute},
      {"z:\\x.dll", PathForm::kAbsolute},
      {"C:/dir/x.dll", PathForm::kAbsolute},
      {"\\\\srv\\share\\x.dll", PathForm::kAbsolute},
      {"sub\\x.dll", PathForm::kRelative},
      {"sub/x.dll", PathForm::kRelative},
      {"..\\x.dll", PathForm::kRelative},
      {"C:x.dll", PathForm::kRelative},     // the current folder of drive C
      {"C:", PathForm::kRelative},
      {"/x.dll", PathForm::kRelative},      // the current drive's root
      {"\\x.dll", PathForm::kRelative},
      {"1:\\x.dll", PathForm::kRelative},   // no drive letter
      {"\\\\", PathForm::kRelative},        // no server
      {"\\\\\\x.dll", PathForm::kRelative},
      {"x.dll:stream", PathForm::kRelative},
  };
  // The failure message names the path, with "(null)" in place of the null one, which cannot be
  // streamed as a char pointer.
  for (const auto& c : kCases)
    EXPECT_EQ(ClassifyPath(c.path), c.form) << (c.path ? c.path : "(null)");
}

}  // namespace
}  // namespace zp
