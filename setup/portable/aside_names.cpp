/*
 * Builds the names a file is set aside under. ReplaceLastThree cuts the name's last three bytes at
 * a CP932 character boundary and appends a replacement. ChooseAsideName tries 000 to 099 in order
 * through the caller's exists test and falls back to "dmy".
 */
#include "setup/portable/aside_names.h"

#include <cstdio>

#include "base/portable/text_routines.h"

namespace zp::setup {

bool AsideParametersValid(const std::string& folder, const std::string& file_name) {
  return folder.size() <= kMaxAsideFolderLength && file_name.size() >= 3 &&
         file_name.size() <= kMaxAsideFileNameLength;
}

std::string ReplaceLastThree(const std::string& file_name, const std::string& replacement) {
  // A name under three bytes keeps nothing, so the result is the replacement alone; Cp932FitLength
  // may keep less than keep so that no lead byte is left before the replacement.
  const size_t keep = file_name.size() < 3 ? 0 : file_name.size() - 3;
  return file_name.substr(0, Cp932FitLength(file_name.data(), file_name.size(), keep)) +
         replacement;
}

AsideName ChooseAsideName(const std::string& file_name,
                          const std::function<bool(const std::string&)>& exists) {
  for (int number = 0; number <= 99; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%03d", number);
    std::string candidate = ReplaceLastThree(file_name, digits);
    if (!exists(candidate)) return {candidate, false};
  }
  return {ReplaceLastThree(file_name, "dmy"), true};
}

}  // namespace zp::setup
