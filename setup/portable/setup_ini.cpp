/*
 * Builds the ini's path and parses the section blocks read from it. SetupIniPath walks CP932
 * characters so that a trail byte 0x5C is not taken for a separator. The block-size pair sizes a
 * section read and tells when the read may have been cut. The entry helpers split at the first '='
 * and ','.
 */
#include "setup/portable/setup_ini.h"

#include "base/portable/text_routines.h"

namespace zp::setup {

std::string SetupIniPath(const std::string& folder) {
  std::string path = folder;
  // The last character, stepped over by CP932 characters, is a single-byte backslash?
  bool ends_in_separator = false;
  for (size_t i = 0; i < path.size();) {
    const size_t n = Cp932CharLength(path.data() + i, path.size() - i);
    // Only the last character's result survives the loop, so a backslash earlier in the path has
    // no effect.
    ends_in_separator = n == 1 && path[i] == '\\';
    i += n;
  }
  if (!ends_in_separator) path += '\\';
  return path + kSetupIniName;
}

size_t SectionBlockSize(uint64_t file_size) {
  // Example: 1001 / 8 = 125, plus one gives 126, times 8 gives 1008; 8 gives 16 and 0 gives 8.
  return static_cast<size_t>((file_size / 8 + 1) * 8);
}

bool SectionReadFilledBlock(size_t returned_length, size_t block_size) {
  // Filled means within two characters of the block: 14 or 15 of 16 count, 13 does not.
  return returned_length + 2 >= block_size;
}

std::vector<std::string> SectionEntries(const char* block, size_t size) {
  std::vector<std::string> entries;
  size_t at = 0;
  // A NUL where an entry would start ends the list, as does reaching size; an entry that runs to
  // the block's end without a NUL is still taken.
  while (at < size && block[at] != '\0') {
    size_t end = at;
    while (end < size && block[end] != '\0') ++end;
    entries.emplace_back(block + at, end - at);
    at = end + 1;
  }
  return entries;
}

std::string InstallModelFile(const std::string& entry) {
  const size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

bool SplitModelName(const std::string& entry, std::string* model, std::string* name) {
  const size_t equals = entry.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  *model = entry.substr(0, equals);
  const std::string rest = entry.substr(equals + 1);
  *name = rest.substr(0, rest.find(','));
  return true;
}

}  // namespace zp::setup
