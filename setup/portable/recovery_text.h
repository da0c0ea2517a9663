// The recovery notice that setup shows when files of the last installation are still
// present: the installation folder and its present files, then the system folder and its
// present files, each file followed by a comma, and the notice after a blank line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zp::setup {

// The whole text, NUL included, fits a block of this many bytes.
inline constexpr size_t kRecoveryTextLimit = 5120;

// Empty when neither list has a file. Otherwise the listing, cut at a character boundary
// so that the listing, a blank line and the notice fit kRecoveryTextLimit - 1 bytes (the
// notice is never cut).
std::string ComposeRecoveryText(const std::string& install_folder,
                                const std::vector<std::string>& install_files,
                                const std::string& system_folder,
                                const std::vector<std::string>& system_files,
                                const std::string& notice);

}  // namespace zp::setup
