// The manager engine's view of the spooler through the spooler seam: the level-2 values
// of every local printer and printer connection, the spooler's ports, one queue's values.
#pragma once

#include "zp2api/portable/monitor_services.h"

namespace zp {

class Win32SpoolerAccess : public SpoolerAccess {
 public:
  int EnumeratePrinters(std::vector<EnumeratedPrinter>* printers) override;
  int EnumeratePorts(std::vector<SpoolerPort>* ports) override;
  int ReadPrinter(const std::string& name, EnumeratedPrinter* printer) override;
};

}  // namespace zp
