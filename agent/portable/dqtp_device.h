// QNDqtpDevice: the agent's device for a printer that speaks the control protocol, over UDP
// (or IPX) on the network or over IEEE 1284.4 on a local port. It keeps an end point of the
// control-protocol library bound while anybody subscribes, reads the printer's status and
// names, registers for its event reports, turns answers and events into status and job
// events, reconnects after the library reports the end point lost, carries out property
// reads and writes through its operation table (dqtp_operation_table.h), and mirrors the
// printer's own job list (job requests and job events).
//
// Threads: requests, polls and hooks are called on the agent window's thread. Everything
// that waits for the printer's answers is handed to the device's work queue
// (device_work_queue.h) and the call returns: a subscribe's link work (bind, event
// registration, the status and job reads), a poll's reads, the reclaim of a port, and the
// requests (property reads and writes, job list, job get and cancel), which the device
// takes (returns 0) and completes once from its work (held_reply.h); requests to one device
// keep their order behind its other work. So does the identity read (ReadIdentity), which
// a bound device that knows its printer's names answers at once instead. The last
// subscriber's close goes the same way (one close waits at a time); releasing a port for a
// print job marks the device released (until the port is reclaimed: no work binds it, and a
// bind in progress gives its end point up) and closes at once, since closing waits for no
// printer. The link-work lock is held across one queued item, so that one unit at a time
// binds, reads and closes; the library's callbacks never take it. The status, event and
// read callbacks run on the library's callback threads. The device lock (QNNetDevice)
// guards the status words, the link state, the released mark and the names; the job lock
// guards the job list. Neither is held while the library is called or subscribers are
// notified. The library's Unbind waits for running callbacks, so Close is never called with
// a lock held, and a callback never waits for the window thread. Waits for read callbacks
// are bounded (ReadWaitLimit); a wait that runs out unbinds the end point, which ends every
// callback still owed, before the request's memory is freed. The destructor unbinds first
// (a wait for the printer in progress ends at once), then stops the queue, which drops the
// work not started and waits for the item in progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "agent/portable/device.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/dqtp_conversions.h"
#include "agent/portable/dqtp_job_records.h"
#include "agent/portable/dqtp_library.h"
#include "agent/portable/held_reply.h"

namespace zp {

class QNDqtpDevice;

// Counts the reads of one request that have still to signal; the window thread waits for
// it to reach 0.
class DqtpCompletion {
 public:
  explicit DqtpCompletion(size_t pending) : pending_(pending) {}
  void Signal();
  // True when every read signalled within the real time given.
  bool Wait(uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t pending_;
};

// The context of one property read or write (one list of a request).
struct DqtpOperationContext {
  QNDqtpDevice* device;
  int32_t result;
  uint32_t retries;  // 1 for reads, 0 for writes
  DqtpCompletion* done;
  const char* name;  // the entry's name text
  PropertyList* list;
  DqtpListValues* values;
  bool finished;
  // Signals the completion; the context must not be touched afterwards.
  void Finish(int32_t r) {
    result = r;
    finished = true;
    done->Signal();
  }
};

inline constexpr uint32_t kDqtpPort = 47545;
inline constexpr uint32_t kDqtpControlObject = 101;
inline constexpr uint32_t kDqtpDeviceObject = 601;
inline constexpr uint16_t kDqtpStatusAttribute = 126;
inline constexpr char kDqtpEchoText[] = "This is the Message of Testing Echo!!";

// The polling interval of a level (the agent's polling level setting); levels above the
// table take its last row.
uint32_t DqtpPollInterval(uint32_t level);

class QNDqtpDevice : public QNNetDevice {
 public:
  // `work`: where the subscribe's and the poll's link work runs (the agent gives each device
  // a queue on the workers its control-protocol devices share; by default it runs at once
  // on the caller's thread).
  QNDqtpDevice(TickClock& clock, const DqtpLibrary& library, const DeviceAddressPair& address,
               const char* kind, std::unique_ptr<DeviceWorkQueue> work = MakeInlineWorkQueue(),
               std::unique_ptr<AgentLock> device_lock = MakeAgentLock(),
               std::unique_ptr<AgentLock> list_lock = MakeAgentLock());
  ~QNDqtpDevice() override;

  int32_t GetDeviceInfo(uint8_t* info) override;
  int32_t GetPrinterData(QNPendingReply* reply, const char* text, uint32_t list_count,
                         const PropertyList* lists) override;
  int32_t SetPrinterData(QNPendingReply* reply, const char* text, uint32_t list_count,
                         const PropertyList* lists) override;
  int32_t EnumJobs(QNPendingReply* reply, const char* text, uint32_t first, uint32_t count,
                   uint32_t level) override;
  int32_t GetJob(QNPendingReply* reply, const char* text, uint32_t job, uint32_t level) override;
  int32_t SetJob(QNPendingReply* reply, const char* text, uint32_t job, uint32_t level,
                 const uint8_t* data, uint32_t data_length, uint32_t command) override;
  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t result)> done) override;
  void Poll(uint32_t level) override;
  void ReleasePort(const DeviceAddressPair& port) override;
  void ReclaimPort(const DeviceAddressPair& port) override;
  int32_t Open() override;
  int32_t Close() override;
  size_t WorkWaiting() override { return work_->Waiting(); }
  virtual int32_t Reconnect();
  // Reconnects (window thread) and clears the reconnect flag; false when that failed.
  bool ReconnectForRetry();

  // Reads the property lists through the operation table into `values` (one per list, the
  // lists pointed at them). 0 or the first read's error.
  int32_t ReadProperties(uint32_t list_count, PropertyList* lists, DqtpListValues* values);
  // Re-reads the printer's whole job list and reports what changed.
  int32_t RefreshJobs();

  // The longest real time a request waits for its reads' callbacks (default 12000 ms:
  // twice the library's 3000 ms x 2 transmissions).
  void SetReadWaitLimit(uint32_t milliseconds) { read_wait_ms_ = milliseconds; }

  // State the operation table and the tests read.
  const DqtpLibrary& Library() const { return library_; }
  dqtp::DqtpEndPointHandle EndPoint();
  const dqtp::DqtpTarget* Target() const { return &target_; }
  const dqtp::DqtpAddress& DqtpPrinterAddress() const { return address_; }
  uint16_t ListSize() const { return list_size_; }
  bool IsBound();
  bool IsRegistered();
  bool ReconnectPending();
  // A print job holds the port (ReleasePort until ReclaimPort): nothing binds it.
  bool PortReleased();
  void SetReconnectFlag();
  // The printer answered: the last answer tick becomes now.
  void NoteAnswer();
  std::string ProductName();
  std::string MachineName();
  // The stored status words of the last status answer, applied as a status event; status
  // codes 10002, 10030 and 10031 report every job gone and empty the job list.
  void StoreAndApplyStatus(const DqtpStatusOctets& octets);
  void StoreErrorCount(uint32_t errors);
  std::vector<DqtpJobEntry> Jobs();

 protected:
  void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) override;

 private:
  // Opens the device for a request of a client without a subscription: *opened tells
  // whether this call opened it (the request closes it again). An error leaves it closed.
  int32_t OpenForRequest(bool* opened);
  // Queues one unit of link work, run under the link-work lock.
  void PostLinkWork(std::function<void()> work);
  // Queues a request the device has taken: body carries it out as link work and completes
  // the reply; failure answers it when body fails or never runs (held_reply.h).
  void PostRequest(QNPendingReply* reply, HeldReply::Failure failure, HeldReply::Body body);
  // The identity record: the address, the product name as model, the kind.
  void FillIdentity(DiscoveredDevice* out);
  // True with the record filled when the device is bound and knows its printer's names.
  bool IdentityKnown(DiscoveredDevice* out);
  // The identity read as link work does it (the link-work lock held).
  int32_t ReadIdentityLinked(DiscoveredDevice* out);
  // Queues the close of an unwatched device, unless one already waits.
  void PostClose();
  // The requests as their link work carries them out: 0 when the reply was completed,
  // else the error to complete it with.
  int32_t ReadPrinterData(QNPendingReply* reply, const char* text, uint32_t list_count,
                          const PropertyList* lists);
  int32_t WritePrinterData(QNPendingReply* reply, const char* text, uint32_t list_count,
                           const PropertyList* lists);
  int32_t ListJobs(QNPendingReply* reply, const char* text, uint32_t level);
  int32_t ReadJob(QNPendingReply* reply, const char* text, uint32_t job, uint32_t level);
  int32_t ChangeJob(QNPendingReply* reply, const char* text, uint32_t job, uint32_t level,
                    const uint8_t* data, uint32_t data_length, uint32_t command);
  // The link work of hook 0, of the poll and of the last subscriber's removal (queued).
  void ConnectForSubscriber();
  void PollLink(uint32_t level);
  void CloseWhenUnwatched();
  // Whether the printer has been silent for the poll interval of the level.
  bool PollDue(uint32_t level);
  // The same, and a device opened here reads the printer's job list first.
  int32_t OpenWithJobs(bool* opened);
  int32_t RegisterEvents();
  int32_t ReadStatus();
  int32_t ReadProductNames(bool force);
  void ApplyStatus();
  void ClearJobList();
  void ResetNames();
  // The job's record of the level from the printer; null with *error set.
  bool FetchJobEntry(uint32_t job, bool need_position, bool may_reconnect, DqtpJobEntry* out,
                     int32_t* error);
  void RemoveJob(uint32_t job);
  void OnJobStateEvent(uint32_t job, uint8_t state_byte, size_t entry_count);
  void OnEventReport(uint16_t result, const dqtp::DqtpEventReport* report);

  static void DQTP_STDCALL StatusCallback(uintptr_t user, uint16_t result, void* reply);
  static void DQTP_STDCALL EventCallback(uintptr_t user, uint16_t result, void* reply);
  static void DQTP_STDCALL IgnoreCallback(uintptr_t user, uint16_t result, void* reply);

  const DqtpLibrary& library_;
  std::unique_ptr<DeviceWorkQueue> work_;
  std::mutex link_work_;
  std::atomic<bool> poll_queued_{false};   // a poll waits in the queue: no second one
  std::atomic<bool> close_queued_{false};  // so does a close
  std::atomic<bool> stopping_{false};     // the destructor runs: Open binds no more
  std::mutex job_lock_;
  std::vector<DqtpJobEntry> jobs_;
  // Guarded by the device lock.
  uint32_t link_ = 0;  // bit 0 bound, bit 1 registered
  uint32_t last_answer_;
  dqtp::DqtpEndPointHandle end_point_ = nullptr;
  bool reconnect_ = false;
  bool port_released_ = false;
  uint32_t online_state_ = 0;
  uint32_t status_code_ = 0;
  uint32_t error_count_ = 0;
  char product_[64] = {};
  char machine_[32] = {};
  // Set at construction.
  dqtp::DqtpAddress address_{};
  dqtp::DqtpBindTiming timing_{3000, 2};
  dqtp::DqtpTarget target_{0, 0};
  uint16_t list_size_ = 512;
  char job_address_[32] = {};
  uint32_t read_wait_ms_ = 12000;
  // The registered entry's event ids; kept for the deregistration.
  uint16_t event_ids_[4] = {3, 2, 8, 11};
};

}  // namespace zp
