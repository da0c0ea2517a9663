// The lines the printer query tool (agent_printers) prints of the agent's answers, with each
// error the agent answers there in words: for the connect request of a printer (by its
// name) and for the printer data request of each port of the printer (the queue relays it
// to the device of that port). The codes are the agent's, and the client's own where no
// answer came (agent_client.h); what each means is told for the place it comes from.
// Plain functions, no state.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

// How long the tool waits for the agent's answer about one port.
inline constexpr uint32_t kPortReplyWaitMs = 30000;

// What the spooler and the registry say of a printer the agent answered -1801 for: the
// agent monitors a spooler printer only when its name has at most 209 bytes and its
// driver's name fewer than 32, and the driver's key under the agent's Drivers key holds a
// Model it takes (monitored_printer_limits.h).
struct RefusedPrinterFacts {
  bool in_spooler = false;        // the spooler has a printer of the asked name
  std::string name;               // the spooler's name of it
  std::string driver;             // its driver
  bool driver_has_model = false;  // the driver's key holds a Model the agent takes
};

// Why the agent answered the connect request of printer `asked` with error, in words.
std::string ConnectErrorWords(int32_t error, const std::string& asked,
                              const RefusedPrinterFacts& facts);
// What error means in the agent's answer (answered) or the client's own status (not
// answered) about one port of a printer, in words.
std::string PortErrorWords(int32_t error, bool answered);

// "NAME: agent error N (WORDS)": the agent refused to connect the printer.
std::string RefusedPrinterLine(const std::string& asked, int32_t error,
                               const RefusedPrinterFacts& facts);
// "  port PORT no status (agent error N: WORDS)"; for an answer with status 0 whose values
// could not be read "  port PORT no status (the agent's answer could not be read)".
std::string PortFailureLine(const std::string& port, int32_t error, bool answered);

}  // namespace zp
