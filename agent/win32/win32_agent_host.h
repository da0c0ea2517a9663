// The agent object's seams on Win32: the spooler through the spooler seam, local atoms,
// the Drivers and Monitors keys, the agent's settings, name resolution and the transport's
// knowledge of which end-points still exist.
#pragma once

#include "agent/portable/agent_host.h"
#include "agent/portable/port_list.h"
#include "transport/portable/socket_core.h"

namespace zp {

class Win32AgentHost final : public AgentHost, public PortListHost {
 public:
  int32_t ListPrinters(std::vector<SpoolerPrinter>* printers) override;
  int32_t TakeAtom(const char* name) override;
  void DropAtom(uint16_t atom) override;
  bool ReadDriverModel(const char* driver, std::string* model, uint32_t* category) override;
  int32_t ReadPrinter(const char* printer, uint32_t level) override;
  bool ReadJob(const char* printer, uint32_t job, std::string* user,
               std::string* machine) override;
  int32_t ControlPrinter(const char* printer, uint32_t command) override;
  uint32_t ReadSetting(const char* name, uint32_t default_value) override;
  const char* ComputerName() override;
  bool IsSenderAlive(const PTAddress& who) override;

  int32_t ListPorts(std::vector<SpoolerPort>* ports) override;
  bool ReadMonitorSettings(const std::string& monitor, MonitorSettings* out) override;
  bool IsLprPort(const std::string& port) override;
  bool ResolveHost(const std::string& host, uint8_t address[4]) override;

  // The agent's open service socket, for the liveness question (null when closed).
  void SetSocket(PTSocket* socket) { socket_ = socket; }

 private:
  PTSocket* socket_ = nullptr;
};

}  // namespace zp
