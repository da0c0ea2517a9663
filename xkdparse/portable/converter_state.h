// State the job-language converter keeps between calls, one set per process: the reply
// parser's unfinished variables block. The command builder clears the pending flag, so a
// new request starts a new block. Calls that share one state must not overlap.
#pragma once

#include <string>

namespace zp {

struct XkdConverterState {
  bool variables_pending = false;  // "@PJL ECHO VARIABLES START" seen, END not yet
  std::string variables;           // the variables section collected so far
};

}  // namespace zp
