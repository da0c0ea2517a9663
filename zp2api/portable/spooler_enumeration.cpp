/*
 * Turns one printer from the spooler enumeration into the record the monitor keeps. It copies the
 * names, keeps the first port of the comma-separated list and clamps the job count. It then
 * decides whether the printer is network or local, and what its server and share are, and clears
 * the server when it names this computer. Finally it builds the display name, and it marks the
 * printer monitored only when its names fit the monitored limits and a monitor command is given.
 */
#include "zp2api/portable/spooler_enumeration.h"

#include <algorithm>

#include "base/portable/text_routines.h"
#include "zp2api/portable/polling_interval.h"

namespace zp {
namespace {

bool StartsWithTwoBackslashes(const std::string& text) {
  return text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
}

// The server and share of a UNC name; false when text is none.
bool SplitUnc(const std::string& text, std::string* server, std::string* share) {
  const char* server_at = nullptr;
  const char* share_at = nullptr;
  size_t server_length = 0, share_length = 0;
  // SplitUncName is called only when the text begins with two backslashes.
  if (!StartsWithTwoBackslashes(text) ||
      !SplitUncName(text.data(), text.size(), &server_at, &server_length, &share_at, &share_length))
    return false;
  server->assign(server_at, server_length);
  share->assign(share_at, share_length);
  return true;
}

// Sets the network or local bit and the server and share by the printer's port.
void ClassifyPort(SpoolerPrinter& out, const std::vector<SpoolerPort>& ports,
                  const std::string& computer) {
  // Both bits are cleared first, so exactly one of them is set on return.
  out.attributes &= ~(kPrinterAttributeNetwork | kPrinterAttributeLocal);
  std::string server, share;
  // A port that is itself a UNC name makes the printer a network printer with that server and
  // share.
  if (SplitUnc(out.port, &server, &share)) {
    out.attributes |= kPrinterAttributeNetwork;
    out.server = server;
    out.share = share;
    return;
  }
  auto found = std::find_if(ports.begin(), ports.end(), [&](const SpoolerPort& port) {
    return EqualNamesIgnoreCase(port.name.c_str(), out.port.c_str());
  });
  // An unknown port means local with no server. A redirected or net-attached port whose
  // description is a UNC name turns the printer into a network printer. Any other known port is
  // served by this computer.
  out.attributes |= kPrinterAttributeLocal;
  if (found == ports.end()) {
    out.server.clear();
  } else if (found->type & (kPortTypeRedirected | kPortTypeNetAttached)) {
    if (SplitUnc(found->description, &server, &share)) {
      out.attributes = (out.attributes & ~kPrinterAttributeLocal) | kPrinterAttributeNetwork;
      out.server = server;
      out.share = share;
    } else {
      out.server.clear();
    }
  } else {
    out.server = computer;
  }
}

}  // namespace

SpoolerPrinter ClassifyPrinter(const EnumeratedPrinter& printer, const std::vector<SpoolerPort>& ports,
                               const std::string& computer, int system_kind,
                               const std::string& monitor_command) {
  SpoolerPrinter out;
  out.name = printer.name;
  out.driver = printer.driver;
  out.server = printer.server;
  out.share = printer.share;
  // Keeps the text before the first comma. With no comma, find returns npos and the whole string
  // is kept.
  out.port = printer.ports.substr(0, printer.ports.find(','));
  out.attributes = printer.attributes & ~kAttributeMonitored;
  out.status = printer.status;
  out.job_count = std::min<uint32_t>(printer.job_count, kMaxSpoolerJobs);
  out.monitor_command = monitor_command;

  // Outside Windows 95, a network printer keeps the spooler's server without its leading "\\".
  // Every other printer is classified by its port.
  if ((out.attributes & kPrinterAttributeNetwork) && system_kind != kSystemWindows95) {
    if (StartsWithTwoBackslashes(out.server)) out.server.erase(0, 2);
  } else {
    ClassifyPort(out, ports, computer);
  }
  // A server equal to this computer is cleared, so a printer served by this machine has an empty
  // server.
  if (!computer.empty() && EqualNamesIgnoreCase(out.server.c_str(), computer.c_str()))
    out.server.clear();

  out.display = out.name;
  // On NT, a shared network printer whose name is a UNC name is displayed as "share - server".
  // Example: share "Laser" and server "PRTSRV" give "Laser - PRTSRV".
  if (system_kind == kSystemWindowsNT &&
      (out.attributes & (kPrinterAttributeNetwork | kAttributeShared)) ==
          (kPrinterAttributeNetwork | kAttributeShared) &&
      StartsWithTwoBackslashes(out.name))
    out.display = out.share + " - " + out.server;

  bool network = (out.attributes & kPrinterAttributeNetwork) != 0;
  // A network printer also needs a non-empty server and share, each within its length limit.
  bool fits = !out.name.empty() && out.name.size() <= kMaxMonitoredNameLength &&
              (!network || (!out.server.empty() && out.server.size() <= kMaxMonitoredServerLength &&
                            !out.share.empty() && out.share.size() <= kMaxMonitoredShareLength));
  if (fits && !monitor_command.empty()) out.attributes |= kAttributeMonitored;
  return out;
}

}  // namespace zp
