// AlertWaiters: the agent's pulled alert stream. Each local client that waits for SNMP
// trap alerts is a waiter, named by the id it gives (its process id), with a queue of its
// own: a trap reaches every waiter's queue as a copy carrying that waiter's context, so no
// waiter ever sees another's context or takes another's alert.
//
// A waiter's first Wait opens its stream: `open` registers a trap receiver for the waiter's
// registration number, and the MIB library's thread then hands each trap to Deliver with
// that number. The stream is held by the context of that first Wait: a Wait or an End that
// names the waiter with another context is refused (kRefused) and changes nothing, so a
// client that knows only another's waiter id (a process id) can neither take its alerts
// nor end its stream. Wait returns the next alert, or kNone when none came within the wait (at
// most kLongestWaitMs); End, EndAll and Expire end waiters, a pending Wait of an ended
// waiter returns kEnded, and `close` removes the registration. A waiter that stops asking
// (its process ended without End) is ended by Expire once it has been idle for
// kIdleTimeoutMs on the injected clock.
//
// Threads: Wait and End run on RPC worker threads, Deliver on the MIB library's thread,
// Expire on the agent window's thread; `open` and `close` are called without the lock.
// Deliver never blocks: a queue holds at most kQueueLimit alerts and drops its oldest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/portable/tick_clock.h"
#include "contracts/portable/device_address.h"
#include "contracts/portable/mib_types.h"

namespace zp {

struct AlertValue {
  uint16_t type = 0;
  std::vector<uint8_t> data;
};

struct AlertVariable {
  uint32_t object = 0;
  bool has_value = false;
  AlertValue value;
  std::vector<AlertValue> indexes;  // at most kMaxIndexValues
};

// One trap as the MIB library reports it, copied out of the library's memory.
struct QueuedAlert {
  bool has_sender = false;
  DeviceAddressPair sender{};
  int32_t status = 0;
  uint16_t community = 0;
  uint32_t enterprise = 0;
  int32_t generic_trap = 0;
  int32_t specific_trap = 0;
  uint32_t time_stamp = 0;
  std::vector<AlertVariable> variables;
  int32_t context = 0;  // the waiter's, set when the alert is handed out
};

QueuedAlert CopyTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                     MibObjectHandle enterprise, int32_t generic, int32_t specific,
                     uint32_t time_stamp, uint16_t count, const MibRowEntry* rows);

class AlertWaiters {
 public:
  // Results of Wait besides the negative errors (the values of the interface).
  static constexpr int32_t kEnded = 0;
  static constexpr int32_t kDelivered = 1;
  static constexpr int32_t kNone = 2;
  static constexpr int32_t kRefused = -5;  // ERROR_ACCESS_DENIED: not the stream's context
  static constexpr size_t kQueueLimit = 64;
  static constexpr uint32_t kLongestWaitMs = 5000;
  static constexpr uint32_t kIdleTimeoutMs = 60000;

  using OpenHook = std::function<int32_t(uint32_t registration)>;
  using CloseHook = std::function<void(uint32_t registration)>;

  AlertWaiters(TickClock& clock, OpenHook open, CloseHook close);
  AlertWaiters(const AlertWaiters&) = delete;
  AlertWaiters& operator=(const AlertWaiters&) = delete;
  ~AlertWaiters();

  // The waiter's next alert in *out (kDelivered), kNone, kEnded, kRefused, or the negative
  // error of a registration that could not be opened.
  int32_t Wait(int32_t waiter, int32_t context, uint32_t wait_ms, QueuedAlert* out);
  // Ends the waiter's stream when the context is the stream's (nothing when it has no
  // stream): 0; a stream of another context: kRefused, and it goes on.
  int32_t End(int32_t waiter, int32_t context);
  // Queues a copy of the alert for the waiter of that registration; unknown: dropped.
  void Deliver(uint32_t registration, const QueuedAlert& alert);
  void Expire();
  void EndAll();
  size_t Count();

 private:
  struct Waiter {
    int32_t id = 0;
    uint32_t registration = 0;
    int32_t context = 0;
    bool ended = false;
    int waits = 0;            // Wait calls in progress
    uint32_t last_seen = 0;   // tick of the last Wait's return
    std::vector<QueuedAlert> queue;
  };
  using WaiterPtr = std::shared_ptr<Waiter>;
  // Removes the waiter from the table and marks it ended; under the lock. By value: the
  // caller's pointer may be the table's own.
  void EndLocked(WaiterPtr waiter, std::vector<uint32_t>* closes);
  void Close(const std::vector<uint32_t>& registrations);

  TickClock& clock_;
  OpenHook open_;
  CloseHook close_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<int32_t, WaiterPtr> waiters_;
  uint32_t last_registration_ = 0;
};

}  // namespace zp
