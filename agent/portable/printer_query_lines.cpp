#include "agent/portable/printer_query_lines.h"

#include <cstdio>

#include "agent/portable/monitored_printer_limits.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

struct Meaning {
  int32_t error;
  const char* words;
};

// The codes are written as the lines print them.

// Codes that mean the same whether the agent answered them or the client's transport gave
// them: the agent's dispatcher refuses a request with them, and the transport fails a send.
constexpr Meaning kEitherWay[] = {
    {-14, "the agent or this tool ran out of memory"},
    {-1743, "the message is larger than the transport's channel carries"},
    {-1803, "the agent does not know the request (an agent of another version)"},
};

// The agent's answers to a printer data request for one port: its dispatcher, the printer's
// queue that relays the request to the port's device, the device's queue of requests, and
// the reads of the three kinds of device (control protocol, SNMP, job language).
constexpr Meaning kPortAnswers[] = {
    {-1702, "the agent has started again since it answered for the printer"},
    {-1062,
     "the agent is stopping, or the port's device is going (its printer or port changed)"},
    {-1801,
     "the agent no longer has the printer: it was deleted or renamed in the spooler after the "
     "agent answered for it"},
    {-1796,
     "the printer has no port of this name at the agent any more: its ports changed, or the "
     "agent stopped monitoring it, after the agent answered for it"},
    {-6,
     "the agent does not read the printer on this port: on a local port (LPT, COM) only while "
     "the printer's bidirectional support is on (the spooler's attribute 0x800); or the port's "
     "device has gone since the agent answered"},
    {-87,
     "the device cannot ask the printer: the job-language converter library XkdParse is "
     "missing, the printer's protocol has no such property, or the printer's address is not "
     "one the control protocol takes"},
    {-170,
     "the port is busy: a print job holds the port, the printer on it does not speak the job "
     "language, the device has as many requests waiting as it takes, or the SNMP printer "
     "answered a read with errors through all its retries"},
    {-1460,
     "the printer did not answer in time: the request waited its turn longer than 20 s, or the "
     "control-protocol link timed out or was lost"},
    {-1121,
     "the printer did not answer in time: no SNMP reply within 10 s, or no end of its "
     "job-language answer within 20 s"},
    {-110, "the agent could not open the control-protocol link to the printer"},
    {-30, "the printer refused the control-protocol read"},
    {-14,
     "the agent ran out of memory, or has no SNMP session for the printer (the SNMP library "
     "is missing or has no room for one)"},
    {-1,
     "the printer answered the SNMP read with an error, the port cannot be written, or the "
     "device reads no properties"},
    {-8, "the agent ran out of memory for the job-language inquiry"},
    // The system's errors of a local port, which the job-language device passes on when it
    // cannot open the port or write to it.
    {-2, "there is no device of this port's name"},
    {-3, "there is no device of this port's name"},
    {-5, "another program holds the port, or the agent may not open it"},
    {-21, "the port's device is not ready (nothing is connected to it, or it is switched off)"},
    {-31, "the port's device failed"},
    {-32, "another program holds the port"},
    {-121, "writing to the port timed out"},
    {-123, "the port's name is not a name the system opens"},
    {-1117, "the port's device reported an input or output error"},
    {-1167, "nothing is connected to the port"},
};

// The client's own status when no answer came about a port.
constexpr Meaning kPortUnanswered[] = {
    {-1121, "the agent did not answer within 30 s"},
    {-1062, "the agent's end-point is not there: the agent service does not run"},
    {-1460, "the transport's channel to the agent stayed busy"},
    {-87, "this tool's transport end-point cannot send"},
};

// The agent's answers to the connect request of a printer, and the client's own status,
// other than -1801 (ConnectErrorWords).
constexpr Meaning kConnectAnswers[] = {
    {-87, "the agent takes no empty printer name"},
    {-1062,
     "the agent does not serve printers now: its service is not running, or it is starting or "
     "stopping"},
    {-1702, "the agent has started again since the request was made"},
    {-1106, "the agent's answer holds no printer information"},
    {-1460, "the transport's channel to the agent stayed busy"},
};

template <size_t N>
const char* Find(const Meaning (&table)[N], int32_t error) {
  for (const Meaning& meaning : table)
    if (meaning.error == error) return meaning.words;
  return nullptr;
}

// A code that no table names: the SNMP library's own (0x8xxxxxxx), which a read that cannot
// start ends with, or a system error the agent passed on (or this tool's transport gave).
std::string Unlisted(int32_t error, bool answered) {
  const uint32_t bits = static_cast<uint32_t>(error);
  char text[96];
  if ((bits & 0xF0000000u) == 0x80000000u)
    std::snprintf(text, sizeof(text), "the SNMP library could not start the read (code 0x%08X)",
                  bits);
  else
    std::snprintf(text, sizeof(text), "the system's error %ld, %s", -static_cast<long>(error),
                  answered ? "passed on by the agent" : "from this tool's transport");
  return text;
}

std::string Count(size_t n) { return std::to_string(n); }

}  // namespace

std::string ConnectErrorWords(int32_t error, const std::string& asked,
                              const RefusedPrinterFacts& facts) {
  if (error != kAgentUnknownObject) {
    if (const char* words = Find(kConnectAnswers, error)) return words;
    if (const char* words = Find(kEitherWay, error)) return words;
    return Unlisted(error, true);
  }
  // The agent's reasons, in the order it applies them.
  const std::string lead = "the agent does not monitor a printer of this name";
  if (!asked.empty() && asked[0] == '\\')
    return lead + ": it knows a printer by \\\\computer\\share only when it monitors it and the "
                  "printer is shared under a name of at most " +
           Count(kMaxShareNameForUnc) + " characters";
  if (!facts.in_spooler) return lead + ": the spooler has no printer of this name";
  if (facts.name.size() > kMaxPrinterNameLength)
    return lead + ": the name has " + Count(facts.name.size()) +
           " bytes, and the agent monitors no printer whose name has more than " +
           Count(kMaxPrinterNameLength);
  if (facts.driver.size() > kMaxDriverNameLength)
    return lead + ": its driver's name \"" + facts.driver + "\" has " +
           Count(facts.driver.size()) + " bytes, and the agent takes no driver whose name has " +
           Count(kMaxDriverNameLength + 1) + " or more";
  if (!facts.driver_has_model)
    return lead + ": its driver \"" + facts.driver +
           "\" is none of the suite's, with no key of its name holding a Model value of at "
           "most " +
           Count(kMaxDriverModelLength) +
           " characters under HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvo\\Zerapath\\Drivers";
  return lead +
         " yet: the printer was added or changed after the agent last read the spooler, which "
         "it does every 30 s and when the printer settings change";
}

std::string PortErrorWords(int32_t error, bool answered) {
  if (const char* words = answered ? Find(kPortAnswers, error) : Find(kPortUnanswered, error))
    return words;
  if (const char* words = Find(kEitherWay, error)) return words;
  return Unlisted(error, answered);
}

std::string RefusedPrinterLine(const std::string& asked, int32_t error,
                               const RefusedPrinterFacts& facts) {
  return asked + ": agent error " + std::to_string(error) + " (" +
         ConnectErrorWords(error, asked, facts) + ")";
}

std::string PortFailureLine(const std::string& port, int32_t error, bool answered) {
  if (error == 0) return "  port " + port + " no status (the agent's answer could not be read)";
  return "  port " + port + " no status (agent error " + std::to_string(error) + ": " +
         PortErrorWords(error, answered) + ")";
}

}  // namespace zp
