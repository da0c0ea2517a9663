/*
 * Reads the soak's printers from ZP_SOAK_PRINTERS, registers the spooler entries they need, and
 * builds the three requests a soak client sends. Each item of the variable is
 * "name|kind|address|spooler name|port", where kind is snmp, dqtp or xkd. AddSoakSpoolerPrinters
 * writes the agent, monitor and driver settings before it adds ports and printers through the
 * spooler tool. Each request builder keeps the text and values its property list refers to in the
 * same SoakRequest.
 */
#include "agent/bench/soak_printers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/win32/local_printer_on_lpt1.h"
#include "tests/support/win32/monitored_printer_keys.h"
#include "tests/support/win32/test_processes.h"

namespace zp::bench {

namespace {

constexpr uint32_t kCopiesVariable = 0x40010;

// Keeps empty fields: "a||b" gives a, "" and b, and an empty text gives one empty field.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

sockaddr_in Address(const std::string& text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  const size_t colon = text.find(':');
  a.sin_addr.s_addr = inet_addr(text.substr(0, colon).c_str());
  if (colon != std::string::npos)
    a.sin_port = htons(static_cast<u_short>(std::atoi(text.c_str() + colon + 1)));
  return a;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::vector<SoakPrinter> SoakPrintersFromEnvironment() {
  const char* list = std::getenv("ZP_SOAK_PRINTERS");
  std::vector<SoakPrinter> out;
  if (!list || !*list) return out;
  for (const std::string& item : Split(list, ',')) {
    const std::vector<std::string> f = Split(item, '|');
    // An item without exactly five fields, or with an unknown kind, empties the whole list, not
    // only that item.
    if (f.size() != 5) return {};
    SoakPrinter p;
    p.name = f[0];
    // Any kind other than snmp and dqtp becomes the local job-language printer; the check below
    // lets only xkd through.
    const Kind kind = f[1] == "snmp" ? Kind::kSnmp : f[1] == "dqtp" ? Kind::kNet : Kind::kLocal;
    if (f[1] != "snmp" && f[1] != "dqtp" && f[1] != "xkd") return {};
    // The remaining Printer fields keep their defaults: handle 0 and not seen.
    p.printer = Printer{kind, Address(f[2]), f[3]};
    p.port = f[4];
    out.push_back(std::move(p));
  }
  return out;
}

std::string AddSoakSpoolerPrinters(const std::vector<SoakPrinter>& printers) {
  using test::RunProgram;
  using test::WriteMachineDword;
  const std::string base = "SOFTWARE\\Kelvo\\Zerapath\\";
  // Status polls every 5 s: a change that only a poll finds shows within seconds.
  if (!WriteMachineDword(base + "QNAgnt", "PollingLevel", 1)) return "the polling level";
  // The network printers' ports: named by the printer's address, of a monitor the agent
  // knows as a network monitor of the printer's kind (2 SNMP, 4 control protocol), with a
  // driver of the same kind.
  struct NetKind {
    const char* monitor;
    const char* driver;
    const char* model;
    DWORD category;
  };
  const NetKind snmp{"Soak SNMP Monitor", "Soak SNMP Driver", "Soak SNMP Model", 2};
  const NetKind dqtp{"Soak Network Monitor", "Soak Network Driver", "Soak Network Model", 4};
  // Both kinds' monitors and drivers are written even when no printer uses that kind.
  for (const NetKind* k : {&snmp, &dqtp}) {
    if (!test::WritePortMonitor(k->monitor, k->category, 1, ":") ||
        !test::WriteMonitoredDriver(k->driver, k->model, k->category))
      return std::string("the settings of ") + k->monitor;
  }
  std::string output;
  for (const SoakPrinter& p : printers) {
    // Printers connected directly need no spooler entry.
    if (p.printer.spooler_name.empty()) continue;
    int failed = 0;
    if (p.printer.kind == Kind::kLocal) {
      failed = test::AddLocalPrinterOnLpt1(p.printer.spooler_name.c_str(), "Soak Job-Language Driver",
                                           nullptr, 0, &output);
    } else {
      const NetKind& k = p.printer.kind == Kind::kSnmp ? snmp : dqtp;
      // The port must exist before the printer is added on it; output gathers the tool's text for
      // the error message.
      if (RunProgram("spooler_tool.exe", "add-port " + Quoted(p.port) + " " + Quoted(k.monitor),
                     &output) != 0 ||
          RunProgram("spooler_tool.exe",
                     "add-printer " + Quoted(p.printer.spooler_name) + " " + Quoted(k.driver) +
                         " " + Quoted(p.port),
                     &output) != 0)
        failed = 1;
    }
    if (failed) return "the spooler printer " + p.printer.spooler_name + ": " + output;
  }
  return "";
}

SoakRequest StatusRead() {
  SoakRequest r;
  r.code = QNRQ_GET_PRINTER_DATA;
  r.what = "read";
  r.lists = {PropertyList{prop::kStatusCode, 0, 0, nullptr},
             PropertyList{prop::kProduct, 0, 0, nullptr}};
  return r;
}

SoakRequest PropertyWrite(const SoakPrinter& p, uint32_t serial) {
  SoakRequest r;
  r.code = QNRQ_SET_PRINTER_DATA;
  r.what = "write";
  char text[32];
  uint32_t id = prop::kLocation;
  if (p.printer.kind == Kind::kLocal) {
    // Local printers get 1 + serial%9, always 1 to 9: serial 305 gives "9".
    std::snprintf(text, sizeof text, "%u", 1 + serial % 9);
    id = kCopiesVariable;
  } else {
    // Other printers get a location such as "soak 305".
    std::snprintf(text, sizeof text, "soak %u", serial);
  }
  // The terminating null is kept and counted in the size: "soak 305" takes 9 bytes.
  r.text.assign(text, text + std::strlen(text) + 1);
  r.values = {PropertyValue{kValueText, static_cast<uint16_t>(r.text.size()),
                            reinterpret_cast<uintptr_t>(r.text.data())}};
  r.lists = {PropertyList{id, 0, 1, r.values.data()}};
  return r;
}

SoakRequest JobListRead() {
  SoakRequest r;
  r.code = QNRQ_ENUM_JOBS;
  r.what = "jobs";
  // The first 20 jobs at level 4.
  r.values = {AgentNumberValue(0), AgentNumberValue(20), AgentNumberValue(4)};
  // One list with id 0 that carries the three numbers as its values.
  r.lists = {PropertyList{0, 0, 3, r.values.data()}};
  return r;
}

}  // namespace zp::bench
