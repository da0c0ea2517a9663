// PrinterMonitor: one printer of the manager engine's list. While the printer is monitored
// it has a shared record; while a client window is registered it holds an agent printer
// handle with a subscription to the agent's job, status and agent events, writes every
// status it is told into the record before it posts ZXN_STATUS_CHANGED, keeps the device
// port list and selected port current, asks the device properties, and renews its link on
// the engine's timer (renewed after 300 s, reopened after 120 s without a notification).
//
// Threads: OnNotification and OnPropertyReply run on the agent access library's
// dispatcher thread, everything else on the manager's user-interface thread. The library
// delivers every notification and answer of the manager on that one thread, so nothing
// there asks the printer's plug-in: a property answer's status is written where it
// arrives, in order with the notifications, while its options text, which needs the
// plug-in (exports that read the shared printer list and may load the plug-in), is kept
// and built on the manager's window (ZXM_PROPERTY_OPTIONS). An answer that meets a record
// that cannot be locked, at either step, is asked for again at the next timer step. The
// plain fields (agent handle, time stamps, flags, link result, the kept answer) are guarded
// by one lock that is never held while calling out; the record is changed only inside
// MonitorRecordStore's write lock, and the kept answer changes inside it too (that lock
// first, then the monitor's), so that an answer and a clearing of the record's status are
// ordered; the window list has its own lock. Posting never waits for a window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contracts/portable/property_list.h"
#include "zp2api/portable/engine_clock.h"
#include "zp2api/portable/monitor_services.h"
#include "zp2api/portable/monitor_timer_rules.h"
#include "zp2api/portable/printer_plugin_queries.h"
#include "zp2api/portable/spooler_printer.h"
#include "zp2api/portable/window_list.h"

namespace zp {

// What every monitor of one engine shares.
struct MonitorServices {
  AgentAccess* agent;
  WindowNotifier* windows;
  PortSettings* ports;
  SpoolerAccess* spooler;
  PrinterPluginQueries* plugin;
  LibraryStrings* strings;
  const EngineClock* clock;
  MonitorJobTracking* jobs;  // may be null
  WindowId manager_window;
  int system_kind;
  uint32_t polling_interval_ms;
};

inline constexpr int kAgentNotRunning = -1062;
inline constexpr uint32_t kMaxPropertyReads = 5;

// Agent event kinds (result word of an agent event).
enum AgentEventKind : uint32_t {
  kAgentStarted = 1,
  kAgentStopping = 2,
  kQueueDetached = 3,
  kDeviceInfoChanged = 4,
};

// Event bits of a notification.
inline constexpr uint32_t kEventJob = 1;
inline constexpr uint32_t kEventStatus = 2;
inline constexpr uint32_t kEventAgent = 8;

inline constexpr uint32_t kCategoryControlProtocol = 4;

struct PrinterJobs;

class PrinterMonitor {
 public:
  PrinterMonitor(const MonitorServices& services, SpoolerPrinter info);
  ~PrinterMonitor();
  PrinterMonitor(const PrinterMonitor&) = delete;
  PrinterMonitor& operator=(const PrinterMonitor&) = delete;

  const SpoolerPrinter& info() const { return info_; }
  SpoolerPrinter& info() { return info_; }
  // Takes the values of a fresh enumeration of the same printer; the name, which the
  // dispatcher thread reads, stays as it is.
  void TakeOver(const SpoolerPrinter& fresh);
  const std::string& name() const { return info_.name; }
  WindowList& windows() { return windows_; }
  // The job tracking's list of this printer's spooler jobs (job_tracking.h).
  PrinterJobs& jobs() { return *jobs_; }
  MonitorJobTracking* job_tracking() const { return services_.jobs; }

  // The printer's record, from the start of monitoring to its end (null: none).
  void AttachRecord(std::shared_ptr<MonitorRecordStore> record);
  std::shared_ptr<MonitorRecordStore> record() const;
  bool HasRecord() const { return record() != nullptr; }

  // ZXM_REGISTER: 1 registered, 0 not a window, -183 registered already. The first window
  // opens the link and asks the printer-side jobs; a later one is told the current status
  // or port at once.
  int AddWindow(WindowId window);
  // ZXM_UNREGISTER: 0, or -87 when not registered. The last window closes the link and
  // clears the record's device list, port and status.
  int RemoveWindow(WindowId window);

  // The timer step: the device information an agent event announced, then the timer
  // rules (monitor_timer_rules.h).
  void TimerStep();
  // ZXM_REOPEN_LINK and ZXM_RESUBSCRIBE: the next status is announced even if unchanged.
  void Reopen();
  void Resubscribe();
  // The handling of a started agent: reset device, port and status and ask the manager
  // window to reopen the link (also when the printer's server changed).
  void AgentStarted() { OnAgentEvent(kAgentStarted); }
  // ZXM_SELECT_PORT: tells the windows and asks the manager window to resubscribe.
  void PortSelected();
  // Reads the queue's spooler status into the record's attributes and paused bit: 0 or
  // -(error).
  int ReadSpoolerStatus();

  // From the agent access library's dispatcher thread.
  void OnNotification(AgentHandle handle, const char* text, uint32_t bits, uint32_t param,
                      uint32_t result, uint32_t list_count, const PropertyList* lists);
  void OnPropertyReply(AgentHandle handle, int result, uint32_t list_count,
                       const PropertyList* lists);

  // Asks the device properties (ZXM_READ_PROPERTY and job requests with reset, the timer's
  // retry without): the agent call's result, or 0 when nothing was asked.
  int ReadProperties(bool reset);
  // ZXM_PROPERTY_OPTIONS: builds the options text of the last property answer kept for it,
  // when the link it came on is still open, and stores it in the record.
  void BuildPropertyOptions();

  // Posts to every registered window.
  void Post(uint32_t message, uintptr_t lparam);
  // Clears the record's device list, selected port and status as asked and posts, in this
  // order, device, port, status (always when force_notice), printer-side jobs deleted and
  // options notices for what it cleared. Clearing the status drops a property answer kept
  // for its options text.
  void Reset(bool force_notice, bool clear_device, bool clear_port, bool clear_status);
  // Posts notice, closes the link and forgets the record and every window.
  void EndMonitoring(uint32_t notice);

  // For the engine and tests.
  AgentHandle agent_handle() const;
  int link_result() const;
  MonitorTimes times() const;
  bool property_read_pending() const;

 private:
  void OpenAndSubscribe(bool reopen);
  void CloseLink();
  void ApplyStatus(const char* text, uint32_t result, uint32_t list_count,
                   const PropertyList* lists);
  void OnAgentEvent(uint32_t kind);
  void ReadDeviceInfo();
  // Writes a property answer's status values and keeps its lists, packed, for
  // BuildPropertyOptions, in one update of the record; then asks the manager window to run it.
  // False, with nothing written or kept, when the record cannot be locked.
  bool ApplyAnswer(AgentHandle handle, uint32_t list_count, const PropertyList* lists);
  // Whether an answer is used at all: a printer name and a readable "SelectPort" value.
  bool MayUseAnswer();
  void DropKeptAnswer();
  bool UpdateRecord(const std::function<void(MonitorRecord&)>& change);
  void PostToManager(uint32_t message);
  int64_t Now() const { return services_.clock->NowSeconds(); }

  const MonitorServices services_;
  SpoolerPrinter info_;  // the user-interface thread's
  WindowList windows_;
  std::unique_ptr<PrinterJobs> jobs_;

  mutable std::mutex lock_;  // guards the fields below
  std::shared_ptr<MonitorRecordStore> record_;
  AgentHandle agent_handle_ = 0;
  MonitorTimes times_;
  bool forced_notice_ = false;
  int link_result_ = 0;
  bool status_received_ = false;
  uint32_t property_reads_ = 0;
  bool property_read_pending_ = false;
  // A property answer met a record that could not be locked (its status or its options
  // text): the next timer step asks again, not counted as a retry; a later answer written
  // clears it.
  bool property_answer_lost_ = false;
  bool device_info_pending_ = false;  // an agent event of kind 4 came; read at the timer
  // The last property answer whose options text is still to be built: the handle it came
  // on, its lists, packed (property_codec.h), and status_clears_ as its status was written;
  // none while answer_lists_ is empty.
  AgentHandle answer_handle_ = 0;
  uint32_t answer_list_count_ = 0;
  uint64_t answer_clears_ = 0;
  std::vector<uint8_t> answer_lists_;
  // How often Reset cleared the record's status. It and the kept answer change only while
  // the record's write lock is held too (lock_ is taken inside it, never the other way
  // round), so an answer whose stamp differs was written before a clearing.
  uint64_t status_clears_ = 0;
};

}  // namespace zp
