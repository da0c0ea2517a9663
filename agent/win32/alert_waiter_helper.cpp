// A second alert waiter for the agent's tests: waits on the agent's alert stream under its
// own process id and prints one line per result: "open" after its first wait, "alert
// <specific trap> <context>" for each alert, "ended", or "error <result>".
//
//   alert_waiter_helper <context> <seconds>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "agent_rpc.h"
#include "contracts/rpc/agent_binding.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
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
  binding->Call([&] { return AgentEndAlerts(waiter); });
  return 0;
}
