// Reading a section of the setup ini file "ZPath2.ini" whole, in file order. An ini file on
// a share that refuses the read (ERROR_NETWORK_ACCESS_DENIED) is read through a copy in
// the temporary folder. Failures are reported in a message box.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zp::setup {

// The section's entries (empty when the section is absent); nothing after a failure.
std::optional<std::vector<std::string>> ReadSetupSection(const char* ini_folder,
                                                         const char* section);

}  // namespace zp::setup
