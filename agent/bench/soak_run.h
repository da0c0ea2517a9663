// The driver of the agent's soak (agent/bench/run-soak starts it in the Wine test bed):
//   agent_soak run MINUTES FOLDER [SEED]
// It makes the soak's printers spooler printers where they are one, installs and starts the
// agent service, and for MINUTES:
//   - keeps two watchers subscribed to every printer, recording every notice;
//   - every 30 s starts a wave of clients (soak_client.h): two that leave by closing, one
//     that is killed in the middle of its requests; and for every printer the script
//     switches off, one that reads it for its whole off time;
//   - adds jobs to the spooler printers and moves them on;
//   - sends the agent a request every 20 ms (a probe that the agent window answers at once)
//     and keeps how long the answers took;
//   - every 30 s (10 s in a run shorter than 20 minutes) samples the agent's process
//     (soak_agent_sampler.h), the counts the agent
//     publishes (clients, subscriptions, device queues) and, through the script, the Wine
//     process's RSS, threads and file descriptors;
//   - stops and starts the agent service once, at the middle;
// and at the end stops the service and times its stop. Everything goes to FOLDER/driver.jsonl
// and the clients' records to FOLDER/clients/ (soak_log.h); the script judges them.
//
// The script's control socket (ZP_SOAK_CONTROL, "A.B.C.D:PORT") takes one datagram per
// question and answers it: "ready PORT" (the agent runs, the watchers listen: the script
// starts changing the printers and tells the driver at PORT "off NAME" / "on NAME" when a
// printer goes off and comes back), "sample" (answered "ok RSS-KB THREADS FDS"), "end" (the
// script stops changing the printers).
#pragma once

namespace zp::bench {

int RunSoak(int argc, char** argv);

}  // namespace zp::bench
