// QNDqtpDevice: the agent's device for a printer that speaks the control protocol, over UDP
// (or IPX) on the network or over IEEE 1284.4 on a local port. It keeps an end point of the
// control-protocol library bound while anybody subscribes, reads the printer's status and
// names, registers for its event reports, turns answers and events into status and job
// events, reconnects after the library reports the end point lost, carries out property
// reads and writes through its operation table (dqtp_operation_table.h), and mirrors the
// printer's own job list (job requests and job events).
//
// Where each part lives: the binding, the status and the events, the subscribers' and the
// polls' work and the device's end here (dqtp_device.cpp); the requests
// (dqtp_device_requests.cpp); the job mirror (dqtp_device_jobs.cpp); the identity and the
// port given up for a print job (dqtp_device_port.cpp). Parts of their own: the library's
// address of the printer (dqtp_printer_address.h); the registration the printer may hold
// (dqtp_event_registration.h); who holds the printer's end point (dqtp_end_point_owners.h),
// and the device's work while an older device of the printer still holds it
// (dqtp_address_wait.h).
//
// Threads: the agent window's thread calls the device and never waits for the printer:
// whatever waits for it is link work on the device's work queue (device_work_queue.h), one
// unit at a time; what calls the work off (the device's end, a port given up for a print
// job) runs on the end pool; the library calls back on its own threads. Each member below
// says where it runs and what it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "agent/portable/device.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/dqtp_address_wait.h"
#include "agent/portable/dqtp_conversions.h"
#include "agent/portable/dqtp_event_registration.h"
#include "agent/portable/dqtp_job_records.h"
#include "agent/portable/dqtp_library.h"
#include "agent/portable/dqtp_operation_table.h"
#include "agent/portable/dqtp_printer_address.h"
#include "agent/portable/queued_requests.h"

namespace zp {

// The polling interval of a level (the agent's polling level setting); levels above the
// table take its last row.
uint32_t DqtpPollInterval(uint32_t level);

// The "DQTP" kind's wait for a print job's local port (DeviceFactory's PortFreeWait), over
// the owners of the library's end points: free is called once every control link that
// holds an IEEE 1284.4 address on the port now has let it go (devices that have ended, and
// left the registry, among them), on the thread that let the last one go, or at once when
// none holds one. At once too for a port the job does not take from the control protocol
// (its kind not 262 or 273, as ReleasePortThen).
PortFreeWait DqtpPortFreeWait(std::shared_ptr<DqtpEndPointOwners> owners);

class QNDqtpDevice : public QNNetDevice, public DqtpOperationDevice {
 public:
  // `work`: where the device's link work runs, one unit at a time (the agent gives each
  // device a queue on the workers its control-protocol devices share; by default it runs at
  // once on the caller's thread). `end_pool`: where its End runs.
  QNDqtpDevice(TickClock& clock, const DqtpLibrary& library, const DeviceAddressPair& address,
               const char* kind, std::unique_ptr<DeviceWorkQueue> work = MakeInlineWorkQueue(),
               DeviceWorkPool& end_pool = DeviceEndPool(),
               std::unique_ptr<AgentLock> device_lock = MakeAgentLock(),
               std::unique_ptr<AgentLock> list_lock = MakeAgentLock());
  // A device deleted directly (not through End) calls its work off as End does, then stops
  // the queue on the caller's thread: the work not started is dropped (its requests
  // answered), and the item in progress, which gives up at its next step, is waited for.
  ~QNDqtpDevice() override;

  int32_t GetDeviceInfo(uint8_t* info) override;
  // The requests (dqtp_device_requests.cpp): taken on the window thread (0) and carried out
  // as link work in their turn, behind the device's other work, then answered once
  // (queued_requests.h); kAgentDeviceBusy when the device holds as many waiting as it takes.
  int32_t GetPrinterData(OwnedReply& reply) override;
  int32_t SetPrinterData(OwnedReply& reply) override;
  int32_t EnumJobs(OwnedReply& reply) override;
  int32_t GetJob(OwnedReply& reply) override;
  int32_t SetJob(OwnedReply& reply) override;
  // On the window thread: answered at once when the device is bound and knows its
  // printer's names, else read as link work and answered from there.
  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t result)> done) override;
  // On the window thread: queues the poll's link work when the printer has been silent for
  // the level's interval (one poll waits at a time); an unwatched bound device queues its
  // close instead. The end pool tries again to start a worker for ends waiting without one,
  // and work kept too long for the printer's address runs (DqtpAddressWait::RunOverdue).
  void Poll(uint32_t level) override;
  // On the window thread, for the print job about to start, whether anybody watches the
  // device or not (an unwatched one may still be bound, its close waiting behind work that
  // waits for the printer, or bind for a request): marks the port released at once (no work
  // binds it until ReclaimPort; a bind in progress gives its end point up; the work in
  // progress leaves at its next step) and hands the close to the end pool, which calls the
  // work off (the unbind ends the printer's waits); done is called once nobody holds the
  // printer's address any more (DqtpEndPointOwners: a bind in flight lets it go when it
  // returns, the device's unbind or an older device's when it has returned), on the thread
  // that let it go: the port is free from then on. The window waits neither for the library
  // nor for the device's work. One close waits at a time; a release asked for meanwhile is
  // answered with it, and a close that finds the port reclaimed leaves the device as it is.
  void ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) override;
  // As ReleasePortThen, without a word when the port is free.
  void ReleasePort(const DeviceAddressPair& port) override { ReleasePortThen(port, nullptr); }
  // On the window thread: the mark goes, and answers still owed to a release are given (the
  // job is over); a watched device's bind is queued as link work (one waits at a time).
  void ReclaimPort(const DeviceAddressPair& port) override;
  // Link work (or a test's thread): binds, waiting for the library's bind, and reads the
  // printer's names; a device released or going meanwhile gives the end point up. -6 without
  // the library; a device going, kAgentNotAvailable (CalledOff's code).
  int32_t Open() override;
  // Any thread but the window's, holding neither the device lock nor the job lock (the
  // callbacks take them): the close lock is held across the withdrawal of the registration
  // (which waits for a registration on its way and for the printer's answer to the
  // withdrawal, or the library's time-out) and the unbind, which waits for the callbacks
  // still running on the end point and ends those owed.
  int32_t Close() override;
  size_t WorkWaiting() override { return work_->Waiting(); }
  // On the window thread, which never waits and never unbinds: marks the device going and
  // hands the rest to the end pool, in two steps: the registration's withdrawal sent (a
  // registration on its way waited for first); once its completion has come, the work called
  // off (the end point unbound, which ends the printer's waits; the library's unbind returns
  // once the callbacks it owes have ended), the work not started dropped, and the device
  // deleted after the item in progress (on its thread) or at once; then `ended`. No worker
  // is held while the printer answers the withdrawal. A wait for the printer's address stops
  // at once, on the window. Without a worker for it the end waits for the end pool's next
  // start.
  void End(std::function<void()> ended) override;
  // Any thread: what became of the requests the device took.
  QueuedRequestFigures RequestFigures() const override { return requests_.Figures(); }
  // Any thread: nonzero when the device's work is to stop where it is: kAgentNotAvailable
  // once the device goes, -kErrorBusy while a print job holds its port. Every printer wait
  // and every step of a subscribe, a poll or a request checks it.
  int32_t CalledOff() override;
  // Link work: closes and binds again, and registers for events.
  virtual int32_t Reconnect();
  // Link work: reconnects and clears the reconnect flag; false when that failed.
  bool ReconnectForRetry() override;

  // Link work: reads the property lists through the operation table into `values` (one per
  // list, the lists pointed at them), waiting for the reads' callbacks at most the read
  // wait limit; a wait that runs out or is called off unbinds the end point, which ends
  // every callback still owed, before the contexts go. 0 or the first read's error.
  int32_t ReadProperties(uint32_t list_count, PropertyList* lists, DqtpListValues* values);
  // Link work: re-reads the printer's whole job list (a synchronous library call) and
  // reports what changed.
  int32_t RefreshJobs() override;

  // The longest real time a request waits for its reads' callbacks (default 12000 ms:
  // twice the library's 3000 ms x 2 transmissions).
  void SetReadWaitLimit(uint32_t milliseconds) { read_wait_ms_ = milliseconds; }

  // State the operation table and the tests read; any thread (the words under the device
  // lock).
  const DqtpLibrary& Library() const override { return library_; }
  dqtp::DqtpEndPointHandle EndPoint() override;
  const dqtp::DqtpTarget* Target() const override { return &target_; }
  uint16_t ListSize() const override { return printer_.list_size; }
  bool IsBound();
  bool IsRegistered();
  bool ReconnectPending();
  // A print job holds the port (ReleasePort until ReclaimPort): nothing binds it.
  bool PortReleased();
  void SetReconnectFlag() override;
  // The printer answered: the last answer tick becomes now.
  void NoteAnswer() override;
  std::string ProductName();
  std::string MachineName();
  // The stored status words of the last status answer, applied as a status event; status
  // codes 10002, 10030 and 10031 report every job gone and empty the job list. Called from
  // the library's callbacks (status, events, property reads) with no lock held.
  void StoreAndApplyStatus(const DqtpStatusOctets& octets) override;
  void StoreErrorCount(uint32_t errors) override;
  std::vector<DqtpJobEntry> Jobs();

 protected:
  // The hooks, on the window thread without the list's lock: a subscriber added queues the
  // subscribe's link work (bind, event registration, the status and job reads) unless one
  // waits already, the last one's leaving queues the close (one close waits at a time).
  void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) override;

 private:
  // A name not read, or read empty ("?").
  static bool NameUnknown(const char* name);
  // Opens the device for a request of a client without a subscription: *opened tells
  // whether this call opened it (the request closes it again). An error leaves it closed.
  int32_t OpenForRequest(bool* opened);
  // Queues one unit of link work, run on the device's work under the link-work lock.
  void PostLinkWork(std::function<void()> work);
  // The identity record: the address, the product name as model, the kind.
  void FillIdentity(DiscoveredDevice* out);
  // True with the record filled when the device is bound and knows its printer's names.
  bool IdentityKnown(DiscoveredDevice* out);
  // The identity read as link work does it (the link-work lock held).
  int32_t ReadIdentityLinked(DiscoveredDevice* out);
  // Queues the close of an unwatched device, unless one already waits.
  void PostClose();
  // The requests as their link work carries them out, each read from the reply: 0 when the
  // reply was completed, else the error to complete it with.
  int32_t ReadPrinterData(OwnedReply& reply);
  int32_t WritePrinterData(OwnedReply& reply);
  int32_t ListJobs(OwnedReply& reply);
  int32_t ReadJob(OwnedReply& reply);
  int32_t ChangeJob(OwnedReply& reply);
  // Closes (the withdrawal, then the unbind) and ends the completion wait in progress: what
  // a release's close and the device's end do on the end pool (the destructor on its own)
  // before the work notices.
  void CallOffWork();
  // Link work: waits (read_wait_ms_) for a request's callbacks: false when the wait ran out
  // or the work was called off; then the caller unbinds before it lets the contexts go.
  bool WaitForCompletion(DqtpCompletion& done);
  // The link work of hook 0, of the poll and of the last subscriber's removal (the link-work
  // lock held).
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
  // The job's record of the level from the printer; false with *error set. A callback
  // thread passes may_reconnect false: it cannot unbind (the library's unbind waits for it).
  bool FetchJobEntry(uint32_t job, bool need_position, bool may_reconnect, DqtpJobEntry* out,
                     int32_t* error);
  void RemoveJob(uint32_t job);
  // The printer's event reports, on the library's callback thread.
  void OnJobStateEvent(uint32_t job, uint8_t state_byte, size_t entry_count);
  void OnEventReport(uint16_t result, const dqtp::DqtpEventReport* report);

  // The library's callbacks, on its callback threads; they never take the link-work lock or
  // the close lock, which are held across library calls that wait for them.
  static void DQTP_STDCALL StatusCallback(uintptr_t user, uint16_t result, void* reply);
  static void DQTP_STDCALL EventCallback(uintptr_t user, uint16_t result, void* reply);

  const DqtpLibrary& library_;
  std::unique_ptr<DeviceWorkQueue> work_;
  DeviceWorkPool& end_pool_;
  QueuedRequests requests_;
  // Held across one queued item of link work, so that one unit at a time binds, reads and
  // closes; the library's callbacks never take it.
  std::mutex link_work_;
  // The device's own upkeep: at most one item of each kind waits in the queue.
  std::atomic<bool> poll_queued_{false};     // a poll waits in the queue: no second one
  std::atomic<bool> close_queued_{false};    // so does a close
  std::atomic<bool> connect_queued_{false};  // a subscriber's connect
  std::atomic<bool> reclaim_queued_{false};  // the bind after a print job
  std::atomic<bool> stopping_{false};     // the device goes: Open binds no more
  // Held across the whole of a close, so that a second close returns only once the first
  // one's unbind has ended every callback (the library's callbacks never take it).
  std::mutex close_lock_;
  // Guards the job list against the callback threads; never held while the library is
  // called or subscribers are notified.
  std::mutex job_lock_;
  std::vector<DqtpJobEntry> jobs_;
  // Guarded by the device lock (QNNetDevice's), which is never held while the library is
  // called or subscribers are notified.
  uint32_t last_answer_;
  dqtp::DqtpEndPointHandle end_point_ = nullptr;
  bool reconnect_ = false;
  bool port_released_ = false;
  DqtpCompletion* waiting_ = nullptr;  // the completion the device's work waits for
  uint32_t online_state_ = 0;
  uint32_t status_code_ = 0;
  uint32_t error_count_ = 0;
  char product_[64] = {};
  char machine_[32] = {};
  // Set at construction.
  const DqtpPrinterAddress printer_;
  const dqtp::DqtpBindTiming timing_{3000, 2};
  const dqtp::DqtpTarget target_{0, 0};
  uint32_t read_wait_ms_ = 12000;
  // What the printer may hold of the device's registration for its event reports.
  DqtpEventRegistration registration_;
  // The link work while an older device of the printer still holds its address.
  DqtpAddressWait address_wait_;
  // The closes of the port for print jobs, on the end pool, which may come after the device
  // has gone (the device is then null, its end point unbound).
  struct PortRelease {
    PortRelease(std::shared_ptr<DqtpEndPointOwners> o, const dqtp::DqtpAddress& a)
        : owners(std::move(o)), address(a) {}
    std::mutex answers_lock;  // the window takes only this one
    std::vector<std::function<void()>> answers;
    bool queued = false;
    std::mutex device_lock;  // held across a close
    QNDqtpDevice* device = nullptr;
    // The answers of each close, given once (CountDown): when nobody holds the printer's
    // address any more, or when the port is reclaimed first (the job is over).
    std::vector<std::weak_ptr<const std::function<void()>>> owed;  // under answers_lock
    // Who holds the printer's address.
    const std::shared_ptr<DqtpEndPointOwners> owners;
    const dqtp::DqtpAddress address;
  };
  const std::shared_ptr<PortRelease> release_;
};

}  // namespace zp
