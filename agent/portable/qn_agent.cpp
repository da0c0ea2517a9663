#include "agent/portable/qn_agent.h"

#include <algorithm>
#include <cstring>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"

namespace zp {

QNAgent::QNAgent(TickClock& clock, AgentHost& host, PortListHost& ports,
                 DeviceFactory& factory, WindowPost post)
    : clock_(clock), host_(host), factory_(factory), port_list_(ports),
      services_{host, port_list_, nullptr}, post_(std::move(post)) {}

QNAgent::~QNAgent() { Stop(); }

int32_t QNAgent::Start() {
  // Resetting the stop stage lets a stopped agent start again; until then RefreshPrinters, OnTimer
  // and OpenPort do nothing or refuse.
  stopping_ = Stopping::kNo;
  registry_ = std::make_shared<QNDeviceRegistry>(factory_, device_ends_);
  services_.registry = registry_.get();
  // A failure to read the ports leaves the list empty: printers are still served.
  port_list_.RefreshPorts();
  QueueArray fresh;
  const int32_t result = EnumeratePrinters(&fresh);
  // On failure Stop undoes the registry made above, so a failed Start leaves nothing running.
  if (result < 0) {
    Stop();
    return result;
  }
  Merge(fresh);
  const int32_t attached = AttachQueues();
  if (attached < 0) {
    Stop();
    return attached;
  }
  return attached;
}

// Loops until StopPart reports everything done. On an agent that is already stopped, one call
// finds nothing left and returns true.
void QNAgent::Stop() {
  while (!StopPart(UINT32_MAX)) {
  }
}

// The stage and queues_stopped_ persist between calls, so each call resumes where the last one
// returned. The budget is checked only after each step's work, so every call makes progress.
// Example: with 25 ms a call and 10 ms per queue stop, a call stops three queues (30 ms >= 25) and
// returns false.
bool QNAgent::StopPart(uint32_t budget_ms) {
  const uint32_t start = clock_.Now();
  auto spent = [&] {
    return static_cast<uint32_t>(TickDifference(clock_.Now(), start)) >= budget_ms;
  };
  if (stopping_ == Stopping::kNo) {
    stopping_ = Stopping::kQueues;
    queues_stopped_ = 0;
  }
  // Every queue hears the stop first, in order; then they go, from the last.
  while (stopping_ == Stopping::kQueues) {
    if (queues_stopped_ == queues_.size()) {
      stopping_ = Stopping::kDeletingQueues;
      break;
    }
    queues_[queues_stopped_++]->Stop(kAgentStopping);
    if (spent()) return false;
  }
  while (stopping_ == Stopping::kDeletingQueues) {
    if (queues_.empty()) {
      stopping_ = Stopping::kDevices;
      break;
    }
    // The queue's spooler data is released before the queue object goes; taking from the back
    // means the pop moves no other element.
    queues_.back()->ReleaseSpoolerData();
    queues_.pop_back();
    if (spent()) return false;
  }
  // The devices clients connected by address are ended, whoever still holds them; a
  // reference of a client to an ended device goes with it.
  while (registry_) {
    // EndFirstDevice gives the ended device's handle, or 0 when none is left; client references to
    // that handle are dropped with it, so they are never released again.
    const uint32_t ended = registry_->EndFirstDevice();
    if (ended == 0) break;
    port_references_.erase(
        std::remove_if(port_references_.begin(), port_references_.end(),
                       [ended](const PortReference& r) { return r.handle == ended; }),
        port_references_.end());
    if (spent()) return false;
  }
  // Any entry that is left is cleared. services_ loses its pointer before the registry is
  // destroyed, so queues cannot reach a freed registry through it.
  port_references_.clear();
  services_.registry = nullptr;
  registry_.reset();
  return true;
}

// Appends to out and sorts it by handle. Returns the number of queues, or the host's negative
// error.
int32_t QNAgent::EnumeratePrinters(QueueArray* out) {
  std::vector<SpoolerPrinter> printers;
  const int32_t result = host_.ListPrinters(&printers);
  if (result < 0) return result;
  for (const SpoolerPrinter& printer : printers) {
    auto queue = std::make_unique<QNPrinterQueue>(clock_, services_);
    // A printer whose atom or copy fails is left out; the others are still served.
    if (queue->Init(printer) <= 0) continue;
    // Two printers whose names share an atom would share a handle: keep the first.
    bool duplicate = false;
    // Linear scan over the queues kept so far; the first queue with a given handle wins.
    for (const auto& q : *out) duplicate |= q->Handle() == queue->Handle();
    if (!duplicate) out->push_back(std::move(queue));
  }
  std::sort(out->begin(), out->end(),
            [](const auto& a, const auto& b) { return a->Handle() < b->Handle(); });
  return static_cast<int32_t>(out->size());
}

// Takes the fresh queues from the back. A handle not yet in queues_ is inserted before the first
// larger handle, which keeps queues_ sorted, and is flagged QUEUE_NEW. A known handle is compared
// with its new record, and the existing queue takes that record over. QUEUE_SEEN keeps the flags
// nonzero when Compare finds no change, so the sweep marks QUEUE_GONE only on queues whose flags
// are 0. QUEUE_SEEN is then cleared and masked out of the result, so an unchanged spooler returns
// 0.
uint32_t QNAgent::Merge(QueueArray& fresh) {
  uint32_t result = 0;
  while (!fresh.empty()) {
    std::unique_ptr<QNPrinterQueue> queue = std::move(fresh.back());
    fresh.pop_back();
    auto same = std::find_if(queues_.begin(), queues_.end(),
                             [&](const auto& q) { return q->Handle() == queue->Handle(); });
    if (same == queues_.end()) {
      queue->SetFlags(QUEUE_NEW);
      result |= QUEUE_NEW;
      auto at = std::find_if(queues_.begin(), queues_.end(),
                             [&](const auto& q) { return q->Handle() > queue->Handle(); });
      queues_.insert(at, std::move(queue));
    } else {
      const uint32_t changes = (*same)->Compare(*queue, kCompareRecord | kCompareJobCounts);
      const uint32_t flags = changes | QUEUE_SEEN;
      queue->SetFlags(flags);
      result |= flags;
      (*same)->TakeOver(*queue);
    }
  }
  for (auto& queue : queues_) {
    if (queue->Flags() == 0) {
      queue->SetFlags(QUEUE_GONE);
      result |= QUEUE_GONE;
    } else {
      queue->SetFlags(queue->Flags() & ~QUEUE_SEEN);
    }
  }
  return result & ~QUEUE_SEEN;
}

int32_t QNAgent::AttachQueues() {
  // Gone queues go first; i advances only when nothing was erased at that index.
  for (size_t i = 0; i < queues_.size();) {
    if (queues_[i]->Flags() & QUEUE_GONE) {
      queues_[i]->Stop(kQueueDetached);
      queues_[i]->ReleaseSpoolerData();
      queues_.erase(queues_.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Each remaining queue takes one of three paths: no longer monitored, new or monitored again, or
  // still attached. The first Attach failure returns its error, and the later queues are not
  // visited this round.
  for (auto& queue : queues_) {
    if (!queue->IsMonitored()) {
      // Told once, when a monitored queue stops being monitored.
      if (queue->IsAttached()) queue->Stop(kQueueDetached);
      queue->SetFlags(0);
    } else if ((queue->Flags() & QUEUE_NEW) || !queue->IsAttached()) {
      // New, or monitored again (a Drivers key that appeared, a driver changed back).
      const int32_t result = queue->Attach();
      queue->SetFlags(0);
      if (result < 0) return result;
    } else {
      queue->RunUpdates();
    }
  }
  return static_cast<int32_t>(queues_.size());
}

uint32_t QNAgent::RefreshPrinters() {
  // Does nothing without a registry (not started, or stopped) or while a stop is under way; a
  // failed enumeration reports no change.
  if (!registry_ || stopping_ != Stopping::kNo) return 0;
  port_list_.MergePorts();
  QueueArray fresh;
  if (EnumeratePrinters(&fresh) < 0) return 0;
  const uint32_t changes = Merge(fresh);
  // Queues are attached or updated only when the merge found a change.
  if (changes) AttachQueues();
  return changes;
}

void QNAgent::OnTimer() {
  if (stopping_ != Stopping::kNo) return;
  // Read again on every tick with a default of 3, so a changed setting takes effect on the next
  // tick.
  polling_level_ = host_.ReadSetting("PollingLevel", 3);
  for (auto& queue : queues_) queue->Expire();
  if (registry_) registry_->PollDevices(polling_level_);
  // References of clients that have gone are dropped, so their devices do not live on.
  // Each sender is asked once, however many printers it holds.
  std::vector<PTAddress> asked, gone;
  // asked makes sure each sender is checked only once. Gone senders are released after the scan,
  // since releasing erases from port_references_.
  for (const PortReference& r : port_references_) {
    if (std::find(asked.begin(), asked.end(), r.sender) != asked.end()) continue;
    asked.push_back(r.sender);
    if (!host_.IsSenderAlive(r.sender)) gone.push_back(r.sender);
  }
  for (const PTAddress& sender : gone) DropPortReferencesOf(sender, true);
  // ticks_ starts at 0, so the first refresh comes on the tenth tick and then on every tenth tick
  // after it.
  if (++ticks_ % kRefreshEveryTicks == 0) RefreshPrinters();
}

QNDevice* QNAgent::FindObject(uint32_t handle, int32_t* error) {
  *error = kAgentUnknownObjectKind;
  if (handle >= 0x10000000u && handle <= 0x1FFFFFFFu) {
    for (auto& queue : queues_)
      if (queue->Handle() == handle) return queue.get();
    *error = kAgentUnknownObject;
    return nullptr;
  }
  if (handle >= 0x80000000u && handle <= 0x8FFFFFFFu) {
    QNDevice* device = registry_ ? registry_->FindDevice(handle) : nullptr;
    if (!device) *error = kAgentUnknownObject;
    return device;
  }
  return nullptr;
}

void QNAgent::DiscoverDevices(uint32_t flags, uint32_t maximum,
                              std::function<void(std::vector<DiscoveredDevice> found)> done) {
  // Without bit 0, or without a registry, done is called at once with no records.
  if ((flags & 1) == 0 || !registry_) {
    done({});
    return;
  }
  DiscoverLocalDevices(registry_, port_list_, flags, maximum, post_, std::move(done));
}

int32_t QNAgent::OpenPrinter(const char* name, uint8_t* info) {
  for (auto& queue : queues_)
    if (queue->GetInfoByName(name, info) == 0) return 0;
  return kAgentUnknownObject;
}

int32_t QNAgent::OpenPort(const PTAddress& sender, const DeviceAddressPair& pair,
                          const char* kind, uint8_t* info) {
  // Refused both during a stop and after it.
  if (!registry_ || stopping_ != Stopping::kNo) return kAgentNotAvailable;
  if (!kind || !factory_.IsRegistered(kind)) return kAgentInvalidValue;
  // For an address a queue already uses, the registry can hand back that same device with one more
  // reference; ClosePort gives that reference back.
  QNNetDevice* device = registry_->CreateDevice(pair, kind);
  if (!device) return kAgentNoMemory;
  std::fill(info, info + kObjectInfoSize, 0);
  // When the device does not fill the info record itself, the generic record is written instead.
  if (device->GetDeviceInfo(info) != 0)
    FillDeviceInfo(info, device->DeviceHandle(), kDeviceClassDirect, device->KindText());
  const uint32_t handle = device->DeviceHandle();
  // One entry per (sender, handle); a repeated open raises the entry's count.
  for (PortReference& r : port_references_) {
    if (r.sender == sender && r.handle == handle) {
      ++r.count;
      return 0;
    }
  }
  port_references_.push_back(PortReference{sender, handle, 1});
  return 0;
}

std::vector<PTAddress> QNAgent::PortReferenceHolders() const {
  std::vector<PTAddress> out;
  for (const PortReference& r : port_references_) out.push_back(r.sender);
  return out;
}

int32_t QNAgent::ClosePort(const PTAddress& sender, uint32_t handle) {
  // Only a sender that took a reference to this handle can release one. Each close releases one
  // registry reference, and the entry goes when its count reaches 0.
  if (!registry_) return kAgentUnknownObjectKind;
  QNNetDevice* device = registry_->FindDevice(handle);
  if (!device) return kAgentUnknownObjectKind;
  for (auto it = port_references_.begin(); it != port_references_.end(); ++it) {
    if (!(it->sender == sender) || it->handle != handle) continue;
    if (--it->count == 0) port_references_.erase(it);
    registry_->ReleaseDevice(device);
    return 0;
  }
  return kAgentUnknownObjectKind;
}

void QNAgent::DropPortReferencesOf(const PTAddress& sender, bool all) {
  for (auto it = port_references_.begin(); it != port_references_.end();) {
    if (!(it->sender == sender)) {
      ++it;
      continue;
    }
    // The entry's counted references are all released. If the device is no longer found, the entry
    // simply goes.
    QNNetDevice* device = registry_ ? registry_->FindDevice(it->handle) : nullptr;
    for (uint32_t i = 0; device && i < it->count; ++i) registry_->ReleaseDevice(device);
    it = port_references_.erase(it);
  }
}

int32_t QNAgent::Subscribe(QNEventSink* sink, uint32_t handle, const char* text, uint32_t mask,
                           uint32_t timeout) {
  int32_t error;
  // Any lookup failure is reported as kAgentUnknownObjectKind; the error FindObject sets is not
  // passed on.
  QNDevice* object = FindObject(handle, &error);
  if (!object) return kAgentUnknownObjectKind;
  // The qualified call reaches the subscriber list of the queue or device itself.
  return object->QNSubscriberList::Subscribe(sink, text, mask, timeout);
}

int32_t QNAgent::Unsubscribe(const QNEventSink& sink, uint32_t handle) {
  int32_t error;
  QNDevice* object = FindObject(handle, &error);
  if (!object) return kAgentUnknownObjectKind;
  object->QNSubscriberList::Unsubscribe(sink);
  return 0;
}

QNPrinterQueue* QNAgent::FindQueueByName(const char* printer) {
  for (auto& queue : queues_)
    if (queue->HasName(printer)) return queue.get();
  return nullptr;
}

bool QNAgent::PortAddress(const QNPrinterQueue* queue, const char* port, DeviceAddressPair* out) {
  // False when the port list does not know the port. A local port gets the job-language kind
  // unless the queue, when there is one, has the control-protocol category.
  if (!port || !port_list_.FindPortAddress(port, out)) return false;
  if (IsLocalPortFamily(out->Family()))
    out->kind = queue && (queue->Category() & kCategoryControlProtocol)
                    ? kAddressLocalControlProtocol
                    : kAddressLocalJobLanguage;
  return true;
}

void QNAgent::CheckPortModel(const char* printer, const char* port, const char* model,
                             uint32_t job, CallerGone caller_gone, ModelCheckDone done) {
  // DeviceChk defaults to 1; when it is 0, CheckJobModel gets no model to compare.
  const bool check = host_.ReadSetting("DeviceChk", 1) != 0;
  // The queue is looked up again once the devices have answered: it may have gone meanwhile.
  auto finish = [this, printer = std::string(printer ? printer : ""),
                 port = std::string(port ? port : ""), job, check,
                 done = std::move(done)](const std::string* known) {
    // A null model means the check was abandoned: done gets 0 and no target. Printer and port are
    // held as copies, since the caller's strings may be gone by the time this runs.
    if (!known) {
      done(0, nullptr);
      return;
    }
    JobModelTarget target;
    QNPrinterQueue* queue = FindQueueByName(printer.c_str());
    const int32_t result =
        queue ? queue->CheckJobModel(port.c_str(), check ? known->c_str() : nullptr, job, &target)
              : 0;
    done(result, &target);
  };
  const std::string given = model ? model : "";
  DeviceAddressPair address{};
  // Without a registry, or for a port the list does not watch, the check finishes at once, before
  // the call returns, with the given model.
  if (!registry_ || !PortAddress(FindQueueByName(printer), port, &address)) {
    finish(&given);
    return;
  }
  // The third argument is true only when the check is on and the print monitor gave no model.
  CheckDevicesOnPort(registry_, address, check && given.empty(), post_, std::move(caller_gone),
                     [given, finish = std::move(finish)](const std::string* found) {
                       // A model from the print monitor wins over whatever the devices found; a
                       // null answer passes on as abandoned.
                       if (!found || !given.empty()) {
                         finish(found ? &given : nullptr);
                         return;
                       }
                       finish(found);
                     });
}

int32_t QNAgent::PortRequest(const char* printer, const char* port) {
  QNPrinterQueue* queue = FindQueueByName(printer);
  DeviceAddressPair address{};
  // Always 0, even when the printer, port or devices are unknown.
  if (!registry_ || !PortAddress(queue, port, &address)) return 0;
  // Every device registered at that address reclaims the port, whatever its kind.
  for (QNNetDevice* device = registry_->FindDeviceByAddress(address); device;
       device = registry_->FindNextDeviceByAddress(device, address))
    device->ReclaimPort(address);
  return 0;
}

int32_t QNAgent::PortJobEvent(const char* printer, const char* port, uint32_t job,
                              uint32_t state) {
  QNPrinterQueue* queue = FindQueueByName(printer);
  return queue ? queue->PortJobEvent(port, job, state) : kAgentUnknownObject;
}

int32_t QNAgent::PortSetProperties(const char* printer, const char* port, uint32_t flags,
                                   uint32_t count, const PropertyList* lists) {
  QNPrinterQueue* queue = FindQueueByName(printer);
  return queue ? queue->PortSetProperties(port, flags, count, lists) : kAgentUnknownObject;
}

int32_t QNAgent::CarryOut(OwnedReply& reply) {
  const QNAgentRequest& request = *reply->Request();
  // Codes that are not forwarded are refused before any lookup; id2 names the queue or device.
  if (!FindForwardedRequest(request.header.code)) return kAgentUnknownCode;
  int32_t error;
  QNDevice* object = FindObject(request.header.id2, &error);
  return object ? object->CarryOut(reply) : error;
}

}  // namespace zp
