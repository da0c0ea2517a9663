/*
 * Runs one process-wide dispatcher thread that owns a TransportCore, and implements the socket C
 * API on top of it. The dispatcher is created and started under g_dispatcher_lock by the first
 * PT_OpenSocket or SetTransportWriteFilter; the other socket calls only look it up and do nothing
 * or fail when it is absent. Its thread repeatedly calls the core's Scan and DeliverEvents, then
 * waits on the end-point wake for a busy or idle interval until running_ is cleared. Each opened
 * socket gets its own channel, mailslot or shared memory. PT_ShutdownTransport detaches and stops
 * the dispatcher.
 */
#include "transport/win32/transport_sockets.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "transport/win32/end_point_wake.h"
#include "transport/win32/mailslot_channel.h"
#include "base/win32/os_info.h"
#include "base/win32/thread_stack.h"
#include "transport/win32/shared_memory_channel.h"

namespace zp {
namespace {

uint32_t TickCount(void*) { return GetTickCount(); }

// How long a stop waits for the dispatcher thread (SetTransportStopWait).
std::atomic<uint32_t> g_stop_wait_ms{kTransportStopWaitMs};

// One per process, created by the first PT_OpenSocket. It is never destroyed at exit:
// PT_ShutdownTransport stops it where its owner decides.
class Dispatcher {
 public:
  Dispatcher() : core_(&TickCount, nullptr, OwnComputerName()) {}

  bool Start() {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (started == nullptr) return false;
    started_ = started;
    // running_ is set before the thread exists because Run's loop tests it first; set later, the
    // thread could see false and exit at once.
    running_ = true;
    thread_ = CreateThread(nullptr, 16 * 1024, &Dispatcher::Run, this, 0, &thread_id_);
    if (thread_ == nullptr) {
      running_ = false;
    } else {
      // Start returns only after Run has signalled, which also keeps the event handle open until
      // SetEvent has used it.
      WaitForSingleObject(started, INFINITE);
    }
    CloseHandle(started);
    started_ = nullptr;
    return running_;
  }

  // True when the thread has ended (on the dispatcher thread itself it ends after this pass).
  bool Stop() {
    // Clearing running_ first makes the loop end after its current pass; on the dispatcher thread
    // itself waiting would never finish, so false is returned and the handle kept.
    running_ = false;
    if (thread_ == nullptr) return true;
    if (GetCurrentThreadId() == thread_id_) return false;
    // On timeout the handle is kept and false returned, so the caller must not delete the
    // dispatcher.
    if (WaitForSingleObject(thread_, g_stop_wait_ms.load()) != WAIT_OBJECT_0) return false;
    CloseHandle(thread_);
    thread_ = nullptr;
    return true;
  }

  bool running() const { return running_; }
  DWORD thread_id() const { return thread_id_; }
  TransportCore& core() { return core_; }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* d = static_cast<Dispatcher*>(self);
    // The dispatcher lives as long as the process and mostly waits: what the system made
    // resident of its stack and it has not used goes back.
    ReleaseUnusedStack();
    SetEvent(d->started_);
    while (d->running_) {
      const uint32_t pending = d->core_.Scan();
      d->core_.DeliverEvents();
      // A local writer's wake event ends the wait at once; the poll interval is the ceiling.
      WaitForEndPointWake(pending ? d->core_.BusyInterval() : d->core_.IdleInterval());
    }
    return 0;
  }

  TransportCore core_;
  HANDLE thread_ = nullptr;
  HANDLE started_ = nullptr;
  DWORD thread_id_ = 0;
  std::atomic<bool> running_{false};
};

std::mutex g_dispatcher_lock;
Dispatcher* g_dispatcher = nullptr;

Dispatcher* GetDispatcher(bool create) {
  std::lock_guard<std::mutex> guard(g_dispatcher_lock);
  if (g_dispatcher == nullptr && create) {
    g_dispatcher = new (std::nothrow) Dispatcher;
    // A dispatcher that fails to start is deleted and the global left null, so a later call with
    // create tries again.
    if (g_dispatcher && !g_dispatcher->Start()) {
      delete g_dispatcher;
      g_dispatcher = nullptr;
    }
  }
  return g_dispatcher;
}

TransportCore* Core(PTSocket* socket) {
  // Never creates the dispatcher; a null socket, or none running, gives no core.
  Dispatcher* d = socket ? GetDispatcher(false) : nullptr;
  return d ? &d->core() : nullptr;
}

std::unique_ptr<PTChannel> MakeChannel() {
  char forced[16] = {};
  // "mailslot" or "shared" force a channel; an unset or any other value falls back to
  // IsMailslotUsable.
  GetEnvironmentVariableA("ZP_TRANSPORT_CHANNEL", forced, sizeof(forced));
  bool mailslot;
  if (std::strcmp(forced, "mailslot") == 0)
    mailslot = true;
  else if (std::strcmp(forced, "shared") == 0)
    mailslot = false;
  else
    mailslot = IsMailslotUsable();
  // A failed nothrow allocation gives an empty pointer, which PT_OpenSocket reports as out of
  // memory.
  if (mailslot) return std::unique_ptr<PTChannel>(new (std::nothrow) MailslotChannel);
  return std::unique_ptr<PTChannel>(new (std::nothrow) SharedMemoryChannel);
}

}  // namespace

void SetTransportWriteFilter(TransportCore::WriteFilter filter, void* context) {
  if (Dispatcher* d = GetDispatcher(true)) d->core().SetWriteFilter(filter, context);
}

void SetTransportStopWait(uint32_t ms) {
  // Only shortening is allowed: any ms above kTransportStopWaitMs is capped to it.
  g_stop_wait_ms = ms < kTransportStopWaitMs ? ms : kTransportStopWaitMs;
}

}  // namespace zp

using namespace zp;

extern "C" {

int32_t PT_GetSocketFunctions(uint32_t version, uint32_t size, PTSocketFunctions* table) {
  if (table == nullptr) return -kErrorInvalidParameter;
  // Version and size are written before the checks, so a caller with a newer version or smaller
  // table still learns what this side expects.
  table->version = kSocketFunctionsVersion;
  table->size = sizeof(PTSocketFunctions);
  if (version > kSocketFunctionsVersion) return -kErrorWrongTableVersion;
  if (size < sizeof(PTSocketFunctions)) return -kErrorBufferTooSmall;
  table->OpenSocket = &PT_OpenSocket;
  table->CloseSocket = &PT_CloseSocket;
  table->SendRequest = &PT_SendRequest;
  table->SendReply = &PT_SendReply;
  table->SendNotify = &PT_SendNotify;
  table->SetServiceCallback = &PT_SetServiceCallback;
  table->SetNotifyCallback = &PT_SetNotifyCallback;
  table->SetResponseTimeout = &PT_SetResponseTimeout;
  return 0;
}

int32_t PT_OpenSocket(const PTAddress* own, const PTSocketTiming* timing, PTSocket** socket) {
  if (socket) *socket = nullptr;
  Dispatcher* d = GetDispatcher(true);
  // Also rejects a dispatcher whose thread has stopped running.
  if (d == nullptr || !d->running()) return -kErrorInvalidParameter;
  std::unique_ptr<PTChannel> channel = MakeChannel();
  if (!channel) return -kErrorOutOfMemory;
  return d->core().OpenSocket(std::move(channel), own, timing, socket);
}

int32_t PT_CloseSocket(PTSocket* socket) {
  TransportCore* core = Core(socket);
  // Without a core there is nothing to close, so 0 is returned.
  return core ? core->CloseSocket(socket) : 0;
}

uint32_t PT_SendRequest(PTSocket* socket, const PTAddress* destination, const void* data,
                        uint32_t length, PTReplyCallback callback, void* context) {
  TransportCore* core = Core(socket);
  int32_t error = -kErrorInvalidParameter;
  uint32_t sequence = 0;
  if (core && destination)
    sequence = core->SendRequest(socket, *destination, data, length, callback, context, &error);
  // Errors are negative internally; last error gets the positive code, and sequence stays 0 on
  // failure.
  SetLastError(static_cast<DWORD>(-error));
  return sequence;
}

int32_t PT_SendReply(PTSocket* socket, const PTAddress* destination, uint32_t sequence,
                     int32_t status, uint32_t extra, const void* data, uint32_t length) {
  TransportCore* core = Core(socket);
  if (core == nullptr || destination == nullptr) return -kErrorInvalidParameter;
  return core->SendReply(socket, *destination, sequence, status, extra, data, length);
}

int32_t PT_SendNotify(PTSocket* socket, const PTAddress* destination, const void* data,
                      uint32_t length) {
  TransportCore* core = Core(socket);
  if (core == nullptr || destination == nullptr) return -kErrorInvalidParameter;
  return core->SendNotify(socket, *destination, data, length);
}

void PT_SetServiceCallback(PTSocket* socket, PTServiceCallback callback, void* context) {
  if (TransportCore* core = Core(socket)) core->SetServiceCallback(socket, callback, context);
}

void PT_SetNotifyCallback(PTSocket* socket, PTNotifyCallback callback, void* context) {
  if (TransportCore* core = Core(socket)) core->SetNotifyCallback(socket, callback, context);
}

void PT_SetResponseTimeout(PTSocket* socket, uint32_t timeout_ms, uint32_t resend_limit) {
  if (TransportCore* core = Core(socket)) core->SetResponseTimeout(socket, timeout_ms, resend_limit);
}

int PT_IsAddressAlive(PTSocket* socket, const PTAddress* address) {
  TransportCore* core = Core(socket);
  return core && address ? core->IsAddressAlive(socket, *address) : 0;
}

int PT_IsDispatcherThread() {
  Dispatcher* d = GetDispatcher(false);
  return d && d->thread_id() == GetCurrentThreadId() ? 1 : 0;
}

int PT_ShutdownTransport() {
  Dispatcher* d = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_dispatcher_lock);
    d = g_dispatcher;
    // The global is cleared only off the dispatcher thread; called from it, the dispatcher stays
    // registered and Stop returns false.
    if (d && GetCurrentThreadId() != d->thread_id()) g_dispatcher = nullptr;
  }
  if (d == nullptr) return 1;
  // A thread that did not end (a callback that has not returned) keeps its dispatcher.
  if (!d->Stop()) return 0;
  delete d;
  return 1;
}

}  // extern "C"
