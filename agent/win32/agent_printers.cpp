// agent_printers: asks the agent on this computer for each printer of the spooler (through
// the spooler seam) and prints what the agent answers: its queue handle, attributes, the
// ports that have a device and the driver, or the agent's error in words (for -1801 what
// keeps the agent from monitoring the printer, from the spooler's record and the driver's
// key); then, for each of those ports, the printer's status as the agent reads it from the
// printer now, or the error in words (agent/portable/printer_query_lines.h).
//   agent_printers [PRINTER...]   (no names: every printer of the spooler)
// The exit code is 0 when the agent answered every request, else 1 (also when there is no
// printer to ask about).
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/portable/monitored_printer_limits.h"
#include "agent/portable/printer_query_lines.h"
#include "agent/win32/agent_client.h"
#include "agent/win32/agent_settings.h"
#include "base/portable/text_routines.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "transport/win32/transport_sockets.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"

namespace {

// A printer of the spooler: its name and its driver.
struct SpoolerEntry {
  std::string name;
  std::string driver;
};

std::vector<SpoolerEntry> ListSpooler() {
  std::vector<SpoolerEntry> out;
  DWORD needed = 0, count = 0;
  zp::Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!zp::Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed,
                                   &needed, &count))
    return out;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    out.push_back({info[i].pPrinterName ? info[i].pPrinterName : "",
                   info[i].pDriverName ? info[i].pDriverName : ""});
  return out;
}

// What the spooler and the driver's key say of a printer the agent does not know (-1801).
zp::RefusedPrinterFacts FactsOf(const std::string& asked,
                                const std::vector<SpoolerEntry>& spooler) {
  zp::RefusedPrinterFacts facts;
  for (const SpoolerEntry& entry : spooler) {
    if (!zp::EqualNamesIgnoreCase(entry.name.c_str(), asked.c_str())) continue;
    facts.in_spooler = true;
    facts.name = entry.name;
    facts.driver = entry.driver;
    std::string model;
    uint32_t category = 0;
    facts.driver_has_model = facts.driver.size() <= zp::kMaxDriverNameLength &&
                             zp::ReadDriverKey(facts.driver.c_str(), &model, &category);
    break;
  }
  return facts;
}

// The status code and online state of the printer on each port of the comma-separated list.
void PrintPortStatus(zp::AgentClient& client, uint32_t tick, uint32_t handle, const char* ports) {
  const std::string all(ports, strnlen(ports, 200));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string port = all.substr(start, end - start);
    start = end + 1;
    if (port.empty()) continue;
    zp::PropertyList asked[] = {{zp::prop::kStatusCode, 0, 0, nullptr},
                                {zp::prop::kOnlineState, 0, 0, nullptr}};
    const zp::AgentReply reply = client.Request(zp::QNRQ_GET_PRINTER_DATA, tick, handle,
                                                port.c_str(), 0, 2, asked, zp::kPortReplyWaitMs);
    zp::UnpackedLists lists;
    if (reply.status != 0 ||
        !zp::UnpackLists(reply.bytes.data(), reply.bytes.size(), sizeof(zp::PTMessageHeader),
                         reply.header.list_count, &lists)) {
      // A reply that came carries the message; the client's own status has none.
      std::printf("%s\n",
                  zp::PortFailureLine(port, reply.status, !reply.bytes.empty()).c_str());
      continue;
    }
    std::string line = "  port " + port;
    for (const zp::PropertyList& list : lists.lists) {
      if (list.count == 0) continue;
      const zp::PropertyValue& v = list.values[0];
      const std::string value = v.type == zp::kValueText
                                    ? std::string(zp::ValueText(v), strnlen(zp::ValueText(v), v.length))
                                    : std::to_string(static_cast<uint32_t>(v.value));
      line += list.id == zp::prop::kStatusCode ? " status " + value : " online state " + value;
    }
    std::printf("%s\n", line.c_str());
  }
}

// Asks the agent about each printer through a client of its own: 1 when the agent did not
// answer for one of them, or when there is none to ask about.
int QueryPrinters(const std::vector<std::string>& names,
                  const std::vector<SpoolerEntry>& spooler) {
  zp::AgentClient client;
  if (client.Open() < 0) {
    std::printf("agent_printers: no transport end-point\n");
    return 1;
  }
  int result = 0;
  for (const std::string& name : names) {
    uint8_t info[240] = {};
    const zp::AgentReply reply = client.ConnectPrinter(name.c_str(), 0, info);
    if (reply.status == zp::kAgentNoReply) {
      std::printf("%s: the agent did not answer\n", name.c_str());
      result = 1;
    } else if (reply.status != 0) {
      const zp::RefusedPrinterFacts facts = reply.status == zp::kAgentUnknownObject
                                                ? FactsOf(name, spooler)
                                                : zp::RefusedPrinterFacts{};
      std::printf("%s\n", zp::RefusedPrinterLine(name, reply.status, facts).c_str());
    } else {
      std::printf("%s: queue 0x%08x, attributes 0x%08x, ports \"%.199s\", driver \"%.31s\"\n",
                  name.c_str(), zp::LoadLe32(info), zp::LoadLe32(info + 4),
                  reinterpret_cast<const char*>(info + 8),
                  reinterpret_cast<const char*>(info + 208));
      PrintPortStatus(client, reply.header.id1, zp::LoadLe32(info),
                      reinterpret_cast<const char*>(info + 8));
    }
  }
  if (names.empty()) {
    std::printf("agent_printers: the spooler has no printers\n");
    return 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<SpoolerEntry> spooler = ListSpooler();
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty())
    for (const SpoolerEntry& entry : spooler) names.push_back(entry.name);
  const int result = QueryPrinters(names, spooler);
  // The program owns the process's transport: it ends it once its client has gone.
  PT_ShutdownTransport();
  return result;
}
