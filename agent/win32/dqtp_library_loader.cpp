#include "agent/win32/dqtp_library_loader.h"

#include <cstring>
#include <memory>

#include "agent/portable/dqtp_device.h"
#include "agent/win32/device_libraries.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/work_thread_starter.h"

namespace zp {

int32_t LoadDqtpLibrary(const char* file, DqtpLibrary* library, HMODULE* module) {
  *library = DqtpLibrary{};
  *module = LoadDeviceLibrary(file);
  if (*module == nullptr) return -static_cast<int32_t>(GetLastError());
  FARPROC entries[26];
  for (size_t i = 0; i < 26; ++i) {
    entries[i] = GetProcAddress(*module, kDqtpFunctionNames[i]);
    if (entries[i] == nullptr) {
      const DWORD error = GetLastError();
      FreeLibrary(*module);
      *module = nullptr;
      return static_cast<int32_t>(error);
    }
  }
  static_assert(sizeof(DqtpFunctions) == 27 * sizeof(FARPROC), "the table holds 27 entries");
  std::memcpy(&library->functions, entries, sizeof entries);
  library->functions.free_memory = reinterpret_cast<dqtp::DqtpFreeMemoryFn>(
      reinterpret_cast<void*>(GetProcAddress(*module, kDqtpFreeMemoryName)));
  const uint16_t r = library->functions.initialize(&library->manager_thread_id);
  if (r != dqtp::kResultSuccess) {
    FreeLibrary(*module);
    *module = nullptr;
    *library = DqtpLibrary{};
    return r;
  }
  library->loaded = true;
  return 0;
}

void UnloadDqtpLibrary(DqtpLibrary* library, HMODULE module) {
  if (!library->loaded) return;
  library->functions.terminate(library->manager_thread_id);
  library->loaded = false;
  FreeLibrary(module);
}

namespace {

// The workers the control-protocol devices share. Most of a device's work is waiting for
// the library's tick (a subscribe is about a second of it), so the devices need many
// workers at once to connect in a few seconds, but not one each: sixteen connect 200
// printers in about a dozen seconds, and a printer that does not answer holds one of them
// for its read time-outs while the rest go on.
constexpr size_t kDqtpWorkers = 16;

}  // namespace

void RegisterDqtpDeviceKind(DeviceFactory& factory) {
  // Loaded once for the process and kept until it ends, never destroyed: a device still
  // ending when the process exits uses the library's table (and its end-point owners), its
  // clock and the pool its work runs on (whose workers end with the process).
  static DqtpLibrary* const library = new DqtpLibrary;
  static HMODULE module = nullptr;
  static TickCountClock* const clock = new TickCountClock;
  static DeviceWorkPool* const pool = new DeviceWorkPool(kDqtpWorkers, StartAgentWorkThread);
  if (!library->loaded && LoadDqtpLibrary(kDqtpLibraryFile, library, &module) != 0) return;
  factory.Register(
      kDeviceKindDqtp, kHandleKindDqtp,
      [](const DeviceAddressPair& address) {
        return std::unique_ptr<QNNetDevice>(std::make_unique<QNDqtpDevice>(
            *clock, *library, address, kDeviceKindDqtp, pool->MakeQueue()));
      },
      DqtpPortFreeWait(library->owners));
}

}  // namespace zp
