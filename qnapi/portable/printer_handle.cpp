/*
 * Implements printer and port handles as clients of a shared agent connection. Each request is
 * packed as property lists and sent through AgentConnections to the agent's service end-point on
 * the handle's server. Open or OpenPort derives the target, joins the connection and connects.
 * Connecting stores the object handle, start tick and information block, and later requests carry
 * the tick and object handle as their two ids. Synchronous calls wait on a shared waiter with a
 * bound, while asynchronous ones wrap the caller's completion. Agent events and notifications
 * arrive from the dispatcher thread and either update state or call the subscribed callback
 * outside the handle's lock.
 */
#include "qnapi/portable/printer_handle.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>

#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/request_codes.h"
#include "qnapi/portable/agent_access.h"
#include "qnapi/portable/reply_values.h"

namespace zp {

namespace {

// A four-byte number, carried inline in the pointer-sized value field.
PropertyValue Number(uint32_t n) { return {kAgentNumberType, 4, n}; }
PropertyValue Text(const char* text) {
  // The length counts the terminator, and the value holds the text's address rather than a copy of
  // its bytes.
  return {kValueText, static_cast<uint16_t>(std::strlen(text) + 1),
          reinterpret_cast<uintptr_t>(text)};
}
// A byte string of length 0: the pointer is kept, no bytes travel.
PropertyValue NoBytes(const void* data) {
  return {kValueBytes, 0, reinterpret_cast<uintptr_t>(data)};
}

// One synchronous call's meeting point; shared with the completion so that a waiter that
// gave up leaves nothing behind for it to touch.
struct SyncWaiter {
  // Guards done and status; the completion sets both and notifies while holding it.
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  int32_t status = 0;
};

// A completion status that NoteStatus turns into kHandleMustReconnect and on which Request retries
// once.
constexpr int32_t kEarlierRun = -1702;

// The agent's service end-point on computer.
PTAddress AgentAddress(const char* computer) {
  PTAddress address{};
  CopyTextCut(address.computer, sizeof(address.computer), computer);
  // Every handle's requests go to this one end-point id on its computer; the name is cut to fit
  // the address.
  address.id = kAgentServiceEndpoint;
  return address;
}

}  // namespace

PrinterHandle::PrinterHandle(AgentAccess& access) : access_(access) {}

// The handle leaves its connection here; when it is the last handle, the connection is destroyed
// and any calls it still has are completed.
PrinterHandle::~PrinterHandle() { access_.connections().ReleaseConnectionHandle(connection_, this); }

uint32_t PrinterHandle::ObjectHandle() {
  std::lock_guard<std::mutex> hold(lock_);
  return object_handle_;
}

int32_t PrinterHandle::State() {
  std::lock_guard<std::mutex> hold(lock_);
  return state_;
}

uint32_t PrinterHandle::StartTick() {
  std::lock_guard<std::mutex> hold(lock_);
  return start_tick_;
}

void PrinterHandle::SetDisconnected(int32_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  state_ = state;
}

void PrinterHandle::NoteStatus(int32_t status) {
  // Only kEarlierRun changes the state; every other status, success or error, leaves it as it is.
  if (status == kEarlierRun) SetDisconnected(kHandleMustReconnect);
}

int32_t PrinterHandle::SendAndWait(uint32_t code, uint32_t id1, uint32_t id2, uint32_t param,
                                   const char* text, uint32_t list_count,
                                   const PropertyList* lists, const ReplyCompletion& on_reply) {
  // The dispatcher thread is the one that delivers replies, so waiting on it could never end; it
  // fails at once with a time-out instead.
  if (access_.transport().OnDispatcherThread()) return -kErrorTimeout;
  auto waiter = std::make_shared<SyncWaiter>();
  ReplyCompletion completion = [waiter, on_reply](int32_t status, const UnpackedMessage* m) {
    // on_reply runs before done is set, so whatever it writes into the caller's frame is complete
    // by the time the wait ends.
    if (on_reply) on_reply(status, m);
    std::lock_guard<std::mutex> hold(waiter->lock);
    waiter->status = status;
    waiter->done = true;
    waiter->done_signal.notify_all();
  };
  uintptr_t call = 0;
  const int32_t sent = access_.connections().SendHandleRequest(
      connection_, this, server_, code, id1, id2, param, text, list_count, lists,
      std::move(completion), &call);
  // On a failed send the completion never runs, so there is nothing to wait for.
  if (sent < 0) return sent;
  std::unique_lock<std::mutex> hold(waiter->lock);
  const auto bound = std::chrono::milliseconds(access_.sync_wait_ms());
  // The predicate covers spurious wake-ups and a completion that ran before the wait began.
  if (!waiter->done_signal.wait_for(hold, bound, [&] { return waiter->done; })) {
    // Released so that a completion already under way can take the lock and finish.
    hold.unlock();
    // Taken back before its completion started: it never runs.
    if (access_.connections().ForgetPendingCall(call)) return -kErrorTimeout;
    // ForgetPendingCall found nothing: a reply or a purge has taken the call, and its completion
    // will set done, so this second wait has no bound.
    hold.lock();
    waiter->done_signal.wait(hold, [&] { return waiter->done; });  // it is running now
  }
  return waiter->status;
}

int32_t PrinterHandle::SendConnect(uint32_t code, const PropertyList& list,
                                   uint32_t block_index, uint8_t* block, size_t size) {
  uint32_t tick = 0;
  bool have_block = false;
  uint8_t received[kDeviceInfoSize] = {};
  // Bounds size by the local buffer, so the callback's copy cannot overrun it.
  if (size > sizeof(received)) return -kErrorInvalidParameter;
  int32_t status = SendAndWait(code, 0, 0, 0, nullptr, 1, &list,
                               [&](int32_t s, const UnpackedMessage* m) {
                                 // Runs on the dispatcher thread but writes only into this frame,
                                 // which SendAndWait keeps alive until done or until the call is
                                 // forgotten.
                                 if (s != 0) return;
                                 const uint8_t* bytes = ReplyBytes(m, block_index, size);
                                 if (!bytes) return;
                                 have_block = true;
                                 // The reply's first id becomes the start tick that later requests
                                 // send as id1.
                                 tick = m->header.id1;
                                 std::memcpy(received, bytes, size);
                               });
  // A connect reply without its information block is malformed.
  if (status == 0 && !have_block) status = -kErrorMalformedMessage;
  std::lock_guard<std::mutex> hold(lock_);
  if (status == 0) {
    start_tick_ = tick;
    std::memcpy(block, received, size);
    // The block's first four bytes, read little-endian, are the object handle that later requests
    // send as id2.
    object_handle_ = LoadLe32(block);
    state_ = kHandleConnected;
  } else {
    // Any failure, a time-out included, leaves the handle unconnected, so EnsureConnected connects
    // again on the next request.
    state_ = kHandleNotConnected;
  }
  return status;
}

int32_t PrinterHandle::Connect() {
  // Connects with the derived printer text and the user name; the information block is taken from
  // the reply's list value 1.
  PropertyValue values[2] = {Text(text_), Text(access_.user_name())};
  PropertyList list{0, 0, 2, values};
  const int32_t status = SendConnect(QNRQ_CONNECT_PRINTER, list, 1, info_, sizeof(info_));
  std::lock_guard<std::mutex> hold(lock_);
  // The word at byte offset 4 of the information block, read little-endian.
  info_word1_ = LoadLe32(info_ + 4);
  return status;
}

int32_t PrinterHandle::NoConnection() {
  // The library shut down while this handle opened: it is no handle of the library's.
  return access_.connections().Closed() ? -kErrorInvalidHandle : -kErrorOutOfMemory;
}

int32_t PrinterHandle::Open(uint32_t index, const OpenRequest& request) {
  // Set before the handle joins its connection, where the dispatcher thread reads the
  // server of every handle a notification may concern.
  const OpenTarget target = DeriveOpenTarget(request, access_.own_computer());
  if (target.result < 0) return target.result;
  server_ = AgentAddress(target.server);
  std::memcpy(text_, target.text, sizeof(text_));
  connection_ = access_.connections().GetConnection(index, this);
  if (!connection_) return NoConnection();
  // A failed connect leaves the state kHandleNotConnected, and EnsureConnected tries again on the
  // first request.
  Connect();
  return 0;
}

int32_t PrinterHandle::EnsureConnected() {
  // A connected handle skips the round trip; any other state, kHandleMustReconnect included,
  // connects again.
  if (State() == kHandleConnected) return 0;
  const int32_t status = Connect();
  // A positive connect status counts as success.
  return status < 0 ? status : 0;
}

int32_t PrinterHandle::ConnectedIds(uint32_t* tick, uint32_t* object) {
  const int32_t connected = EnsureConnected();
  if (connected < 0) return connected;
  // Both are copied under one lock, so the tick and the object handle come from the same connect.
  std::lock_guard<std::mutex> hold(lock_);
  *tick = start_tick_;
  *object = object_handle_;
  return 0;
}

int32_t PrinterHandle::Close() {
  bool unsubscribe;
  uint32_t flags;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only a connected handle that has a callback unsubscribes; the flags are copied so the off
    // request names the kinds it subscribed to.
    unsubscribe = state_ == kHandleConnected && callback_;
    flags = flags_;
  }
  // A null callback also clears callback_, so events that arrive after this find nothing to call.
  if (unsubscribe) SetNotificationCallBack(nullptr, flags, 0, nullptr, nullptr);
  // The request is written; its answer is not awaited.
  access_.connections().PurgeHandleCalls(this);
  return 0;
}

int32_t PrinterHandle::GetInfo(void* buffer) {
  if (!buffer) return -kErrorInvalidParameter;
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(buffer, info_, sizeof(info_));
  return 0;
}

int32_t PrinterHandle::SendAsync(uint32_t code, uint32_t param, const char* text,
                                 uint32_t list_count, const PropertyList* lists,
                                 ReplyCompletion completion) {
  uint32_t tick;
  uint32_t object;
  const int32_t connected = ConnectedIds(&tick, &object);
  if (connected < 0) return connected;
  // The pending call's reference on this handle keeps the captured pointer valid until the
  // completion has run.
  ReplyCompletion noted = [this, completion](int32_t status, const UnpackedMessage* m) {
    NoteStatus(status);
    if (completion) completion(status, m);
  };
  // id1 and id2 carry the start tick and the object handle from the last successful connect.
  return access_.connections().SendHandleRequest(connection_, this, server_, code, tick, object,
                                                 param, text, list_count, lists,
                                                 std::move(noted));
}

int32_t PrinterHandle::Request(uint32_t code, uint32_t param, const char* text,
                               uint32_t list_count, const PropertyList* lists,
                               const ReplyCompletion& on_reply) {
  int32_t status = 0;
  // At most two attempts: a kEarlierRun status marks the handle for reconnecting, and the second
  // pass connects again before resending.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t tick;
    uint32_t object;
    const int32_t connected = ConnectedIds(&tick, &object);
    if (connected < 0) return connected;
    status = SendAndWait(code, tick, object, param, text, list_count, lists,
                         [&](int32_t s, const UnpackedMessage* m) {
                           // The caller's handler never sees a kEarlierRun reply, so the retried
                           // attempt is the only one that fills in results.
                           if (s != kEarlierRun) on_reply(s, m);
                         });
    if (status != kEarlierRun) break;
    SetDisconnected(kHandleMustReconnect);
  }
  return status;
}

int32_t PrinterHandle::SendDataRequest(uint32_t code, const char* text, uint32_t list_count,
                                       const PropertyList* lists, QNDataCompletion completion,
                                       void* context) {
  return SendAsync(code, 0, text, list_count, lists,
                   [this, completion, context](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     // Without a message, after a purge or a reply that did not unpack, the count
                     // is 0 and the lists pointer is null.
                     completion(context, Value(), s, ReplyText(m), m ? m->lists.count() : 0,
                                m ? m->lists.lists.data() : nullptr);
                   });
}

int32_t PrinterHandle::ReadPrinterData(const char* text, uint32_t list_count,
                                      const PropertyList* lists, QNDataCompletion completion,
                                      void* context) {
  return SendDataRequest(QNRQ_GET_PRINTER_DATA, text, list_count, lists, completion, context);
}

int32_t PrinterHandle::WritePrinterData(const char* text, uint32_t list_count,
                                      const PropertyList* lists, QNDataCompletion completion,
                                      void* context) {
  return SendDataRequest(QNRQ_SET_PRINTER_DATA, text, list_count, lists, completion, context);
}

int32_t PrinterHandle::SetNotificationCallBack(const char* text, uint32_t flags,
                                               uint32_t timeout_ms,
                                               QNNotificationCallback callback,
                                               void* context) {
  uint32_t object;
  {
    std::lock_guard<std::mutex> hold(lock_);
    callback_ = callback;
    callback_context_ = context;
    flags_ = flags;
    object = object_handle_;
  }
  // Clearing the callback on a handle that never got an object handle has nothing to undo at the
  // agent.
  if (!callback && object == 0) return 0;
  // A zero time-out is replaced by kRemoteSubscriptionMs only when the handle's server is not this
  // computer.
  if (timeout_ms == 0 && !EqualNamesIgnoreCase(server_.computer, access_.own_computer()))
    timeout_ms = kRemoteSubscriptionMs;
  const int32_t connected = EnsureConnected();
  if (connected < 0) return connected;
  // Without job or status bits no request is sent, though the callback stored above still receives
  // agent events.
  if ((flags & (kNotifyJobs | kNotifyStatus)) == 0) return 0;
  // Agent events are always requested, whatever flags the caller gave.
  PropertyValue values[2] = {Number(flags | kNotifyAgentEvents), Number(timeout_ms)};
  PropertyList list{0, 0, 2, values};
  // Subscribing and unsubscribing differ only in the request code, and neither waits for its
  // reply.
  return SendAsync(callback ? QNRQ_NOTIFY_ON : QNRQ_NOTIFY_OFF, 0, text, 1, &list, nullptr);
}

int32_t PrinterHandle::ListJobs(const char* text, uint32_t first, uint32_t number,
                                uint32_t level, void* buffer, uint32_t size, uint32_t* needed,
                                uint32_t* returned) {
  PropertyValue values[3] = {Number(first), Number(number), Number(level)};
  PropertyList list{0, 0, 3, values};
  int32_t copied = 0;
  int32_t status = Request(QNRQ_ENUM_JOBS, 0, text, 1, &list,
                           [&](int32_t s, const UnpackedMessage* m) {
                             if (s != 0) return;
                             const JobRecords jobs = ReplyJobRecords(m, 1, 2, 3, level);
                             // The byte total must fit the 32-bit needed count; 5 GiB of records,
                             // for example, is reported as malformed.
                             if (!jobs.ok || jobs.bytes > 0xFFFFFFFFu) {
                               copied = -kErrorMalformedMessage;
                               return;
                             }
                             // needed and returned are set before the size check, so a buffer that
                             // is too small still learns how large to make it.
                             if (needed) *needed = static_cast<uint32_t>(jobs.bytes);
                             if (returned) *returned = jobs.count;
                             if (!buffer || size < jobs.bytes) {
                               copied = -kErrorBufferTooSmall;
                               return;
                             }
                             if (jobs.bytes) std::memcpy(buffer, jobs.data, jobs.bytes);
                           });
  // A send or reply error takes precedence over a copy error, which only a successful reply can
  // set.
  if (status == 0) status = copied;
  return status;
}

int32_t PrinterHandle::ListJobsAsync(const char* text, uint32_t first, uint32_t number,
                                 uint32_t level, QNEnumJobsCompletion completion,
                                 void* context) {
  PropertyValue values[3] = {Number(first), Number(number), Number(level)};
  PropertyList list{0, 0, 3, values};
  return SendAsync(QNRQ_ENUM_JOBS, 0, text, 1, &list,
                   [this, completion, context, level](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     const JobRecords jobs = ReplyJobRecords(m, 1, 2, 3, level);
                     // On error the two counts come from list values 1 and 2, and no records are
                     // passed.
                     if (s == 0 && !jobs.ok) s = -kErrorMalformedMessage;
                     if (s != 0)
                       completion(context, Value(), s, ReplyText(m),
                                  static_cast<uint32_t>(ReplyValue(m, 1)),
                                  static_cast<uint32_t>(ReplyValue(m, 2)), nullptr);
                     else
                       completion(context, Value(), s, ReplyText(m), jobs.count, jobs.level,
                                  jobs.data);
                   });
}

int32_t PrinterHandle::ControlJob(const char* text, uint32_t job, uint32_t level, const void* data,
                              uint32_t command) {
  PropertyValue values[4] = {Number(job), Number(level), NoBytes(data), Number(command)};
  PropertyList list{0, 0, 4, values};
  // Sends the same list as the asynchronous form; the reply's contents are ignored and only its
  // status is returned.
  return Request(QNRQ_SET_JOB, job, text, 1, &list, [](int32_t, const UnpackedMessage*) {});
}

int32_t PrinterHandle::ControlJobAsync(const char* text, uint32_t job, uint32_t level, const void* data,
                               uint32_t command, QNSetJobCompletion completion, void* context) {
  PropertyValue values[4] = {Number(job), Number(level), NoBytes(data), Number(command)};
  PropertyList list{0, 0, 4, values};
  return SendAsync(QNRQ_SET_JOB, job, text, 1, &list,
                   [this, completion, context](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     completion(context, Value(), s, ReplyText(m), ReplyValue(m, 0),
                                ReplyValue(m, 1), ReplyValue(m, 2), ReplyValue(m, 3));
                   });
}

int32_t PrinterHandle::ReadJob(const char* text, uint32_t job, uint32_t level, void* buffer,
                              uint32_t size, uint32_t* needed) {
  PropertyValue values[2] = {Number(job), Number(level)};
  PropertyList list{0, 0, 2, values};
  int32_t copied = 0;
  int32_t status = Request(QNRQ_GET_JOB, job, text, 1, &list,
                           [&](int32_t s, const UnpackedMessage* m) {
                             if (s != 0) return;
                             const JobRecords record = ReplyJobRecord(m, 1, 2, level);
                             if (!record.ok) {
                               copied = -kErrorMalformedMessage;
                               return;
                             }
                             const uint32_t bytes = static_cast<uint32_t>(record.bytes);
                             if (needed) *needed = bytes;
                             // As in ListJobs, needed is set before the buffer is checked.
                             if (!buffer || size < bytes) {
                               copied = -kErrorBufferTooSmall;
                               return;
                             }
                             if (bytes) std::memcpy(buffer, record.data, bytes);
                           });
  if (status == 0) status = copied;
  return status;
}

int32_t PrinterHandle::ReadJobAsync(const char* text, uint32_t job, uint32_t level,
                               QNGetJobCompletion completion, void* context) {
  PropertyValue values[2] = {Number(job), Number(level)};
  PropertyList list{0, 0, 2, values};
  return SendAsync(QNRQ_GET_JOB, job, text, 1, &list,
                   [this, completion, context, level](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     // The caller reads a whole record of the level it asked for: a reply
                     // of another level, or holding fewer bytes, is malformed and passes
                     // no record.
                     const JobRecords record = ReplyJobRecord(m, 1, 2, level);
                     if (s == 0 && !record.ok) s = -kErrorMalformedMessage;
                     // The record's address is passed as an integer, and only when the status is
                     // 0.
                     completion(context, Value(), s, ReplyText(m), ReplyValue(m, 0),
                                ReplyValue(m, 1),
                                s == 0 ? reinterpret_cast<uintptr_t>(record.data) : 0);
                   });
}

int32_t PrinterHandle::ControlPrinter(uint32_t level, uint32_t command,
                                  QNSetPrinterCompletion completion, void* context) {
  PropertyValue values[3] = {Number(level), NoBytes(nullptr), Number(command)};
  PropertyList list{0, 0, 3, values};
  return SendAsync(QNRQ_SET_PRINTER, 0, nullptr, 1, &list,
                   [this, completion, context](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     completion(context, Value(), s, ReplyValue(m, 0), ReplyValue(m, 1),
                                ReplyValue(m, 2));
                   });
}

int32_t PrinterHandle::ReadPrinter(uint32_t level, QNGetPrinterCompletion completion,
                                  void* context) {
  PropertyValue values[1] = {Number(level)};
  PropertyList list{0, 0, 1, values};
  return SendAsync(QNRQ_GET_PRINTER, 0, nullptr, 1, &list,
                   [this, completion, context](int32_t s, const UnpackedMessage* m) {
                     if (!completion) return;
                     // The second value is passed only on success; on error it is 0.
                     completion(context, Value(), s, ReplyValue(m, 0),
                                s == 0 ? ReplyValue(m, 1) : 0);
                   });
}

void PrinterHandle::OnAgentEvent(uint32_t kind, const UnpackedMessage& message) {
  QNNotificationCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An event that names another object handle is ignored, while id2 0 applies to every handle it
    // reaches.
    if (message.header.id2 != 0 && message.header.id2 != object_handle_) return;
    // Kind 4 refreshes the information block from list value 0. Any other kind clears the block
    // and the object handle; kind 1 then sets kHandleMustReconnect and every other kind sets
    // kHandleNotConnected.
    if (kind == 4) {
      if (const uint8_t* info = ReplyBytes(&message, 0, kPrinterInfoSize))
        std::memcpy(info_, info, sizeof(info_));
    } else {
      std::memset(info_, 0, sizeof(info_));
      object_handle_ = 0;
      info_word1_ = 0;
      state_ = kind == 1 ? kHandleMustReconnect : kHandleNotConnected;
    }
    // Agent events reach the callback only when the subscription's flags asked for them.
    callback = (flags_ & kNotifyAgentEvents) ? callback_ : nullptr;
    context = callback_context_;
  }
  // Called outside the lock, so the callback may call back into this handle.
  if (callback) callback(context, Value(), nullptr, kNotifyAgentEvents, 0, kind, 0, nullptr);
}

void PrinterHandle::OnEvent(uint32_t bits, const UnpackedMessage& message) {
  QNNotificationCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // bits must share at least one flag with the subscription: bits 2 pass with flags 3 but not
    // with flags 1.
    callback = (bits & flags_) ? callback_ : nullptr;
    context = callback_context_;
  }
  if (!callback) return;
  // The message's lists reach the callback through non-const accessors.
  UnpackedMessage& m = const_cast<UnpackedMessage&>(message);
  callback(context, Value(), ReplyText(&message), bits, message.header.param, message.header.result,
           m.list_count(), m.list_data());
}

int32_t PortHandle::OpenPort(const uint8_t* address_pair, const char* kind) {
  // Set before the handle joins its connection, as a printer's.
  server_ = AgentAddress(access_.own_computer());
  std::memcpy(address_pair_, address_pair, sizeof(address_pair_));
  // kind must fit together with its terminator; a null kind stands for the empty one.
  if (kind && std::strlen(kind) >= sizeof(kind_)) return -kErrorInvalidParameter;
  std::strcpy(kind_, kind ? kind : "");
  connection_ = access_.connections().GetConnection(0, this);
  if (!connection_) return NoConnection();
  // Unlike a printer's open, a port's open fails when its connect fails.
  return Connect();
}

int32_t PortHandle::Connect() {
  PropertyValue values[3] = {
      {kValueBytes, kDeviceAddressPairSize, reinterpret_cast<uintptr_t>(address_pair_)},
      Text(kind_), Text(access_.user_name())};
  PropertyList list{0, 0, 3, values};
  return SendConnect(QNRQ_CONNECT_PORT, list, 2, device_info_, sizeof(device_info_));
}

void PortHandle::ClosePort() {
  bool unsubscribe;
  uint32_t flags;
  uint32_t object;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Unlike Close, the state is not consulted here; object_handle_ decides below whether anything
    // is sent.
    unsubscribe = callback_ != nullptr;
    flags = flags_;
    object = object_handle_;
  }
  // A port that never got an object handle has nothing to close at the agent, so only the purge
  // runs.
  if (object != 0) {
    if (unsubscribe) SetNotificationCallBack(nullptr, flags, 0, nullptr, nullptr);
    PropertyValue values[1] = {Text(access_.user_name())};
    PropertyList list{0, 0, 1, values};
    // Goes through SendAsync, which first connects again if the handle is not connected.
    SendAsync(QNRQ_CLOSE_PORT, 0, nullptr, 1, &list, nullptr);
  }
  access_.connections().PurgeHandleCalls(this);
}

void PortHandle::GetPortInfo(void* buffer) {
  std::lock_guard<std::mutex> hold(lock_);
  // Copies the whole device block, so buffer must hold sizeof(device_info_) bytes.
  std::memcpy(buffer, device_info_, sizeof(device_info_));
}

}  // namespace zp
