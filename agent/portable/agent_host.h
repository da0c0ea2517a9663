// What the agent object needs of the system beside the transport: the spooler (through
// the spooler seam on Win32), global atoms, the agent's registry settings and the own
// computer name. The agent service implements it on Win32; the tests use a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/portable/message_types.h"

namespace zp {

// The part of a spooler PRINTER_INFO_2 record the agent keeps.
struct SpoolerPrinter {
  std::string name;
  std::string share;
  std::string ports;   // port names joined with ","
  std::string driver;
  uint32_t attributes = 0;
};

inline constexpr uint32_t kPrinterAttributeShared = 0x8;
inline constexpr uint32_t kPrinterAttributeEnableBidi = 0x800;
inline constexpr uint32_t kMonitoredMark = 0x80000000;

// SetPrinter level 0 commands the agent carries out for clients.
inline constexpr uint32_t kPrinterControlPause = 1;
inline constexpr uint32_t kPrinterControlResume = 2;
inline constexpr uint32_t kPrinterControlPurge = 3;

class AgentHost {
 public:
  virtual ~AgentHost() = default;
  // The local spooler's printers: their number, or a negative error.
  virtual int32_t ListPrinters(std::vector<SpoolerPrinter>* printers) = 0;
  // A global atom for the name (> 0), or a negative error.
  virtual int32_t TakeAtom(const char* name) = 0;
  virtual void DropAtom(uint16_t atom) = 0;
  // The driver's "Model" (true when present) and "Category" (0 when missing) under the
  // agent's Drivers key.
  virtual bool ReadDriverModel(const char* driver, std::string* model, uint32_t* category) = 0;
  // Reads the printer at a level with the two-call pattern: 0 or a negative error.
  virtual int32_t ReadPrinter(const char* printer, uint32_t level) = 0;
  // The user and machine names of a spooler job (GetJob level 1); false when the job or
  // the printer cannot be read.
  virtual bool ReadJob(const char* printer, uint32_t job, std::string* user,
                       std::string* machine) = 0;
  // SetPrinter level 0 with one of the commands above: 0 or a negative error.
  virtual int32_t ControlPrinter(const char* printer, uint32_t command) = 0;
  // The agent setting (REG_DWORD under the agent's key), or the default.
  virtual uint32_t ReadSetting(const char* name, uint32_t default_value) = 0;
  virtual const char* ComputerName() = 0;
  // Whether a client's end-point still exists.
  virtual bool IsSenderAlive(const PTAddress& who) { return true; }
};

}  // namespace zp
