// How fast the machine does, at the moment, the kinds of work that the scale benchmark's
// figures are made of, so that figures taken at different times can be compared: plain
// computation, a call into Wine's server, a thread started and ended, and the memory a
// thread holds while it waits. On a shared or virtual machine these change with what else
// runs, which the load average does not always show.
#pragma once

#include <string>

namespace zp::bench {

// Measures each kind of work in this process (about half a second in all) and describes
// it: "a fixed loop N ms of CPU, a call into Wine's server N us (N us of CPU), a thread
// started and ended N us (N us of CPU), a waiting thread N KB of working set (N KB once it
// has given back its unused stack)".
std::string MeasureMachineSpeed();

}  // namespace zp::bench
