// The ZX_ functions that read the shared records: printers at levels 1 to 3, status, job
// counts, jobs, device ports, the selected port, and the driver's category.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/portable/shared_memory_copy.h"
#include "base/portable/text_routines.h"
#include "base/win32/registry_values.h"
#include "zp2api/portable/job_levels.h"
#include "zp2api/portable/printer_levels.h"
#include "zp2api/win32/manager_requests.h"
#include "zp2api/win32/zx_exports.h"
#include "zp2api/win32/record_access.h"
#include "zp2api/win32/select_port_setting.h"
#include "zp2api/win32/win32_engine_host.h"

namespace zp {
namespace {

// ReadPrinterRecord's result is ignored, so every listed printer yields an entry; its record
// starts empty ({}) and holds whatever ReadPrinterSnapshot stores.
PrinterEntry EntryFor(const ListedPrinter& line) {
  PrinterEntry entry{line, {}};
  ReadPrinterRecord(line.name.c_str(), [&](uint8_t* data, size_t capacity) {
    ReadPrinterSnapshot(data, capacity, &entry.record);
  });
  return entry;
}

// The printer's device ports, read from its record; -14 when it cannot be read.
int ReadPortNames(const char* printer, std::vector<std::string>* names) {
  // The port list is copied out of shared memory into a local buffer before it is split. A record
  // shorter than kPrinterRecordSize leaves names as they were, and the value returned is
  // ReadPrinterRecord's alone.
  return ReadPrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    if (capacity < kPrinterRecordSize) return;
    char ports[sizeof ZX_PrinterRecord::device_ports];
    CopyFromShared(ports, data + offsetof(ZX_PrinterRecord, device_ports), sizeof ports);
    *names = SplitPortList(ports, sizeof ports);
  });
}

// Compares with EqualNamesIgnoreCase, so "lpt1" matches "LPT1"; an empty list gives false.
bool IsOneOf(const std::vector<std::string>& names, const std::string& port) {
  for (const std::string& name : names)
    if (EqualNamesIgnoreCase(name.c_str(), port.c_str())) return true;
  return false;
}

// The port a previous ZX_SelectPort saved, or empty when ReadSelectPortSetting has no value.
std::string StoredSelectPort(const char* printer) {
  return ReadSelectPortSetting(printer).value_or("");
}

}  // namespace

extern "C" {

// *needed always receives the total PackPrinterLevel reports, even when packing fails, so a caller
// can retry with that size; *returned is set only when packing succeeds.
int WINAPI ZX_EnumPrinters(DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                           DWORD* returned) {
  // A level with fixed size 0 is not a supported printer level.
  if (PrinterLevelFixedSize(level) == 0 || needed == nullptr || returned == nullptr)
    return kZxBadArgument;
  *needed = 0;
  *returned = 0;
  ListSnapshot list;
  // A failed list read is returned as it is, with both counts left at 0.
  int result = ReadListRecord(&list);
  if (result != 0) return result;
  std::vector<PrinterEntry> entries;
  // Each printer's shared record is read on its own, one read per listed printer.
  for (const ListedPrinter& line : list.printers) entries.push_back(EntryFor(line));
  uint32_t total = 0;
  result = PackPrinterLevel(level, entries, buffer, size, &total);
  *needed = total;
  if (result == 0) *returned = static_cast<DWORD>(entries.size());
  return result;
}

// The same packing as ZX_EnumPrinters over a one-entry list; a printer that is not monitored
// returns FindMonitoredPrinter's error with *needed left at 0.
int WINAPI ZX_GetPrinter(const char* printer, DWORD level, BYTE* buffer, DWORD size,
                         DWORD* needed) {
  if (PrinterLevelFixedSize(level) == 0 || needed == nullptr) return kZxBadArgument;
  *needed = 0;
  ListedPrinter line;
  int result = FindMonitoredPrinter(printer, &line);
  if (result != 0) return result;
  std::vector<PrinterEntry> entries = {EntryFor(line)};
  uint32_t total = 0;
  result = PackPrinterLevel(level, entries, buffer, size, &total);
  *needed = total;
  return result;
}

int WINAPI ZX_GetStatus(const char* printer, DWORD* status_flags, DWORD* status_code) {
  if (printer == nullptr || printer[0] == '\0' || status_flags == nullptr || status_code == nullptr)
    return kZxBadArgument;
  *status_flags = 0;
  *status_code = 0;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  // Flags and code are copied into locals and only then stored, so both outputs stay 0 when the
  // record is shorter than kPrinterRecordSize; the result is ReadPrinterRecord's.
  return ReadPrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    if (capacity < kPrinterRecordSize) return;
    uint32_t flags, code;
    CopyFromShared(&flags, data + offsetof(ZX_PrinterRecord, status_flags), sizeof flags);
    CopyFromShared(&code, data + offsetof(ZX_PrinterRecord, status_code), sizeof code);
    *status_flags = flags;
    *status_code = code;
  });
}

int WINAPI ZX_GetJobCount(const char* printer, DWORD* count) {
  if (count == nullptr) return kZxBadArgument;
  *count = 0;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  PrinterSnapshot snapshot;
  bool read = false;
  result = ReadPrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    read = ReadPrinterSnapshot(data, capacity, &snapshot);
  });
  // Here a failed read and an unreadable snapshot both become kZxNoRecord, and *count stays 0.
  if (result != 0 || !read) return kZxNoRecord;
  *count = snapshot.spooler_job_count;
  return 0;
}

int WINAPI ZX_EnumPorts(const char* printer, DWORD level, BYTE* buffer, DWORD size,
                        DWORD* needed, DWORD* returned) {
  if ((level != 1 && level != 2) || needed == nullptr || returned == nullptr) return kZxBadArgument;
  *needed = 0;
  *returned = 0;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  // Level 2 passes the first check so that an unknown printer reports its lookup error first; only
  // then is it refused. Level 1 alone is served.
  if (level == 2) return kZxBadArgument;
  std::vector<std::string> names;
  result = ReadPortNames(printer, &names);
  if (result != 0) return result;
  uint32_t total = 0, count = 0;
  // The total and count are stored whatever PackPortNames returns, so a too-small buffer still
  // reports the size needed.
  result = PackPortNames(names, buffer, size, &total, &count);
  *needed = total;
  *returned = count;
  return result;
}

int WINAPI ZX_EnumJobs(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                       DWORD* returned) {
  if (printer == nullptr || printer[0] == '\0' || needed == nullptr || returned == nullptr)
    return kZxBadArgument;
  *needed = 0;
  *returned = 0;
  // Level 6 passes this check only to be refused after the lookup, so the errors come in this
  // order: bad argument, unknown printer, level 6.
  if (JobLevelRecordSize(level) == 0 && level != 6) return kZxBadArgument;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  if (level == 6) return kZxBadArgument;
  // Stays kZxNoRecord when the callback never runs; *needed and *returned are set only when the
  // read succeeds.
  int packed = kZxNoRecord;
  uint32_t total = 0, count = 0;
  result = ReadPrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    packed = EnumJobRecords(data, capacity, level, buffer, size, &total, &count);
  });
  if (result != 0) return result;
  *needed = total;
  *returned = count;
  return packed;
}

int WINAPI ZX_GetJob(const char* printer, DWORD job_id, DWORD level, BYTE* buffer, DWORD size,
                     DWORD* needed) {
  if (printer == nullptr || printer[0] == '\0' || needed == nullptr) return kZxBadArgument;
  *needed = 0;
  if (JobLevelRecordSize(level) == 0 && level != 6) return kZxBadArgument;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  // As in ZX_EnumJobs, level 6 is refused only after the printer lookup.
  if (level == 6) return kZxBadArgument;
  int packed = kZxNoRecord;
  uint32_t total = 0;
  result = ReadPrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    packed = GetJobRecord(data, capacity, job_id, level, buffer, size, &total);
  });
  if (result != 0) return result;
  *needed = total;
  return packed;
}

int WINAPI ZX_SelectPort(const char* printer, const char* port) {
  if (printer == nullptr || printer[0] == '\0' || port == nullptr || port[0] == '\0')
    return kZxBadArgument;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  std::vector<std::string> names;
  // The port must be one of the record's device ports, compared without regard to letter case;
  // otherwise nothing is written.
  if (ReadPortNames(printer, &names) != 0 || !IsOneOf(names, port)) return kZxNoRecord;
  bool written = false;
  result = WritePrinterRecord(printer, [&](uint8_t* data, size_t capacity) {
    if (capacity < kPrinterRecordSize) return;
    auto* record = reinterpret_cast<ZX_PrinterRecord*>(data);
    // The port text is cut to fit selected_port; the capacity check above keeps that field inside
    // the mapping.
    CopyTextCut(record->selected_port, sizeof record->selected_port, port);
    written = true;
  });
  if (result != 0 || !written) return kZxNoRecord;
  // The registry and the manager are touched only when the port differs from the stored setting.
  // When no manager window is found, the shared record and the registry have already changed, yet
  // kZxManagerNotRunning is returned.
  if (!EqualNamesIgnoreCase(StoredSelectPort(printer).c_str(), port)) {
    WriteRegistryValue(HKEY_CURRENT_USER, StatusMonitorKey(printer).c_str(), "SelectPort", REG_SZ,
                       port, static_cast<DWORD>(std::strlen(port)));
    HWND manager = FindManagerWindow(false);
    if (manager == nullptr) return kZxManagerNotRunning;
    PostPrinterMessage(manager, ZXM_SELECT_PORT, printer, 0);
  }
  return 0;
}

int WINAPI ZX_GetPortName(const char* printer, char* buffer, DWORD size, DWORD* needed) {
  if (printer == nullptr || needed == nullptr) return kZxBadArgument;
  *needed = 0;
  int result = FindMonitoredPrinter(printer, nullptr);
  if (result != 0) return result;
  std::vector<std::string> names;
  ReadPortNames(printer, &names);
  std::string port = StoredSelectPort(printer);
  // Chooses the stored port while it is still a device port, else the first device port, else
  // empty. For example, stored "LPT2" with ports {"LPT1", "USB001"} gives "LPT1".
  if (port.empty() || !IsOneOf(names, port)) port = names.empty() ? "" : names.front();
  // Reselecting brings a stale stored setting up to date; the result of ZX_SelectPort is ignored.
  if (!port.empty()) ZX_SelectPort(printer, port.c_str());
  // The size is checked before the buffer pointer, so a null buffer with size 0 gets
  // kZxBufferTooSmall; for example, "LPT1" sets *needed to 5, and an empty port needs 1.
  if (size < port.size() + 1) {
    *needed = static_cast<DWORD>(port.size() + 1);
    return kZxBufferTooSmall;
  }
  if (buffer == nullptr) return kZxBadArgument;
  std::memcpy(buffer, port.c_str(), port.size() + 1);
  return 0;
}

// A printer that is not monitored gives 0; otherwise the result is DriverCategory of its driver
// name.
int WINAPI ZX_GetPrinterCategory(const char* printer) {
  ListedPrinter line;
  if (FindMonitoredPrinter(printer, &line) != 0) return 0;
  return static_cast<int>(DriverCategory(line.driver));
}

}  // extern "C"

}  // namespace zp
