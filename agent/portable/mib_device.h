// QNMibDevice: the agent's device for a network printer watched through SNMP (kind text
// "MIB"). It keeps a session with the printer through the MIB manager while it has
// subscribers, learns the printer's status from polls, traps and job notifications, and
// reports it through the device model's status and job operations. Property reads for
// clients (GetPrinterData) are in mib_property_reads.cpp.
//
// Threads: the subscriber hooks and Poll run on the agent window thread; a property read
// (GetPrinterData) and an identity read (ReadIdentity), which wait for the printer's
// answers, are carried out and answered once on the device's work queue
// (device_work_queue.h, queued_requests.h), one at a time and in order; the reply, trap and
// job callbacks run on the library's thread (its window's). The device's own words that
// these threads touch are kept under the device lock, the read in progress and the reads'
// caches under the read lock, the session's opening and closing under the session lock
// (none is held while the printer is waited for); no lock is held while the subscribers
// are called. The session is counted: the subscribers together hold one count, and each
// read holds one until it ends (Open and Close in pairs), so the last subscriber's leaving
// never closes it under a read that waits for its reply. Every wait for a reply is
// bounded, and the device's end cuts it short; a reply that arrives after its wait has
// given up is recognised and dropped. Closing the session makes the library drop the
// session's outstanding requests without callbacks, so the device stops its work and
// closes the session before it goes (after End, on its work's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/portable/device.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/mib_manager.h"
#include "agent/portable/reply_event.h"
#include "agent/portable/queued_requests.h"

namespace zp {

// Private MIB objects of the device's status.
inline constexpr MibObjectHandle kMibModelName = 0x10000000;
inline constexpr MibObjectHandle kMibStatusCode = 0x1000018A;
inline constexpr MibObjectHandle kMibErrorCode = 0x1000018B;
inline constexpr MibObjectHandle kMibOnlineState = 0x1000017E;
inline constexpr MibObjectHandle kMibJobLine = 0x100002AA;

// The community-table index the device uses for every request.
inline constexpr uint16_t kMibDeviceCommunity = 2;
// A status code at or above this means offline.
inline constexpr uint32_t kMibOfflineStatus = 20000;
// Library results the device tells apart.
inline constexpr int32_t kMibResultTimedOut = static_cast<int32_t>(0x800400FFu);
inline constexpr int32_t kMibResultNoSuchName = static_cast<int32_t>(0x80040002u);
inline constexpr int32_t kMibResultBadValue = static_cast<int32_t>(0x80040003u);
inline constexpr int32_t kMibResultGeneralError = static_cast<int32_t>(0x80040005u);

// The longest wait for one reply outside a property read: twice what the library takes to
// give up on a request (3000 ms, one retry).
inline constexpr uint32_t kMibReplyWaitMs = 12000;
// The whole of one property request.
inline constexpr uint32_t kMibRequestBudgetMs = 10000;
inline constexpr int32_t kMibReadTimedOut = -1121;
inline constexpr int32_t kMibReadNoSession = -14;
inline constexpr int32_t kMibReadTooManyAttempts = -170;

// Poll interval for a polling level (levels above 5 count as 5) when the device holds a
// status; 60000 ms when it holds none.
uint32_t MibPollInterval(uint32_t level, bool status_known);
// The job id at the start of a job line: blanks and tabs skipped, then up to 8 hexadecimal
// digits. false when the line has no digit there.
bool ParseMibJobId(const char* text, size_t length, uint32_t* id);
// A value's number (INTEGER, Counter, Gauge, TimeTicks); false for others and for null.
bool MibValueNumber(const MibValue* value, uint32_t* number);
// A value's bytes as text (up to the first NUL); empty for null.
std::string MibValueText(const MibValue* value);

// One value of a property list, as a read builds it.
struct MibReadValue {
  uint16_t type;  // 1 or 2: number, 3: text
  uint32_t number;
  std::string text;
};

class QNMibDevice : public QNNetDevice {
 public:
  // manager may be null (no SNMP library): Open answers -1, reads -14. Open takes a count
  // of the session (0), or answers -14 when the library opens none; each 0 is paired with
  // a Close. `work`: where the property and identity reads run (the agent gives each device
  // a queue on workers the SNMP devices share; by default they run at once on the caller's
  // thread).
  // `end_pool`: where its End runs.
  QNMibDevice(TickClock& clock, QNMibManager* manager, const DeviceAddressPair& address,
              const char* kind, std::unique_ptr<ReplyEvent> event = nullptr,
              std::unique_ptr<DeviceWorkQueue> work = MakeInlineWorkQueue(),
              DeviceWorkPool& end_pool = DeviceEndPool());
  ~QNMibDevice() override;

  int32_t GetDeviceInfo(uint8_t* info) override;
  int32_t GetPrinterData(OwnedReply& reply) override;
  int32_t GetDeviceIdentity(DiscoveredDevice* out) override;
  // Queued on the device's work behind its property reads, so that the two never wait for
  // their replies at once (they share the reply event).
  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t result)> done) override;
  // Also has the end pool try again to start a worker for ends waiting without one.
  void Poll(uint32_t level) override;
  int32_t Open() override;
  int32_t Close() override;
  size_t WorkWaiting() override { return work_->Waiting(); }
  // Ends the read waiting for the printer and hands the rest of the device's end to the end
  // pool, where its work is stopped and the device deleted after the item in
  // progress; the window never waits, nor answers the requests the device drops.
  void End(std::function<void()> ended) override;
  QueuedRequestFigures RequestFigures() const override { return requests_.Figures(); }

  // Asks the printer for its status: 0, or -1 without a session or manager, or the
  // library's refusal.
  int32_t RequestStatus();
  void StatusUpdate(uint32_t status, uint32_t error, uint32_t state);

  // For the tests.
  bool SessionOpen() const { return session_.load() != 0; }
  uint32_t FailureCount();
  std::string CachedModelName();

  // The property reads of one property list: the result (0 or a negative error) and the
  // values. Runs one read on the caller's thread (the device's work) and waits for it, at
  // most `wait_ms`.
  int32_t ReadProperty(uint32_t id, const char* name, uint32_t row, uint32_t wait_ms,
                       std::vector<MibReadValue>* values);

 protected:
  void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) override;

 private:
  struct Read;
  // The context of one read request: the device and the read it belongs to.
  struct CallTag {
    QNMibDevice* device;
    uint32_t serial;
  };
  enum class Step;

  static void OnStatusReply(const DeviceAddressPair* from, uint32_t session, int32_t result,
                            uint16_t community, uint16_t count, MibVarEntry* entries,
                            uintptr_t context);
  static void OnTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                     MibObjectHandle enterprise, int32_t generic, int32_t specific,
                     uint32_t time_stamp, uint16_t count, MibRowEntry* rows, uintptr_t context);
  static void OnJob(const DeviceAddressPair* from, uint16_t count, uint32_t not_end,
                    MibVarEntry* entries, uintptr_t context);
  static void OnReadResponse(const DeviceAddressPair* from, uint32_t session, int32_t result,
                             uint16_t community, uint16_t count, MibVarEntry* entries,
                             uintptr_t context);
  // A read's reply: finds the read it belongs to (none when its wait gave up), lets
  // `handle` decide under the read lock, then carries the decision out.
  template <typename Handle>
  static void OnReply(uintptr_t context, Handle handle);
  static void OnReadRows(const DeviceAddressPair* from, uint32_t session, int32_t result,
                         uint16_t community, uint16_t count, MibRowEntry* rows,
                         uintptr_t context);

  void StatusReply(int32_t result, uint16_t count, const MibVarEntry* entries);
  // A property read as the device's work carries it out, read from the reply: 0 when the
  // reply was completed, else the error to complete it with.
  int32_t ReadPrinterData(OwnedReply& reply);
  void ResetCaches();
  void MarkStale();
  bool TakeStale();

  // Property reads (mib_property_reads.cpp).
  struct Continuation;
  Continuation BeginRead(Read& read);
  Continuation OnVariableReply(Read& read, int32_t result, uint16_t count,
                               const MibVarEntry* entries);
  Continuation OnStatusReadReply(Read& read, int32_t result, uint16_t count,
                                 const MibVarEntry* entries);
  Continuation OnWalkReply(Read& read, int32_t result, uint16_t count, const MibRowEntry* rows);
  Continuation OnMemoryRows(Read& read, uint16_t count, const MibRowEntry* rows);
  Continuation OnTonerRows(Read& read, uint16_t count, const MibRowEntry* rows);
  Continuation OnOptionRows(Read& read, uint16_t count, const MibRowEntry* rows);
  // Starts the request a continuation names, or ends the read; outside the read lock.
  void Continue(uint32_t serial, const Continuation& next);
  void Finish(uint32_t serial, int32_t result);
  uintptr_t NewTag(uint32_t serial);
  bool TakeTag(uintptr_t context, uint32_t* serial);
  void DropTags();

  QNMibManager* manager_;
  std::unique_ptr<ReplyEvent> event_;
  DeviceAddressPair snmp_address_;
  std::unique_ptr<DeviceWorkQueue> work_;
  DeviceWorkPool& end_pool_;
  QueuedRequests requests_;
  std::mutex session_lock_;
  std::atomic<uint32_t> session_{0};
  std::atomic<bool> going_{false};  // the device goes (End or the destructor): no more waits
  uint32_t open_count_ = 0;  // under the session lock
  // The hooks' (window thread), read by the destructor after them: the subscribers hold a
  // count of the session, and the receivers registered for them.
  bool subscribers_hold_session_ = false;
  bool trap_receiver_ = false;
  bool job_receiver_ = false;

  // Under the device lock.
  bool stale_ = false;
  uint32_t last_status_tick_;
  uint32_t failures_ = 0;
  std::string model_name_;
  bool model_known_ = false;
  bool status_pending_ = false;

  // The read in progress and the caches of the reads; under read_lock_.
  std::mutex read_lock_;
  Read* active_read_ = nullptr;
  uint32_t read_serial_ = 0;
  std::vector<std::unique_ptr<CallTag>> tags_;
  struct Colorant {
    std::string name;
    std::string level;
  };
  uint32_t memory_mask_ = 0;
  uint32_t memory_total_ = 0;
  std::vector<Colorant> colorants_;
  int32_t duplex_answer_ = -1;
  int32_t output_answer_ = -1;
  bool input_names_known_ = false;
  std::vector<std::string> input_names_;
};

}  // namespace zp
