// The seams a printer monitor works through: the agent access table, the printer's shared
// record, the user's port settings, the spooler and the printer's plug-in. The Win32 side
// implements them over QNapi's entry-point table, ZMapFile records, the registry, the
// spooler seam and the plug-in loader; tests implement them in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zp2api/portable/shared_records.h"
#include "zp2api/portable/spooler_enumeration.h"
#include "zp2api/portable/window_notifier.h"

namespace zp {

class PrinterMonitor;

// An agent printer handle of the agent access library; 0 names none.
using AgentHandle = uintptr_t;

// The calls of the agent access library's entry-point table the monitor makes.
class AgentAccess {
 public:
  virtual ~AgentAccess() = default;
  // QN_OpenPrinter2 on connection 1 with the printer's spooler values.
  virtual int OpenPrinter(const SpoolerPrinter& printer, AgentHandle* handle) = 0;
  // QN_SetNotificationCallBack for all ports: monitor receives OnNotification; with
  // time-out 0 and no monitor the subscription ends.
  virtual int SetNotification(AgentHandle handle, uint32_t events, uint32_t timeout_ms,
                              PrinterMonitor* monitor) = 0;
  // QN_GetPrinterInfo: the device port list of the agent's printer information.
  virtual int GetPrinterInfo(AgentHandle handle, std::string* device_ports) = 0;
  // QN_ClosePrinter through the agent link; after it returns no callback for the handle runs.
  virtual int ClosePrinter(AgentHandle handle) = 0;
  // QN_GetPrinterData for port with one empty list per id; the reply goes to
  // monitor->OnPropertyReply.
  virtual int GetPrinterData(AgentHandle handle, const std::string& port,
                             const std::vector<uint32_t>& ids, PrinterMonitor* monitor) = 0;
};

// The fields of a printer record the monitor reads and changes.
struct MonitorRecord {
  std::string server_name;
  std::string selected_port;
  std::string device_ports;
  uint32_t category = 0;
  uint32_t attributes = 0;
  uint32_t status_flags = 0;
  uint32_t error_count = 0;
  uint32_t status_code = 0;
  std::string options_text;
  uint32_t device_job_count = 0;
};

class MonitorRecordStore {
 public:
  virtual ~MonitorRecordStore() = default;
  // Runs change on the record's fields under its write lock and stores what changed (texts
  // cut to their fields; a device job count lowered to 0 zeroes the entries that were in
  // use). False, without running change, when the record cannot be locked.
  virtual bool Update(const std::function<void(MonitorRecord&)>& change) = 0;
  // Runs change on the whole record (its job lists included) under its write lock. False,
  // without running change, when the record cannot be locked or is not whole.
  virtual bool UpdateWhole(const std::function<void(ZX_PrinterRecord&)>& change) {
    (void)change;
    return false;
  }
};

// The user's settings of a printer and the port choice of the client API.
class PortSettings {
 public:
  virtual ~PortSettings() = default;
  // The user's "SelectPort" value of printer; nothing when it cannot be read.
  virtual std::optional<std::string> SelectPortSetting(const std::string& printer) = 0;
  // ZX_GetPortName: the current port, choosing and storing one when the stored one is no
  // longer valid; empty when there is none. Called with no record lock held.
  virtual std::string CurrentPortName(const std::string& printer) = 0;
};

// The spooler, as the engine reads it.
class SpoolerAccess {
 public:
  virtual ~SpoolerAccess() = default;
  // The level-2 values of every local printer and printer connection: 0 or -(error).
  virtual int EnumeratePrinters(std::vector<EnumeratedPrinter>* printers) = 0;
  // The spooler's ports: 0 or -(error).
  virtual int EnumeratePorts(std::vector<SpoolerPort>* ports) = 0;
  // The level-2 values of one queue: 0 or -(error).
  virtual int ReadPrinter(const std::string& name, EnumeratedPrinter* printer) = 0;
};

// The local atoms of printer names that key the engine's list (reference-counted: every
// Add takes one reference, every Delete gives one back).
class AtomTable {
 public:
  virtual ~AtomTable() = default;
  // 0 when no atom could be added.
  virtual uint16_t Add(const std::string& name) = 0;
  virtual void Delete(uint16_t atom) = 0;
};

// The driver key's "Monitor" value (the status monitor command); empty when the driver is
// not one of this system's.
class DriverSettings {
 public:
  virtual ~DriverSettings() = default;
  virtual std::string MonitorCommand(const std::string& driver) = 0;
};

// One line of the list record.
struct PublishedPrinter {
  std::string name;
  std::string driver;
  std::string display;
  uint16_t atom = 0;
};

// The shared records the engine publishes.
class RecordPublisher {
 public:
  virtual ~RecordPublisher() = default;
  // Creates the record of a newly monitored printer and fills it from printer (its server,
  // attributes, spooler status, monitor command, the driver's category and error-count
  // switch): 0 with the store, or a negative error code.
  virtual int CreatePrinterRecord(const SpoolerPrinter& printer,
                                  std::shared_ptr<MonitorRecordStore>* store) = 0;
  // Writes the list record "Zerapath_EnumPrinters" with lines (in the order given) and the
  // manager window; a record that cannot be created or grown keeps its old contents.
  virtual void WriteList(const std::vector<PublishedPrinter>& lines, WindowId manager_window) = 0;
};

// The job tracking of a monitor (spooler and printer-side jobs); may be absent.
class MonitorJobTracking {
 public:
  virtual ~MonitorJobTracking() = default;
  virtual void AskDeviceJobs(PrinterMonitor& monitor) = 0;
  virtual void OnJobEvent(PrinterMonitor& monitor, uint32_t job_id, const char* port,
                          uint32_t state) = 0;
  virtual void RefreshSpoolerJobs(PrinterMonitor& monitor) = 0;
  // ZXM_FETCH_DEVJOB: monitor is null when the engine does not know the message's printer;
  // the atom is deleted either way.
  virtual void FetchDeviceJob(PrinterMonitor* monitor, uintptr_t atom) = 0;
  virtual int ControlDeviceJob(PrinterMonitor& monitor, uint32_t message, uint32_t job_id) = 0;
  // The agent's replies to the job list and job requests, on its dispatcher thread.
  virtual void OnDeviceJobList(PrinterMonitor& monitor, int result, const char* port,
                               uint32_t count, uint32_t level, const uint8_t* records) = 0;
  virtual void OnDeviceJobRecord(PrinterMonitor& monitor, int result, const char* port,
                                 uint32_t level, const uint8_t* record) = 0;
};

}  // namespace zp
