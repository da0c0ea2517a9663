// The device behind a local port's DOS name, chosen from the targets that the name's
// query answers (a list of NUL-terminated texts ending with an empty one).
#pragma once

#include <cstddef>
#include <string>

namespace zp {

// The first target, or the next one when the first is the spooler's pipe for the port
// ("\Device\NamedPipe\Spooler\" + port, letter case ignored). Empty when there is none.
// *redirected: the spooler's pipe came first.
std::string ChoosePortTarget(const char* targets, size_t size, const std::string& port,
                             bool* redirected);

}  // namespace zp
