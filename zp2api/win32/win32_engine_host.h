// The manager engine's small Win32 seams: the process's local atoms of printer names, the
// drivers' "Monitor" values in the registry, the computer's processor and memory, the
// system clock, and posting to windows with the printer name as a global atom.
#pragma once

#include "zp2api/portable/engine_clock.h"
#include "zp2api/portable/monitor_services.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/portable/window_notifier.h"

namespace zp {

class LocalAtomTable : public AtomTable {
 public:
  uint16_t Add(const std::string& name) override;
  void Delete(uint16_t atom) override;
};

// HKEY_LOCAL_MACHINE "Software\Kelvo\Zerapath\Drivers\<driver>" "Monitor" (257 bytes).
class RegistryDriverSettings : public DriverSettings {
 public:
  std::string MonitorCommand(const std::string& driver) override;
};

// The driver key's DWORD "Category": the device kind of the driver's printers (1, 2 or 4;
// 8 is taken as 2, a missing value as 0), and whether its DWORD "ErrorCount" is nonzero.
uint32_t DriverCategory(const std::string& driver);
bool DriverCountsErrors(const std::string& driver);

class SystemClock : public EngineClock {
 public:
  int64_t NowSeconds() const override;
};

// Posts with WPARAM = a fresh global atom of the printer name + 0x10000 (0x10000 alone
// for no printer), which the receiver deletes; an atom whose post fails is deleted here.
// PostMessage never waits for the receiver, so a hung window delays nobody.
class PostingWindowNotifier : public WindowNotifier {
 public:
  bool IsWindow(WindowId window) override;
  bool Post(WindowId window, uint32_t message, const std::string& printer,
            uintptr_t lparam) override;
};

// The processor and memory of this computer, with the system kind.
ComputerInfo ReadComputerInfo(int system_kind);

}  // namespace zp
