/*
 * Watches one printer for the windows registered with it. While any window is registered, it holds
 * a link to the agent with a notification subscription, writes status, device ports and options
 * into a shared MonitorRecord through UpdateRecord, and posts a notice to the windows for each
 * change. lock_ guards the handle, link result, times, pending marks and the kept answer. When
 * both locks are needed, the record's lock is taken first and lock_ inside it. Agent callbacks do
 * no agent calls: the work is left to TimerStep, or to the manager through ZXM_ messages. A
 * counter of status clearings stamps kept answers so that stale options are dropped.
 */
#include "zp2api/portable/printer_monitor.h"

#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/property_ids.h"
#include "zp2api/portable/device_properties.h"
#include "zp2api/portable/job_tracking.h"
#include "zp2api/portable/polling_interval.h"
#include "zp2api/portable/property_values.h"

namespace zp {

PrinterMonitor::PrinterMonitor(const MonitorServices& services, SpoolerPrinter info)
    : services_(services), info_(std::move(info)), jobs_(std::make_unique<PrinterJobs>()) {}

// Removes the subscription and closes the handle before the monitor goes away.
PrinterMonitor::~PrinterMonitor() { CloseLink(); }

// Takes every fresh value except the name, which keeps keying the posted messages.
void PrinterMonitor::TakeOver(const SpoolerPrinter& fresh) {
  std::string name = std::move(info_.name);
  info_ = fresh;
  info_.name = std::move(name);
}

void PrinterMonitor::AttachRecord(std::shared_ptr<MonitorRecordStore> record) {
  std::lock_guard<std::mutex> hold(lock_);
  record_ = std::move(record);
}

std::shared_ptr<MonitorRecordStore> PrinterMonitor::record() const {
  std::lock_guard<std::mutex> hold(lock_);
  return record_;
}

AgentHandle PrinterMonitor::agent_handle() const {
  std::lock_guard<std::mutex> hold(lock_);
  return agent_handle_;
}

int PrinterMonitor::link_result() const {
  std::lock_guard<std::mutex> hold(lock_);
  return link_result_;
}

MonitorTimes PrinterMonitor::times() const {
  std::lock_guard<std::mutex> hold(lock_);
  return times_;
}

bool PrinterMonitor::property_read_pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return property_read_pending_;
}

// Returns false when no record is attached or the store's Update refuses. Callers then treat the
// record as unchanged.
bool PrinterMonitor::UpdateRecord(const std::function<void(MonitorRecord&)>& change) {
  std::shared_ptr<MonitorRecordStore> store = record();
  return store != nullptr && store->Update(change);
}

void PrinterMonitor::Post(uint32_t message, uintptr_t lparam) {
  windows_.Post(*services_.windows, message, info_.name, lparam);
}

void PrinterMonitor::PostToManager(uint32_t message) {
  services_.windows->Post(services_.manager_window, message, info_.name, 0);
}

// Zero or less from Add returns unchanged. The first window opens a new link and asks for device
// jobs. A later window is told the current status only if the agent is known not to be running or
// a status has arrived; otherwise it is told of the port if one is selected.
int PrinterMonitor::AddWindow(WindowId window) {
  bool first = windows_.Empty();
  int added = windows_.Add(*services_.windows, window);
  if (added <= 0) return added;
  OpenAndSubscribe(first);
  if (first) {
    if (services_.jobs != nullptr) services_.jobs->AskDeviceJobs(*this);
    return added;
  }
  uint32_t code = 0;
  std::string port;
  UpdateRecord([&](MonitorRecord& r) {
    code = r.status_code;
    port = r.selected_port;
  });
  bool tell_status;
  {
    std::lock_guard<std::mutex> hold(lock_);
    tell_status = link_result_ == kAgentNotRunning || status_received_;
  }
  if (!services_.windows->IsWindow(window)) return added;
  if (tell_status)
    services_.windows->Post(window, ZXN_STATUS_CHANGED, info_.name, code);
  else if (!port.empty())
    services_.windows->Post(window, ZXN_PORT_CHANGED, info_.name, 0);
  return added;
}

// When the last window leaves, the link is closed, the record's device, port and status are
// cleared, and the link state is reset so the next first window starts afresh.
int PrinterMonitor::RemoveWindow(WindowId window) {
  int removed = windows_.Remove(window);
  if (removed < 0 || !windows_.Empty()) return removed;
  CloseLink();
  Reset(false, true, true, true);
  std::lock_guard<std::mutex> hold(lock_);
  link_result_ = 0;
  status_received_ = false;
  return 0;
}

// Does nothing without a record or windows. reopen closes any old link first and afterwards
// re-reads device info.
void PrinterMonitor::OpenAndSubscribe(bool reopen) {
  if (!HasRecord() || windows_.Empty()) return;
  if (reopen) CloseLink();
  AgentHandle handle = agent_handle();
  int result = 0;
  if (handle == 0) {
    result = services_.agent->OpenPrinter(info_, &handle);
    if (result < 0) handle = 0;
    std::lock_guard<std::mutex> hold(lock_);
    agent_handle_ = handle;
  }
  // Without a handle the open's error stands for the link (-1062: the agent is not running).
  if (handle != 0)
    result = services_.agent->SetNotification(handle, kSubscriptionEvents, kSubscriptionMs, this);
  {
    std::lock_guard<std::mutex> hold(lock_);
    link_result_ = result;
  }
  // A failed open or subscription writes a status with zero result and no lists, which leaves only
  // the paused bit in the flags and counts as a status received.
  if (result < 0) ApplyStatus(nullptr, 0, 0, nullptr);
  if (reopen) {
    ReadDeviceInfo();
    std::lock_guard<std::mutex> hold(lock_);
    times_.notified = Now();
  }
  std::lock_guard<std::mutex> hold(lock_);
  times_.subscribed = Now();
}

void PrinterMonitor::CloseLink() {
  AgentHandle handle;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The handle is cleared before the agent calls, so callbacks that compare it with
    // agent_handle() ignore anything that arrives meanwhile.
    handle = agent_handle_;
    agent_handle_ = 0;
  }
  if (handle == 0) return;
  services_.agent->SetNotification(handle, 0, 0, nullptr);
  services_.agent->ClosePrinter(handle);
  // No answer of the handle comes after the close; one kept is not used.
  DropKeptAnswer();
}

void PrinterMonitor::DropKeptAnswer() {
  std::lock_guard<std::mutex> hold(lock_);
  answer_lists_.clear();
  answer_handle_ = 0;
}

void PrinterMonitor::OnNotification(AgentHandle handle, const char* text, uint32_t bits,
                                    uint32_t param, uint32_t result, uint32_t list_count,
                                    const PropertyList* lists) {
  // A stale or zero handle is ignored. The events are handled only while windows are registered,
  // but the notified time is refreshed either way.
  if (handle == 0 || handle != agent_handle()) return;
  if (!windows_.Empty()) {
    if (bits & kEventStatus) ApplyStatus(text, result, list_count, lists);
    if ((bits & kEventJob) && services_.jobs != nullptr)
      services_.jobs->OnJobEvent(*this, param, text, result);
    if (bits & kEventAgent) OnAgentEvent(result);
  }
  std::lock_guard<std::mutex> hold(lock_);
  times_.notified = Now();
}

void PrinterMonitor::ApplyStatus(const char* text, uint32_t result, uint32_t list_count,
                                 const PropertyList* lists) {
  bool for_this_port = true;
  bool no_port = false;
  bool changed = false;
  uint32_t code = 0;
  std::optional<uint32_t> fresh_code = FindStatusCode(lists, list_count);
  std::optional<uint32_t> fresh_errors = FindNumber(lists, list_count, prop::kErrorCount);
  bool locked = UpdateRecord([&](MonitorRecord& r) {
    // A notification naming another port changes nothing. For example, text "LPT2" against
    // selected "LPT1" is ignored.
    if (text != nullptr && *text != '\0' &&
        !EqualNamesIgnoreCase(text, r.selected_port.c_str())) {
      for_this_port = false;
      no_port = r.selected_port.empty();
      return;
    }
    // The paused bit comes from spooler reads, not from the agent, so the recorded value is kept.
    uint32_t flags = result | (r.status_flags & kSpoolerPaused);
    uint32_t new_code = fresh_code.value_or(r.status_code);
    uint32_t errors = fresh_errors.value_or(r.error_count);
    changed = flags != r.status_flags || new_code != r.status_code || errors != r.error_count;
    r.status_flags = flags;
    r.status_code = new_code;
    r.error_count = errors;
    code = new_code;
  });
  if (!locked) return;
  if (!for_this_port) {
    // With no port chosen yet, the handling of a started agent gets one chosen.
    if (no_port) OnAgentEvent(kAgentStarted);
    return;
  }
  bool announce;
  {
    std::lock_guard<std::mutex> hold(lock_);
    status_received_ = true;
    if (changed) forced_notice_ = true;
    // forced_notice_ set earlier (by Reopen, Resubscribe or a timer reopen) makes the next status
    // be posted even when unchanged. It is consumed here.
    announce = forced_notice_;
    forced_notice_ = false;
  }
  if (announce) Post(ZXN_STATUS_CHANGED, code);
}

void PrinterMonitor::OnAgentEvent(uint32_t kind) {
  switch (kind) {
    case kAgentStarted:
      // A started agent clears device, port and status and asks the manager to reopen the link.
      // Stopping or detaching only clears.
      Reset(false, true, true, true);
      PostToManager(ZXM_REOPEN_LINK);
      break;
    case kAgentStopping:
    case kQueueDetached:
      Reset(false, true, true, true);
      break;
    case kDeviceInfoChanged: {
      // Reading the agent's printer information is a call into the agent access library,
      // which this (its dispatcher) thread must not make: the next timer step reads it.
      std::lock_guard<std::mutex> hold(lock_);
      device_info_pending_ = true;
      break;
    }
    default:
      break;
  }
}

void PrinterMonitor::ReadDeviceInfo() {
  AgentHandle handle;
  bool linked;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handle = agent_handle_;
    linked = link_result_ >= 0 && handle != 0;
  }
  // Without windows, nothing is read.
  if (windows_.Empty()) return;
  // Without a link the agent gives no device information; the spooler's port of the printer
  // stands for its device port, so the readers still see which address the printer has.
  std::string ports = info_.port;
  // A failed read through the link leaves no ports.
  if (linked && services_.agent->GetPrinterInfo(handle, &ports) < 0) ports.clear();
  bool changed = false;
  UpdateRecord([&](MonitorRecord& r) {
    // Ports differing only in case count as unchanged.
    if (EqualNamesIgnoreCase(r.device_ports.c_str(), ports.c_str())) return;
    r.device_ports = ports;
    changed = true;
  });
  if (!changed) return;
  Post(ZXN_DEVICE_CHANGED, 0);
  std::string setting = services_.ports->SelectPortSetting(info_.name).value_or("");
  std::string current = services_.ports->CurrentPortName(info_.name);
  // Clears the port when none is current, and the status when the configured port is not the
  // current one. Device ports are kept.
  Reset(false, false, current.empty(), setting != current);
}

// Reads old values and clears the chosen parts within one record update. Notices are posted after
// the update, so windows see the cleared record.
void PrinterMonitor::Reset(bool force_notice, bool clear_device, bool clear_port,
                           bool clear_status) {
  std::string old_device, old_port, port_after, old_options;
  uint32_t dropped_jobs = 0, old_code = 0, category = 0;
  bool paused = false;
  bool locked = UpdateRecord([&](MonitorRecord& r) {
    if (clear_device) {
      old_device = r.device_ports;
      r.device_ports.clear();
    }
    if (clear_port) {
      old_port = r.selected_port;
      r.selected_port.clear();
    }
    if (clear_status) {
      // An answer older than the clearing builds no options text after it: the one kept is
      // dropped, and one whose status was written before this builds none (its stamp).
      {
        std::lock_guard<std::mutex> hold(lock_);
        // The counter is raised inside the record update, the same lock under which ApplyAnswer
        // stamps its answer, so each answer is ordered before or after this clearing.
        ++status_clears_;
      }
      DropKeptAnswer();
      dropped_jobs = r.device_job_count;
      paused = (r.status_flags & kSpoolerPaused) != 0;
      old_code = r.status_code;
      old_options = r.options_text;
      r.device_job_count = 0;
      r.status_flags &= kSpoolerPaused;
      r.error_count = 0;
      r.status_code = 0;
      r.options_text.clear();
    }
    port_after = r.selected_port;
    category = r.category;
  });
  if (!locked) return;
  if (!old_device.empty()) Post(ZXN_DEVICE_CHANGED, 0);
  if (old_port != port_after) Post(ZXN_PORT_CHANGED, 0);
  // The old code is posted when there was one, when paused, or when force_notice asks for it.
  if (old_code != 0 || paused || force_notice) Post(ZXN_STATUS_CHANGED, old_code);
  // Dropped device jobs are announced only for the control protocol category.
  if (dropped_jobs != 0 && category == kCategoryControlProtocol) Post(ZXN_DEVJOB_DELETED, 0);
  if (!old_options.empty()) Post(ZXN_OPTIONS_CHANGED, 0);
}

void PrinterMonitor::TimerStep() {
  MonitorTimerState state;
  state.record_exists = HasRecord();
  state.windows_registered = !windows_.Empty();
  state.polling_interval_ms = services_.polling_interval_ms;
  {
    std::lock_guard<std::mutex> hold(lock_);
    state.property_read_pending = property_read_pending_;
    state.property_answer_lost = property_answer_lost_;
  }
  // TimerActions decides from the times and the state read above. The device info read left by
  // OnAgentEvent is done here.
  uint32_t actions = TimerActions(times(), state, Now());
  bool read_device_info;
  {
    std::lock_guard<std::mutex> hold(lock_);
    read_device_info = device_info_pending_;
    device_info_pending_ = false;
  }
  if (read_device_info) ReadDeviceInfo();
  if (actions & kTimerResetAndReopen) {
    Reset(true, true, true, true);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set after Reset, so the first status after the reopen is posted even if unchanged.
      forced_notice_ = true;
    }
    OpenAndSubscribe(true);
  }
  if (actions & kTimerResubscribe) OpenAndSubscribe(false);
  if (actions & kTimerRetryProperties) ReadProperties(false);
  if (actions & kTimerReadSpoolerStatus) ReadSpoolerStatus();
  if (actions & kTimerRefreshJobs) {
    if (services_.jobs != nullptr) services_.jobs->RefreshSpoolerJobs(*this);
    std::lock_guard<std::mutex> hold(lock_);
    times_.jobs_refreshed = Now();
  }
}

void PrinterMonitor::Reopen() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The next status is announced even if unchanged. Resubscribe below does the same without
    // closing the link.
    forced_notice_ = true;
  }
  OpenAndSubscribe(true);
}

void PrinterMonitor::Resubscribe() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    forced_notice_ = true;
  }
  OpenAndSubscribe(false);
}

void PrinterMonitor::PortSelected() {
  // The manager resubscribes so that notifications follow the newly selected port.
  Post(ZXN_PORT_CHANGED, 0);
  PostToManager(ZXM_RESUBSCRIBE);
}

int PrinterMonitor::ReadSpoolerStatus() {
  EnumeratedPrinter spooler;
  int result = services_.spooler->ReadPrinter(info_.name, &spooler);
  {
    std::lock_guard<std::mutex> hold(lock_);
    times_.spooler_read = Now();
  }
  if (result < 0) return result;
  // Only on kSystemWindows95 is the work-offline attribute taken from the spooler.
  if (services_.system_kind == kSystemWindows95)
    info_.attributes = (info_.attributes & ~kAttributeWorkOffline) |
                       (spooler.attributes & kAttributeWorkOffline);
  bool offline = (info_.attributes & kAttributeWorkOffline) != 0;
  // While offline, the spooler status and the paused bit are left as they were; only the
  // attributes reach the record.
  if (!offline) info_.status = spooler.status;
  bool paused_changed = false;
  uint32_t code = 0;
  UpdateRecord([&](MonitorRecord& r) {
    r.attributes = info_.attributes;
    code = r.status_code;
    if (offline) return;
    uint32_t paused = spooler.status & kSpoolerPaused;
    paused_changed = (r.status_flags & kSpoolerPaused) != paused;
    // Only the paused bit changes, and only a change of it is posted.
    r.status_flags = (r.status_flags & ~kSpoolerPaused) | paused;
  });
  if (paused_changed) Post(ZXN_STATUS_CHANGED, code);
  return 0;
}

int PrinterMonitor::ReadProperties(bool reset) {
  AgentHandle handle;
  bool may_ask = !windows_.Empty() && !info_.name.empty();
  {
    // Cleared before the request, so that a quick reply's retry mark is not lost.
    std::lock_guard<std::mutex> hold(lock_);
    property_read_pending_ = false;
    // The answer a locked record lost is asked for again without counting as a retry: the
    // agent did answer.
    const bool counted = reset || !property_answer_lost_;
    // The lost mark is consumed by this request whether or not one is sent.
    property_answer_lost_ = false;
    handle = agent_handle_;
    if (!may_ask || link_result_ < 0 || handle == 0) return 0;
    if (reset) property_reads_ = 0;
    // Once property_reads_ passes kMaxPropertyReads, no request is sent until a call with reset
    // sets it back to 0.
    if (counted && ++property_reads_ > kMaxPropertyReads) return 0;
  }
  std::optional<std::string> port = services_.ports->SelectPortSetting(info_.name);
  // Nothing is asked without a configured port or without property ids.
  if (!port) return 0;
  std::vector<uint32_t> ids = PropertyIdsToAsk(*services_.plugin, info_.name);
  if (ids.empty()) return 0;
  return services_.agent->GetPrinterData(handle, *port, ids, this);
}

void PrinterMonitor::OnPropertyReply(AgentHandle handle, int result, uint32_t list_count,
                                     const PropertyList* lists) {
  // Replies from a closed or replaced link are ignored.
  if (handle == 0 || handle != agent_handle()) return;
  const bool used = result == 0 && MayUseAnswer();
  const bool written = used && ApplyAnswer(handle, list_count, lists);
  std::lock_guard<std::mutex> hold(lock_);
  // Whether the timer retries comes from the result alone. The lost mark changes only for an
  // answer that was used, and is set when the record refused it.
  property_read_pending_ = PropertyReadRetries(result);
  // A record it could not lock has nothing of the answer: the next timer step asks again. An
  // answer written makes a lost one before it stale.
  if (used) property_answer_lost_ = !written;
  times_.property_asked = Now();
}

bool PrinterMonitor::MayUseAnswer() {
  // Answers are used only for a named printer with a configured port.
  return !info_.name.empty() && services_.ports->SelectPortSetting(info_.name).has_value();
}

bool PrinterMonitor::ApplyAnswer(AgentHandle handle, uint32_t list_count,
                                 const PropertyList* lists) {
  // The library frees the lists when this callback returns: they are kept packed.
  const uint64_t size = PackedListsSize(lists, list_count);
  // Lists at or above kPackedListsLimit, or lists that fail to pack, are not kept; the status is
  // still applied.
  std::vector<uint8_t> packed(size < kPackedListsLimit ? static_cast<size_t>(size) : 0);
  if (!packed.empty() && !PackLists(lists, list_count, packed.data(), packed.size(), 0))
    packed.clear();
  const bool keep = !packed.empty();
  bool changed = false;
  uint32_t code = 0;
  // The status is written and the answer kept in one step under the record's lock, so that a
  // clearing of the status comes either before both or after both (Reset).
  bool locked = UpdateRecord([&](MonitorRecord& r) {
    StatusValues old{r.status_flags, r.status_code, r.error_count};
    StatusValues fresh = StatusFromAnswer(lists, list_count, old);
    code = fresh.code;
    if (!(fresh == old)) {
      changed = true;
      r.status_flags = fresh.flags;
      r.status_code = fresh.code;
      r.error_count = fresh.error_count;
    }
    if (!keep) return;
    std::lock_guard<std::mutex> hold(lock_);
    answer_handle_ = handle;
    answer_list_count_ = list_count;
    // The stamp lets BuildPropertyOptions drop the answer if a clearing comes after it.
    answer_clears_ = status_clears_;
    answer_lists_.swap(packed);
  });
  if (!locked) return false;
  if (changed) Post(ZXN_STATUS_CHANGED, code);
  // The options text is built on the manager's side in answer to ZXM_PROPERTY_OPTIONS.
  if (keep) PostToManager(ZXM_PROPERTY_OPTIONS);
  return true;
}

void PrinterMonitor::BuildPropertyOptions() {
  AgentHandle handle;
  uint32_t list_count;
  uint64_t clears;
  std::vector<uint8_t> packed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handle = answer_handle_;
    list_count = answer_list_count_;
    clears = answer_clears_;
    // The swap empties the kept answer, so each answer is built at most once.
    packed.swap(answer_lists_);
    answer_handle_ = 0;
  }
  // An answer of a link closed meanwhile is dropped with it (CloseLink).
  if (packed.empty() || handle != agent_handle() || windows_.Empty() || !MayUseAnswer()) return;
  UnpackedLists lists;
  if (!UnpackLists(packed.data(), packed.size(), 0, list_count, &lists)) return;
  const std::string options = BuildOptionsText(lists.data(), lists.count(), *services_.plugin,
                                               info_.name, *services_.strings);
  bool changed = false;
  const bool locked = UpdateRecord([&](MonitorRecord& r) {
    {
      // The status was cleared after the answer came (on either thread): its text is stale.
      std::lock_guard<std::mutex> hold(lock_);
      // The status was cleared after the answer arrived, so its options text is not written.
      if (clears != status_clears_) return;
    }
    if (EqualNamesIgnoreCase(options.c_str(), r.options_text.c_str())) return;
    changed = true;
    r.options_text = options;
  });
  if (!locked) {
    // The record could not take the text: the next timer step asks for the answer again.
    std::lock_guard<std::mutex> hold(lock_);
    property_answer_lost_ = true;
    return;
  }
  if (changed) Post(ZXN_OPTIONS_CHANGED, 0);
}

void PrinterMonitor::EndMonitoring(uint32_t notice) {
  // The notice is posted before the windows are cleared, so the registered windows still receive
  // it.
  Post(notice, 0);
  CloseLink();
  windows_.Clear();
  std::lock_guard<std::mutex> hold(lock_);
  record_.reset();
}

}  // namespace zp
