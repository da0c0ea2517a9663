// A client of the agent's soak, run as a process of its own so that it can be killed in the
// middle of its requests:
//   agent_soak client ID MODE LOG STOP-EVENT PRINTER[,PRINTER...]
// It connects and subscribes the printers named (soak_printers.h), reads and writes their
// properties and reads their job lists in rounds, and records every request, its answer and
// every status notice in LOG (soak_log.h). MODE:
//   close    a few rounds, then it unsubscribes, releases what it connected and ends
//   kill     rounds until the soak's driver kills it
//   offread  reads its one printer, switched off meanwhile, until the named event STOP-EVENT
//            is set (the printer is on again), then leaves as "close" does
#pragma once

namespace zp::bench {

int RunSoakClient(int argc, char** argv);

}  // namespace zp::bench
