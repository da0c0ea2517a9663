// The agent's soak (a benchmark, not a test: agent/bench/run-soak runs it, tools/test only
// builds it): the driver of the run (soak_run.h) and the clients it starts (soak_client.h),
// one program.
//   agent_soak run MINUTES FOLDER [SEED]
//   agent_soak client ID MODE LOG STOP-EVENT PRINTERS
#include <cstdio>
#include <cstring>

#include "agent/bench/soak_client.h"
#include "agent/bench/soak_run.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "run") == 0) return zp::bench::RunSoak(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "client") == 0) return zp::bench::RunSoakClient(argc, argv);
  std::fprintf(stderr, "usage: agent_soak run MINUTES FOLDER [SEED] | client ...\n");
  return 2;
}
