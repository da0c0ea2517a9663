/*
 * Lists both folders' files and then trims only the listing, so the notice after the blank line
 * survives any number of files.
 */
#include "setup/portable/recovery_text.h"

#include "base/portable/text_routines.h"

namespace zp::setup {

std::string ComposeRecoveryText(const std::string& install_folder,
                                const std::vector<std::string>& install_files,
                                const std::string& system_folder,
                                const std::vector<std::string>& system_files,
                                const std::string& notice) {
  if (install_files.empty() && system_files.empty()) return std::string();
  std::string listing = install_folder + "\n";
  for (const std::string& file : install_files) listing += file + ",";
  if (!system_files.empty()) {
    // The blank line comes only after install files, so with none the system folder's line
    // directly follows the install folder's line.
    if (!install_files.empty()) listing += "\n\n";
    listing += system_folder + "\n";
    for (const std::string& file : system_files) listing += file + ",";
  }
  const std::string tail = "\n\n" + notice;
  // room is what the listing may keep once the tail and the NUL are reserved. Example: a 35-byte
  // tail leaves 5119 - 35 = 5084 bytes; a tail of 5119 bytes or more leaves 0.
  const size_t room = tail.size() < kRecoveryTextLimit - 1 ? kRecoveryTextLimit - 1 - tail.size() : 0;
  listing.resize(Cp932FitLength(listing.data(), listing.size(), room));
  return listing + tail;
}

}  // namespace zp::setup
