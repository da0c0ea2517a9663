/*
 * Keeps one list of trap receivers and one of job receivers over a copied library entry-point
 * table, and forwards every other call to that table once Start has stored it. Registration edits
 * a list under lock_, then switches the library's single trap or job callback on or off after
 * lock_ is released. OnTrap and OnJob, the static callbacks given to the library with this as
 * context, copy the matching receivers under lock_ and call them while holding delivery_.
 * Unregistration then waits on delivery_, so a removed receiver is not called after the call
 * returns.
 */
#include "agent/portable/mib_manager.h"

#include <algorithm>
#include <cstring>

namespace zp {

// At most two records are written, so out needs room for two. Bits 3 (TCP and SPX) give UDP in
// out[0], IPX in out[1] and a count of 2, while the NetBIOS bit alone gives 0.
uint16_t BuildMibProtocols(uint32_t rpc_protocols, MibProtoState* out) {
  uint16_t count = 0;
  if (rpc_protocols & kRpcProtocolTcp) out[count++] = MibProtoState{kProtoUdp, 0, 0};
  if (rpc_protocols & kRpcProtocolSpx) out[count++] = MibProtoState{kProtoIpx, 0, 0};
  return count;
}

bool SameMibSender(const DeviceAddressPair& address, const DeviceAddressPair* from) {
  // A null from matches no address-bound receiver. Only bytes 4 to 7 of the first address are
  // compared, so senders that differ elsewhere (the tests use another port) still match.
  return from != nullptr && std::memcmp(address.address + 4, from->address + 4, 4) == 0;
}

namespace {

template <typename R>
R MakeReceiver(const DeviceAddressPair* address, decltype(R::callback) callback,
               uintptr_t context) {
  // Value-initialised, so an any-sender receiver keeps an empty address, and two such receivers
  // compare equal in SameJobReceiver's byte comparison.
  R r{};
  r.any_sender = address == nullptr;
  if (address) r.address = *address;
  r.callback = callback;
  r.context = context;
  return r;
}

// Trap receivers are the same by any-sender flag, callback and context; job receivers by
// every field, the address included.
template <typename R>
bool SameTrapReceiver(const R& a, const R& b) {
  // With the address left out, registering the same callback and context for a second device keeps
  // only the first entry and its address. Unregistering with any address removes that entry.
  return a.any_sender == b.any_sender && a.callback == b.callback && a.context == b.context;
}
template <typename R>
bool SameJobReceiver(const R& a, const R& b) {
  return SameTrapReceiver(a, b) && a.address.kind == b.address.kind &&
         std::memcmp(a.address.address, b.address.address, sizeof(a.address.address)) == 0 &&
         std::memcmp(a.address.second, b.address.second, sizeof(a.address.second)) == 0;
}

template <typename R>
bool Matches(const R& r, const DeviceAddressPair* from) {
  // An any-sender receiver matches even a null from; otherwise only the sender bytes decide.
  return r.any_sender || SameMibSender(r.address, from);
}

}  // namespace

QNMibManager::QNMibManager(std::function<uint32_t()> read_trap_setting)
    : read_trap_setting_(std::move(read_trap_setting)) {
  // A missing reader leaves traps on; only a reader that answers exactly 0 turns them off.
  traps_off_ = read_trap_setting_ && read_trap_setting_() == 0;
}

// Shutdown returns at once when no library is loaded, so destroying a manager that failed calls no
// entry point.
QNMibManager::~QNMibManager() { Shutdown(); }

int32_t QNMibManager::Start(const RyMibEntryPoints& table, uint16_t count,
                            MibProtoState* records) {
  // table_ is replaced only after a successful initialise, so a failure leaves loaded_ and error_
  // as they were.
  const int32_t r = table.RyMibInitialize(count, records);
  if (r < 0) return r;
  table_ = table;
  loaded_ = true;
  error_ = 0;
  // The time-out call's result is not checked; Start reports 0 whatever it answers.
  const MibTimeout timeout{kAgentMibTimeoutMs, kAgentMibRetries};
  table_.RyMibSetTimeout(&timeout);
  return 0;
}

void QNMibManager::Fail(int32_t error) {
  loaded_ = false;
  // A zero or positive error becomes -1, so every answer without a library stays negative;
  // Fail(kMibNoTransport) is stored as given.
  error_ = error < 0 ? error : -1;
}

void QNMibManager::Shutdown() {
  if (!loaded_) return;
  // loaded_ is cleared before RyMibTerminate, so later calls answer error_ instead of reaching the
  // ending library. The listener flags are then cleared without calling the unregister entry
  // points.
  loaded_ = false;
  error_ = -1;
  table_.RyMibTerminate();
  std::lock_guard<std::mutex> hold(lock_);
  trap_listener_ = job_listener_ = false;
}

void QNMibManager::StartTrapListener() {
  bool start;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The decision is taken under lock_, but the library is called only after lock_ is released,
    // because a delivery on the library's thread takes lock_.
    start = !traps_off_ && !trap_listener_ && !traps_.empty();
  }
  if (!start) return;
  if (table_.RyMibRegisterTrap(&QNMibManager::OnTrap, reinterpret_cast<uintptr_t>(this)) == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    // The flag is set only on a 0 answer, so a failed start is tried again at the next Tick.
    trap_listener_ = true;
  }
}

void QNMibManager::StopTrapListener() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!trap_listener_) return;
    // The flag is cleared before the library call, so two concurrent stops cannot both unregister.
    trap_listener_ = false;
  }
  table_.RyMibUnregisterTrap();
}

void QNMibManager::StartJobListener() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The job listener has no setting to follow; it starts whenever job receivers exist and it is
    // not already open.
    if (job_listener_ || jobs_.empty()) return;
  }
  if (table_.RyMibOpenJobNotify(&QNMibManager::OnJob, reinterpret_cast<uintptr_t>(this)) == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    job_listener_ = true;
  }
}

int32_t QNMibManager::RegisterTrapReceiver(const DeviceAddressPair* address,
                                           MibTrapCallback callback, uintptr_t context) {
  // Checked first, so without a library nothing is recorded and no listener starts.
  if (!loaded_) return error_;
  const TrapReceiver r = MakeReceiver<TrapReceiver>(address, callback, context);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Duplicates are not stored, so registering twice and then unregistering once leaves no
    // receiver.
    if (std::none_of(traps_.begin(), traps_.end(),
                     [&](const TrapReceiver& t) { return SameTrapReceiver(t, r); }))
      traps_.push_back(r);
  }
  // Also called for a duplicate; StartTrapListener does nothing while the listener runs or traps
  // are off.
  StartTrapListener();
  return 0;
}

int32_t QNMibManager::UnregisterTrapReceiver(const DeviceAddressPair* address,
                                             MibTrapCallback callback, uintptr_t context) {
  if (!loaded_) return error_;
  const TrapReceiver r = MakeReceiver<TrapReceiver>(address, callback, context);
  bool stop;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(traps_.begin(), traps_.end(),
                           [&](const TrapReceiver& t) { return SameTrapReceiver(t, r); });
    // Removing a receiver that was never registered still returns 0, and still stops the listener
    // if the list is empty.
    if (it != traps_.end()) traps_.erase(it);
    stop = traps_.empty();
  }
  // The wait comes before the stop and outside lock_. Once it returns, any delivery that copied
  // the removed receiver has finished calling it.
  WaitForDelivery();
  if (stop) StopTrapListener();
  return 0;
}

int32_t QNMibManager::OpenJobReceiver(const DeviceAddressPair* address,
                                      MibJobNotifyCallback callback, uintptr_t context) {
  if (!loaded_) return error_;
  const JobReceiver r = MakeReceiver<JobReceiver>(address, callback, context);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::none_of(jobs_.begin(), jobs_.end(),
                     [&](const JobReceiver& j) { return SameJobReceiver(j, r); }))
      jobs_.push_back(r);
  }
  StartJobListener();
  return 0;
}

int32_t QNMibManager::CloseJobReceiver(const DeviceAddressPair* address,
                                       MibJobNotifyCallback callback, uintptr_t context) {
  if (!loaded_) return error_;
  const JobReceiver r = MakeReceiver<JobReceiver>(address, callback, context);
  bool stop;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(jobs_.begin(), jobs_.end(),
                           [&](const JobReceiver& j) { return SameJobReceiver(j, r); });
    if (it != jobs_.end()) jobs_.erase(it);
    // The flag is tested and cleared in the same critical section as the emptiness check, so only
    // one closing call issues RyMibCloseJobNotify.
    stop = jobs_.empty() && job_listener_;
    if (stop) job_listener_ = false;
  }
  WaitForDelivery();
  if (stop) table_.RyMibCloseJobNotify();
  return 0;
}

void QNMibManager::Tick() {
  // The setting is read outside lock_. traps_off_ is updated even without a library, so a later
  // Start sees the current value.
  const bool off = read_trap_setting_ && read_trap_setting_() == 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    traps_off_ = off;
  }
  if (!loaded_) return;
  // The trap listener follows the setting both ways. The job listener is only started here,
  // because it closes only with its last receiver.
  if (off)
    StopTrapListener();
  else
    StartTrapListener();
  StartJobListener();
}

bool QNMibManager::TrapListenerOn() {
  std::lock_guard<std::mutex> hold(lock_);
  return trap_listener_;
}

bool QNMibManager::JobListenerOn() {
  std::lock_guard<std::mutex> hold(lock_);
  return job_listener_;
}

void QNMibManager::WaitForDelivery() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // On the delivering thread delivery_ is already held, and locking it again would block
    // forever, so a callback that unregisters skips the wait.
    if (delivering_thread_ == std::this_thread::get_id()) return;
  }
  // Locking delivery_ and releasing it at once blocks until any delivery that holds it returns.
  std::lock_guard<std::mutex> wait(delivery_);
}

void QNMibManager::OnTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                          MibObjectHandle enterprise, int32_t generic, int32_t specific,
                          uint32_t time_stamp, uint16_t count, MibRowEntry* rows,
                          uintptr_t context) {
  auto* self = reinterpret_cast<QNMibManager*>(context);
  // context is the this pointer given at registration. Holding delivery_ for the whole delivery
  // serialises trap and job deliveries with each other and with waiting unregistrations.
  std::lock_guard<std::mutex> delivering(self->delivery_);
  std::vector<TrapReceiver> snapshot;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    self->delivering_thread_ = std::this_thread::get_id();
    // The matching receivers are copied so the callbacks run without lock_. A receiver removed
    // after the copy is still called once, which is the case WaitForDelivery covers.
    for (const TrapReceiver& r : self->traps_)
      if (Matches(r, from)) snapshot.push_back(r);
  }
  for (const TrapReceiver& r : snapshot)
    r.callback(from, status, community, enterprise, generic, specific, time_stamp, count, rows,
               r.context);
  std::lock_guard<std::mutex> hold(self->lock_);
  // Reset to an empty id so that a later WaitForDelivery on this thread waits normally.
  self->delivering_thread_ = std::thread::id();
}

void QNMibManager::OnJob(const DeviceAddressPair* from, uint16_t count, uint32_t not_end,
                         MibVarEntry* entries, uintptr_t context) {
  auto* self = reinterpret_cast<QNMibManager*>(context);
  // Follows the same scheme as OnTrap, over the job list.
  std::lock_guard<std::mutex> delivering(self->delivery_);
  std::vector<JobReceiver> snapshot;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    self->delivering_thread_ = std::this_thread::get_id();
    for (const JobReceiver& r : self->jobs_)
      if (Matches(r, from)) snapshot.push_back(r);
  }
  for (const JobReceiver& r : snapshot) r.callback(from, count, not_end, entries, r.context);
  std::lock_guard<std::mutex> hold(self->lock_);
  self->delivering_thread_ = std::thread::id();
}

// --- forwarders ---------------------------------------------------------------------------

int32_t QNMibManager::Open(uint32_t mode, uint32_t max_outstanding,
                           const DeviceAddressPair* address, uint32_t* session) {
  // loaded_ is read without lock_. Each forwarder passes its arguments unchanged and returns the
  // entry point's own result.
  return loaded_ ? table_.RyMibOpen(mode, max_outstanding, address, session) : error_;
}
int32_t QNMibManager::Close(uint32_t session) {
  return loaded_ ? table_.RyMibClose(session) : error_;
}
int32_t QNMibManager::Get(uint32_t session, uint16_t community, uint16_t count,
                          const MibObjectHandle* handles, MibResponseCallback callback,
                          uintptr_t context) {
  return loaded_ ? table_.RyMibGet(session, community, count, handles, callback, context) : error_;
}
int32_t QNMibManager::Set(uint32_t session, uint16_t community, uint16_t count,
                          const MibVarEntry* entries, MibResponseCallback callback,
                          uintptr_t context) {
  return loaded_ ? table_.RyMibSet(session, community, count, entries, callback, context) : error_;
}
int32_t QNMibManager::GetByOid(uint32_t session, uint16_t community, uint16_t count,
                               const MibRowEntry* rows, MibRowCallback callback,
                               uintptr_t context) {
  return loaded_ ? table_.RyMibGetByOid(session, community, count, rows, callback, context)
                 : error_;
}
int32_t QNMibManager::Walk(uint32_t session, uint16_t community, MibObjectHandle column,
                           MibRowCallback callback, uintptr_t context) {
  return loaded_ ? table_.RyMibWalk(session, community, column, callback, context) : error_;
}
int32_t QNMibManager::SetByOid(uint32_t session, uint16_t community, uint16_t count,
                               const MibRowEntry* rows, MibRowCallback callback,
                               uintptr_t context) {
  return loaded_ ? table_.RyMibSetByOid(session, community, count, rows, callback, context)
                 : error_;
}
int32_t QNMibManager::AddCommunity(const char* name, uint16_t* index) {
  return loaded_ ? table_.RyMibAddCommunity(name, index) : error_;
}
int32_t QNMibManager::SetTimeout(const MibTimeout* timeout) {
  // Replaces the time-out that Start set with the caller's own.
  return loaded_ ? table_.RyMibSetTimeout(timeout) : error_;
}

}  // namespace zp
