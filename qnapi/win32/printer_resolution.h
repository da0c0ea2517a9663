// QN_OpenPrinter's road through the spooler: the printer's record and the spooler's ports
// decide which agent serves the printer and under which share, then the printer is opened
// on connection 0.
#pragma once

#include <cstdint>

#include "qnapi/portable/agent_access.h"

namespace zp {

// 0 with *out set, or the error (a spooler failure as its negated system error, -14
// without memory, or the open's error) with *out null.
int32_t OpenSpoolerPrinter(AgentAccess& access, const char* name, QNHandle* out);

}  // namespace zp
