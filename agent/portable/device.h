// The device model: QNDevice, the root of every object the agent keeps for a printer
// (spooler printer queues and devices), and QNNetDevice, the branch of the devices reached
// by address. A device is an event sink (a printer queue subscribes to it) and carries its
// own subscriber list.
//
// QNNetDevice keeps the status and job bookkeeping every device kind shares. Its device
// lock guards the stored status words, the job map and the model name (and what a device
// kind keeps under it), and is never held while subscribers are notified.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "agent/portable/agent_lock.h"
#include "contracts/portable/device_address.h"
#include "contracts/portable/job_status.h"
#include "contracts/portable/status_codes.h"
#include "agent/portable/event_sink.h"
#include "agent/portable/forwarded_requests.h"
#include "agent/portable/owned_reply.h"
#include "agent/portable/queued_requests.h"
#include "agent/portable/subscriber_list.h"
#include "agent/portable/tick_clock.h"

namespace zp {

struct DiscoveredDevice;
struct DeviceOperationContext;  // defined by the device kinds

// Device classes in the information block.
inline constexpr uint32_t kDeviceClassMib = 2;
inline constexpr uint32_t kDeviceClassDirect = 3;  // control-protocol and job-language

// Job-state bits, as the agent names them (contracts/portable/job_status.h holds them).
inline constexpr uint32_t kJobDeleting = job_status::kDeleting;
inline constexpr uint32_t kJobPrinting = job_status::kPrinting;
inline constexpr uint32_t kJobPrinted = job_status::kPrinted;
inline constexpr uint32_t kJobDeleted = job_status::kDeleted;
inline constexpr uint32_t kJobLeftSpooler = job_status::kLeftSpooler;
inline constexpr uint32_t kJobArrivedAtPrinter = job_status::kArrivedAtPrinter;
inline constexpr uint32_t kJobReadyOnPrinter = job_status::kReadyOnPrinter;
inline constexpr uint32_t kJobPrintedOnPrinter = job_status::kPrintedOnPrinter;
inline constexpr uint32_t kJobPrintingOnPrinter = job_status::kPrintingOnPrinter;
inline constexpr uint32_t kJobPrinterError = job_status::kPrinterError;
inline constexpr uint32_t kJobFailed = job_status::kFailed;

// A status unchanged for longer than this is sent again at the next poll.
inline constexpr uint32_t kStatusResendMs = 60000;

using DeviceOperationFunction = void (*)(DeviceOperationContext* context);

struct DeviceOperationEntry {
  uint32_t id;
  const char* name;
  uint32_t flag;
};

// A row of an operation table; a row whose count is 0 ends the table.
struct DeviceOperationRow {
  const DeviceOperationEntry* entries;
  uint32_t count;
  DeviceOperationFunction read;
  DeviceOperationFunction write;
};

struct DeviceOperation {
  const char* name;
  DeviceOperationFunction read;
  DeviceOperationFunction write;
  uint32_t flag;
};

class QNDevice : public QNEventSink, public QNSubscriberList {
 public:
  explicit QNDevice(TickClock& clock, std::unique_ptr<AgentLock> list_lock = MakeAgentLock())
      : QNSubscriberList(clock, std::move(list_lock)) {}

  uint32_t DeviceHandle() const { return handle_; }
  void SetDeviceHandle(uint32_t handle) { handle_ = handle; }
  uint32_t OwnerHandle() const override { return handle_; }

  // As a sink: relays the event to the device's own subscribers.
  using QNSubscriberList::Notify;
  int Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
             uint32_t result, uint32_t list_count, const PropertyList* lists) override;
  // Devices and queues are never deleted by a list.
  void Release(int reason) override {}
  // The same handle; sinks of other kinds are never the same.
  bool IsSame(const QNEventSink& other) const override;
  bool IsLess(const QNEventSink& other) const override;
  bool IsAlive() override { return true; }
  SinkKind Kind() const override { return SinkKind::kObject; }

  // Answered by printer queues; -1 here.
  virtual int32_t GetInfoByName(const char* name, uint8_t* info) { return -1; }
  // Fills the 240-byte information block; -1 here.
  virtual int32_t GetDeviceInfo(uint8_t* info) { return -1; }

  // Requests, each read from the request the reply holds (agent_request.h). 0: the device
  // completed the reply, or took it from its owner and completes or drops it later, once;
  // nonzero: the reply was not taken and stays with the caller, who answers it with that
  // status. The defaults complete it with -1 and the device's handle.
  virtual int32_t GetPrinter(OwnedReply& reply);
  virtual int32_t SetPrinter(OwnedReply& reply);
  virtual int32_t GetPrinterData(OwnedReply& reply);
  virtual int32_t SetPrinterData(OwnedReply& reply);
  virtual int32_t EnumJobs(OwnedReply& reply);
  virtual int32_t GetJob(OwnedReply& reply);
  virtual int32_t SetJob(OwnedReply& reply);
  // The one of them the request's code names (forwarded_requests.h), with the same result;
  // kAgentUnknownCode, the reply not taken, for a code that is not forwarded. A printer
  // queue relays the printer data and job requests to its port's device.
  virtual int32_t CarryOut(OwnedReply& reply);

 private:
  // A request this kind of object does not carry out: answered -1 at once.
  int32_t Unsupported(OwnedReply& reply);

  uint32_t handle_ = 0;
};

class QNNetDevice : public QNDevice {
 public:
  // kind may be null (empty kind text).
  QNNetDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
              std::unique_ptr<AgentLock> device_lock = MakeAgentLock(),
              std::unique_ptr<AgentLock> list_lock = MakeAgentLock());

  virtual int32_t GetDeviceIdentity(DiscoveredDevice* out) { return -1; }
  // The identity read as the window thread asks for it (discovery, a job's model check):
  // fills *record as GetDeviceIdentity does and calls done once with its result, at once or
  // later from the device's work on another thread. The record lives as long as done is
  // owed. Here the read runs at once; device kinds whose read waits for the printer queue
  // it on their work.
  virtual void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                            std::function<void(int32_t result)> done) {
    done(GetDeviceIdentity(record.get()));
  }
  // The base poll: forgets the status without subscribers; else resends it when asked to
  // (and a status is known) or when the last one is more than 60000 ms old.
  virtual void Poll(uint32_t level);
  virtual void ReleasePort(const DeviceAddressPair& port) {}
  // ReleasePort as the model check asks for it: done is called once when the port is free,
  // at once or later from the device's work. Here ReleasePort runs at once.
  virtual void ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) {
    ReleasePort(port);
    done();
  }
  virtual void ReclaimPort(const DeviceAddressPair& port) {}
  virtual void SetStatus(uint32_t error, uint32_t status, uint32_t flags, bool force);
  virtual void SetJobStatus(uint32_t job, uint32_t state, uint32_t number,
                            const uint8_t* information);
  virtual void UpdateJobStatus(uint32_t job, uint32_t state) { SetJobStatus(job, state, 0, nullptr); }
  virtual int32_t Open() { return 0; }
  virtual int32_t Close() { return 0; }
  // Items of the device's work queue that have not started (none for a kind without one).
  virtual size_t WorkWaiting() { return 0; }
  // Ends the device once nobody holds it (the registry's last reference went, or the agent
  // stops), in place of deleting it: the device is deleted and then `ended` called, at once
  // or, for device kinds whose work may be waiting for a printer, on the end pool
  // (DeviceEndPool) or from that work once the item in progress has given up, so that the
  // caller never waits for a printer nor talks to one. Called on the agent window's thread;
  // nothing may touch the device after the call.
  virtual void End(std::function<void()> ended) {
    delete this;
    if (ended) ended();
  }
  // What became of the requests the device took for its work (QueuedRequests); none here,
  // where requests are answered at once. Read on any thread while the device lives.
  virtual QueuedRequestFigures RequestFigures() const { return {}; }

  void RequestStatusResend();
  uint32_t MergeJobState(uint32_t job, uint32_t state);
  int SetOperationTable(const DeviceOperationRow* table);
  bool FindDeviceOperation(uint32_t id, DeviceOperation* out) const;

  // The reference count is the registry's; it is used on the agent window's thread.
  uint32_t References() const { return references_; }
  uint32_t AddReference() { return ++references_; }
  uint32_t DropReference() { return references_ ? --references_ : 0; }

  const DeviceAddressPair& Address() const { return address_; }
  const char* KindText() const { return kind_; }
  // The model name the device learnt; set by the device's work, read on any thread (under
  // the device lock).
  std::string ModelName();
  void SetModelName(const char* model);

  struct StatusWords {
    uint32_t status;
    uint32_t error;
    uint32_t flags;
  };
  StatusWords StoredStatus();
  size_t JobCount();

  // The device lock, for a device kind's own state beside the status words and job map.
  // Never held while notifying or calling a library.
  void LockDevice() { device_lock_->Lock(); }
  void UnlockDevice() { device_lock_->Unlock(); }

 private:
  std::unique_ptr<AgentLock> device_lock_;
  uint32_t references_ = 0;
  std::map<uint32_t, uint32_t> jobs_;
  DeviceAddressPair address_;
  char kind_[64] = {};
  char model_[64] = {};
  const DeviceOperationRow* operations_ = nullptr;
  uint32_t status_ = 0;
  uint32_t error_ = 0;
  uint32_t flags_ = 0;
  uint32_t last_job_ = 0;
  uint32_t last_job_state_ = 0;
  uint32_t last_status_tick_;
  uint32_t resend_ = 0;
};

}  // namespace zp

namespace zp {

// Writes a device's 240-byte information block: handle at 0, class at 4, kind text at 8
// (NUL-terminated, cut to 199 bytes); the rest zero.
void FillDeviceInfo(uint8_t* info, uint32_t handle, uint32_t device_class, const char* kind);

}  // namespace zp
