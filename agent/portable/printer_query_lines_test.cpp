#include "agent/portable/printer_query_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace zp {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every code the agent answers about one port, and those the client gives when no answer
// came, has words of its own that say what it means there.
TEST(PrinterQueryLines, EveryPortErrorInWords) {
  struct Case {
    int32_t error;
    bool answered;
    const char* says;
  } cases[] = {
      // The agent's dispatcher and the printer's queue.
      {-1702, true, "started again since it answered for the printer"},
      {-1062, true, "stopping"},
      {-1803, true, "does not know the request"},
      {-1801, true, "deleted or renamed in the spooler"},
      {-1796, true, "no port of this name"},
      {-6, true, "bidirectional support"},
      {-1743, true, "larger than the transport"},
      // The port's device: its queue of requests and its reads.
      {-170, true, "print job holds the port"},
      {-1460, true, "waited its turn"},
      {-1121, true, "no SNMP reply within 10 s"},
      {-87, true, "XkdParse"},
      {-110, true, "could not open the control-protocol link"},
      {-30, true, "refused the control-protocol read"},
      {-14, true, "SNMP session"},
      {-1, true, "SNMP read with an error"},
      {-8, true, "memory"},
      // The system's errors of a local port, passed on.
      {-2, true, "no device of this port's name"},
      {-3, true, "no device of this port's name"},
      {-5, true, "another program holds the port"},
      {-21, true, "not ready"},
      {-32, true, "another program holds the port"},
      {-31, true, "failed"},
      {-121, true, "timed out"},
      {-123, true, "not a name"},
      {-1117, true, "input or output error"},
      {-1167, true, "nothing is connected"},
      // The SNMP library refusing to start a read.
      {static_cast<int32_t>(0x8004300Au), true, "SNMP library could not start the read (code 0x8004300A)"},
      // No answer: the client's own status.
      {-1121, false, "did not answer within 30 s"},
      {-1062, false, "the agent service does not run"},
      {-1743, false, "larger than the transport"},
      {-1460, false, "channel to the agent stayed busy"},
      {-14, false, "memory"},
  };
  for (const Case& c : cases) {
    const std::string words = PortErrorWords(c.error, c.answered);
    EXPECT_TRUE(Has(words, c.says)) << c.error << (c.answered ? " answered: " : ": ") << words;
  }
  // A code the agent cannot answer there still gets a line that says what it is.
  EXPECT_EQ(PortErrorWords(-4321, true), "the system's error 4321, passed on by the agent");
}

// The agent refused to connect a printer: what is really wrong, from what the spooler and the
// registry say of it.
TEST(PrinterQueryLines, RefusedPrinterSaysWhatIsWrong) {
  const std::string long_name(210, 'P');
  const std::string long_driver(32, 'D');
  struct Case {
    const char* name;
    std::string asked;
    RefusedPrinterFacts facts;
    std::string line;
  } cases[] = {
      {"not in the spooler", "Nobody", {},
       "Nobody: agent error -1801 (the agent does not monitor a printer of this name: the "
       "spooler has no printer of this name)"},
      {"name too long", long_name, {true, long_name, "ZP Driver", true},
       long_name + ": agent error -1801 (the agent does not monitor a printer of this name: the "
       "name has 210 bytes, and the agent monitors no printer whose name has more than 209)"},
      {"driver name too long", "Wide", {true, "Wide", long_driver, true},
       "Wide: agent error -1801 (the agent does not monitor a printer of this name: its driver's "
       "name \"" + long_driver + "\" has 32 bytes, and the agent takes no driver whose name has "
       "32 or more)"},
      {"no driver key", "Unwatched", {true, "Unwatched", "Other Driver", false},
       "Unwatched: agent error -1801 (the agent does not monitor a printer of this name: its "
       "driver \"Other Driver\" is none of the suite's, with no key of its name holding a Model "
       "value of at most 31 characters under "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvo\\Zerapath\\Drivers)"},
      {"added just now", "new one", {true, "New One", "ZP Driver", true},
       "new one: agent error -1801 (the agent does not monitor a printer of this name yet: the "
       "printer was added or changed after the agent last read the spooler, which it does every "
       "30 s and when the printer settings change)"},
      {"shared name", "\\\\HOST\\share", {},
       "\\\\HOST\\share: agent error -1801 (the agent does not monitor a printer of this name: "
       "it knows a printer by \\\\computer\\share only when it monitors it and the printer is "
       "shared under a name of at most 12 characters)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RefusedPrinterLine(c.asked, -1801, c.facts), c.line) << c.name;

  // The other refusals of a connect.
  const RefusedPrinterFacts none;
  EXPECT_EQ(RefusedPrinterLine("", -87, none),
            ": agent error -87 (the agent takes no empty printer name)");
  EXPECT_TRUE(Has(ConnectErrorWords(-1062, "P", none), "service is not running"));
  EXPECT_TRUE(Has(ConnectErrorWords(-1106, "P", none), "holds no printer information"));
  EXPECT_TRUE(Has(ConnectErrorWords(-1743, "P", none), "larger than the transport"));
}

// A port's line names the port as the agent does ("LPT2:", "10.0.0.5:dqtp") and holds the
// error's words inside its one pair of brackets.
TEST(PrinterQueryLines, PortLines) {
  EXPECT_EQ(PortFailureLine("LPT2:", -6, true),
            "  port LPT2: no status (agent error -6: " + PortErrorWords(-6, true) + ")");
  EXPECT_EQ(PortFailureLine("10.0.0.5:dqtp", -1801, true),
            "  port 10.0.0.5:dqtp no status (agent error -1801: the agent no longer has the "
            "printer: it was deleted or renamed in the spooler after the agent answered for it)");
  EXPECT_EQ(PortFailureLine("LPT2:", -1121, false),
            "  port LPT2: no status (agent error -1121: the agent did not answer within 30 s)");
  EXPECT_EQ(PortFailureLine("LPT2:", 0, true),
            "  port LPT2: no status (the agent's answer could not be read)");
}

}  // namespace
}  // namespace zp
