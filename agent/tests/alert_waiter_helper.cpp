// A second alert waiter for the agent's tests: waits on the agent's alert stream under its
// own process id and prints one line per result: "open" after its first wait, "alert
// <specific trap> <context>" for each alert, "ended", or "error <result>". As "end", it
// asks the agent to end the stream of another waiter with the context given and prints
// "end <result>".
//
//   alert_waiter_helper <context> <seconds>
//   alert_waiter_helper end <waiter> <context>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent_rpc.h"
#include "contracts/rpc/agent_binding.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (std::strcmp(argv[1], "end") == 0 && argc >= 4) {
    zp::QNRpcBinding* binding = zp::GetRpcBinding();
    if (!binding) return 3;
    const LONG waiter = std::atol(argv[2]);
    const LONG context = std::atol(argv[3]);
    std::printf("end %ld\n", binding->Call([&] { return AgentEndAlerts(waiter, context); }));
    std::fflush(stdout);
    return 0;
  }
  const LONG context = std::atol(argv[1]);
  const DWORD seconds = static_cast<DWORD>(std::atol(argv[2]));
  zp::QNRpcBinding* binding = zp::GetRpcBinding();
  if (!binding) return 3;
  const LONG waiter = static_cast<LONG>(GetCurrentProcessId());
  const DWORD start = GetTickCount();
  bool opened = false;
  while (GetTickCount() - start < seconds * 1000) {
    MibAlert alert = {};
    const LONG result = binding->Call([&] { return AgentWaitAlerts(waiter, context, 500, &alert); });
    if (!opened) {
      std::printf("open\n");
      opened = true;
    }
    if (result == AGENT_ALERT_DELIVERED) {
      std::printf("alert %ld %ld\n", alert.specific_trap, alert.context);
    } else if (result == AGENT_ALERTS_ENDED) {
      std::printf("ended\n");
      break;
    } else if (result != AGENT_ALERT_NONE) {
      std::printf("error %ld\n", result);
      break;
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  binding->Call([&] { return AgentEndAlerts(waiter, context); });
  return 0;
}
