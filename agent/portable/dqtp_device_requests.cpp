// The control-protocol device's requests, as its link work carries them out: a client's
// property reads and writes through the operation table, the printer's job list, one job
// and a job's cancel; each opens the device for itself when nobody subscribes, and waits,
// within its bound, for the library's callbacks (DqtpCompletion).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "agent/portable/dqtp_device.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "contracts/portable/request_codes.h"

namespace zp {

// --- waits for the library's callbacks ---------------------------------------------------

void DqtpCompletion::Signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (pending_) --pending_;
  changed_.notify_all();
}

void DqtpCompletion::Abandon() {
  std::lock_guard<std::mutex> hold(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

bool DqtpCompletion::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                    [this] { return pending_ == 0 || abandoned_; });
  return pending_ == 0;
}

bool QNDqtpDevice::WaitForCompletion(DqtpCompletion& done) {
  LockDevice();
  waiting_ = &done;
  UnlockDevice();
  if (CalledOff()) done.Abandon();  // called off before the wait was seen
  const bool answered = done.Wait(read_wait_ms_);
  LockDevice();
  waiting_ = nullptr;
  UnlockDevice();
  return answered;
}

// --- property requests -----------------------------------------------------------------

int32_t QNDqtpDevice::OpenForRequest(bool* opened) {
  *opened = false;
  // The device is going: a request that got to run meanwhile reads nothing.
  if (stopping_) return kAgentNotAvailable;
  if (PortReleased()) return -kErrorBusy;
  if (IsBound()) return 0;
  const int32_t r = Open();
  if (r != 0) {
    if (IsBound()) Close();
    return r;
  }
  *opened = true;
  return 0;
}

int32_t QNDqtpDevice::ReadProperties(uint32_t list_count, PropertyList* lists,
                                     DqtpListValues* values) {
  DqtpCompletion done(list_count);
  std::vector<DqtpOperationContext> contexts(list_count);
  // An unknown id stops the reads with -87; so does a call-off with its code, before the
  // next read reaches the library (the end point may be unbound by then).
  int32_t stopped = 0;
  for (uint32_t i = 0; i < list_count; ++i) {
    DeviceOperation op{};
    if (!stopped && (!FindDeviceOperation(lists[i].id, &op) || op.read == nullptr)) stopped = -87;
    if (!stopped) stopped = CalledOff();
    contexts[i] = DqtpOperationContext{this, 0, 1, &done, op.name, &lists[i], &values[i], false};
    if (stopped) {
      values[i].SetFailure();
      values[i].Fill(&lists[i]);
      contexts[i].Finish(stopped);
      continue;
    }
    op.read(reinterpret_cast<DeviceOperationContext*>(&contexts[i]));
  }
  if (!WaitForCompletion(done)) {
    // A callback the library owes has not come, or the work was called off: unbinding ends
    // it, or drops it for good (a close in progress elsewhere is waited for). Then nothing
    // touches the contexts any more, and the reads still open have failed.
    const int32_t off = CalledOff();
    if (off == 0) SetReconnectFlag();
    Close();
    if (!done.Wait(0)) {
      for (uint32_t i = 0; i < list_count; ++i) {
        if (contexts[i].finished) continue;
        values[i].SetFailure();
        values[i].Fill(&lists[i]);
        contexts[i].result = off ? off : -1460;
      }
    }
  }
  if (!CalledOff() && ReconnectPending()) ReconnectForRetry();
  for (const DqtpOperationContext& c : contexts)
    if (c.result != 0) return c.result;
  return 0;
}

int32_t QNDqtpDevice::GetPrinterData(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ReadPrinterData(r); });
}

int32_t QNDqtpDevice::ReadPrinterData(OwnedReply& reply) {
  const QNAgentRequest& request = *reply->Request();
  bool opened = false;
  if (const int32_t r = OpenForRequest(&opened)) return r;
  const uint32_t list_count = request.ListCount();
  std::vector<PropertyList> work(request.lists);
  std::vector<DqtpListValues> values(list_count);
  const int32_t r = ReadProperties(list_count, work.data(), values.data());
  // A failed request is answered with its error and the lists as read ("?" where a read
  // failed), so the client sees which properties failed.
  reply->CompleteGetPrinterData(r, DeviceHandle(), request.Text(), list_count, work.data());
  if (opened && IsBound()) Close();
  return 0;
}

int32_t QNDqtpDevice::SetPrinterData(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return WritePrinterData(r); });
}

int32_t QNDqtpDevice::WritePrinterData(OwnedReply& reply) {
  const QNAgentRequest& request = *reply->Request();
  bool opened = false;
  if (const int32_t r = OpenForRequest(&opened)) return r;
  const uint32_t list_count = request.ListCount();
  const PropertyList* lists = request.Lists();
  int32_t result = 0;
  for (uint32_t i = 0; i < list_count; ++i) {
    DeviceOperation op{};
    if (!FindDeviceOperation(lists[i].id, &op) || op.write == nullptr) {
      result = -87;
      break;
    }
    PropertyList list = lists[i];
    DqtpListValues values;
    DqtpCompletion done(1);
    DqtpOperationContext context{this, 0, 0, &done, op.name, &list, &values, false};
    op.write(reinterpret_cast<DeviceOperationContext*>(&context));
    if (!WaitForCompletion(done)) {
      const int32_t off = CalledOff();
      if (off == 0) SetReconnectFlag();
      Close();
      done.Wait(0);
      result = off ? off : -1460;
      break;
    }
    if (const int32_t off = CalledOff()) {
      result = off;
      break;
    }
    // A write the printer refused is reported, not answered as done.
    if (context.result != 0 && result == 0) result = context.result;
  }
  reply->CompleteSetPrinterData(result, DeviceHandle(), request.Text(), list_count, lists);
  if (opened && IsBound()) Close();
  return 0;
}

// --- job requests ----------------------------------------------------------------------

int32_t QNDqtpDevice::OpenWithJobs(bool* opened) {
  if (const int32_t r = OpenForRequest(opened)) return r;
  if (!*opened) return 0;
  if (const int32_t r = RefreshJobs()) {
    Close();
    *opened = false;
    return r;
  }
  return 0;
}

int32_t QNDqtpDevice::EnumJobs(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ListJobs(r); });
}

int32_t QNDqtpDevice::ListJobs(OwnedReply& reply) {
  const char* text = reply->Request()->Text();
  const uint32_t level = reply->Request()->Level();
  bool opened = false;
  if (const int32_t r = OpenWithJobs(&opened)) return r;
  if (!opened) {
    // Only the states are refreshed here; no job events.
    static const uint16_t kState[] = {27};
    dqtp::DqtpListObjectAttributesRequest request{0, printer_.list_size, 1, kDqtpJobClass, 1, kState};
    dqtp::DqtpObjectAttributeReply answer{};
    const uint16_t r =
        library_.functions.list_object_attributes(EndPoint(), &target_, &request, &answer);
    if (DqtpLinkLost(r)) SetReconnectFlag();  // the next poll binds again
    if (r == dqtp::kResultSuccess) {
      std::lock_guard<std::mutex> hold(job_lock_);
      for (uint16_t i = 0; answer.entries && i < answer.count; ++i)
        if (DqtpJobEntry* e = FindDqtpJob(jobs_, answer.entries[i].object))
          StoreDqtpJobAttribute(e, answer.entries[i].attribute, answer.entries[i].value);
    }
    FreeDqtpReply(library_, answer.block);
  }
  const size_t size = DqtpJobRecordSize(level);
  const std::string machine = MachineName();
  std::vector<uint8_t> records;
  uint32_t first = 0, count = 0;
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    records.resize(size * jobs_.size() + 1);
    for (const DqtpJobEntry& e : jobs_)
      BuildDqtpJobRecord(e, level, machine.c_str(), text, records.data() + size * count++);
    if (!jobs_.empty()) first = jobs_.front().id & 0xFFFF;
  }
  reply->CompleteEnumJobs(0, DeviceHandle(), text, first, count, level, records.data());
  if (opened && IsBound()) Close();
  return 0;
}

int32_t QNDqtpDevice::GetJob(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ReadJob(r); });
}

int32_t QNDqtpDevice::ReadJob(OwnedReply& reply) {
  const char* text = reply->Request()->Text();
  const uint32_t job = reply->Request()->Job();
  const uint32_t level = reply->Request()->Level();
  bool opened = false;
  if (const int32_t r = OpenWithJobs(&opened)) return r;
  std::vector<uint8_t> record(DqtpJobRecordSize(level) + 1);
  int32_t result = 0;
  bool found = false;
  const std::string machine = MachineName();
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    if (const DqtpJobEntry* e = FindDqtpJob(jobs_, job)) {
      BuildDqtpJobRecord(*e, level, machine.c_str(), text, record.data());
      found = true;
    }
  }
  if (!found) {
    DqtpJobEntry fetched;
    if (FetchJobEntry(job, level >= 1 && level <= 4, true, &fetched, &result))
      BuildDqtpJobRecord(fetched, level, machine.c_str(), text, record.data());
  }
  reply->CompleteGetJob(result, DeviceHandle(), text, job, level, record.data());
  if (opened && IsBound()) Close();
  return 0;
}

int32_t QNDqtpDevice::SetJob(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ChangeJob(r); });
}

int32_t QNDqtpDevice::ChangeJob(OwnedReply& reply) {
  constexpr uint32_t kCommandCancel = 3;
  const QNAgentRequest& request = *reply->Request();
  const uint32_t job = request.Job();
  const uint32_t level = request.Level();
  const uint32_t command = request.Command();
  bool opened = false;
  int32_t result = 0;
  if (level == 0 && command == kCommandCancel) {
    if (const int32_t r = OpenForRequest(&opened)) return r;
    uint32_t id = job;
    dqtp::DqtpWordReply answer{};
    const uint16_t r = library_.functions.cancel_job(EndPoint(), &target_, &id, &answer);
    switch (r) {
      case dqtp::kResultSuccess: result = 0; break;
      case 8: RemoveJob(job); result = 0; break;  // the printer no longer has the job
      case dqtp::kResultBadArgument: result = -87; break;
      case dqtp::kResultTimeout: result = -1460; break;
      // The end point was lost: the cancel did not reach the printer.
      case dqtp::kResultDisconnected: SetReconnectFlag(); result = -1460; break;
      case dqtp::kResultNoEndPoint: SetReconnectFlag(); result = -29; break;
      default: result = -29; break;
    }
  }
  std::vector<uint8_t> record(DqtpJobRecordSize(level) + 1, 0);
  if (level == 0) StoreLe32(record.data(), job);
  else if (const uint8_t* data = request.JobData())
    std::memcpy(record.data(), data, std::min<size_t>(request.JobDataLength(), record.size() - 1));
  reply->CompleteSetJob(result, DeviceHandle(), request.Text(), job, level, record.data(), command);
  if (opened && IsBound()) Close();
  return 0;
}

}  // namespace zp
