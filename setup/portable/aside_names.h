// Names under which a file in use is set aside before it is replaced or removed: the file
// name with its last three characters replaced by the first free number 000 to 099
// (QNapi.dll gives QNapi.000, QNapi.001, ...), or by "dmy" when all hundred are taken.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zp::setup {

inline constexpr size_t kMaxAsideFolderLength = 210;
inline constexpr size_t kMaxAsideFileNameLength = 16;

// The folder and file name may be set aside: a folder of at most 210 characters and a file
// name of 3 to 16 characters (a shorter name has no three characters to replace).
bool AsideParametersValid(const std::string& folder, const std::string& file_name);

// file_name with its last three characters replaced by replacement. A double-byte character
// that the cut would split is replaced whole.
std::string ReplaceLastThree(const std::string& file_name, const std::string& replacement);

struct AsideName {
  std::string name;
  bool all_taken = false;  // every number was in use: the name ends in "dmy"
};

// The first of file_name's numbered names for which exists(name) is false.
AsideName ChooseAsideName(const std::string& file_name,
                          const std::function<bool(const std::string&)>& exists);

}  // namespace zp::setup
