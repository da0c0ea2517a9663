// The agent's side of its transport service end-point.
//
// AgentTransport is the seam through which the agent core sends: a reply to one request,
// a notification to one end-point, and the question whether a sender's end-point still
// exists. The agent service implements it on its transport socket; the tests use a fake.
//
// AgentEndpoint wraps one open socket for the core: it carries the agent's start tick
// (id1 of everything the agent sends) and, once closed, lets nothing reach the transport
// any more, so that a reply completed late on another thread (a device's work) or an event
// sent from a protocol library's thread can never use a socket that is gone. The agent
// service calls Close before it closes the socket.
//
// Each question whether a sender is alive opens the sender's end-point, and a poll asks it
// once for every printer the sender subscribed to. Given a clock, the end-point takes a
// sender it found alive as alive for kSenderAliveMemoMs without asking again, so that a
// poll asks once per sender. A sender found gone is asked again every time.
// IsSenderAliveNow asks the transport even when the sender is remembered as alive, and
// remembers the answer: for a question whose answer decides whether a printer is asked for
// nobody.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "agent/portable/tick_clock.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"

namespace zp {

class AgentTransport {
 public:
  virtual ~AgentTransport() = default;

  // A reply to the request with sequence number `sequence` from `to`: header code
  // request_code | 0x20000000, param = sequence, result 0; the status travels in the frame.
  // text may be null (absent). Returns 0 or a negative error (-1743: too large for the
  // channel to that computer).
  virtual int32_t SendReply(const PTAddress& to, uint32_t request_code, uint32_t id1,
                            uint32_t id2, const char* text, uint32_t sequence, int32_t status,
                            uint32_t list_count, const PropertyList* lists) = 0;

  // A notification: header code = code | 0x40000000 (the transport's notify rule applies).
  virtual int32_t SendNotify(const PTAddress& to, uint32_t code, uint32_t id1, uint32_t id2,
                             const char* text, uint32_t param, uint32_t result,
                             uint32_t list_count, const PropertyList* lists) = 0;

  // Whether the end-point `who` still exists.
  virtual bool IsSenderAlive(const PTAddress& who) = 0;
};

// Shorter than the agent's timer period, so that every poll asks each sender once.
inline constexpr uint32_t kSenderAliveMemoMs = 2000;

class AgentEndpoint {
 public:
  // clock may be null: every question then goes to the transport.
  AgentEndpoint(AgentTransport& transport, uint32_t start_tick, TickClock* clock = nullptr)
      : transport_(transport), start_tick_(start_tick), clock_(clock) {}
  AgentEndpoint(const AgentEndpoint&) = delete;
  AgentEndpoint& operator=(const AgentEndpoint&) = delete;

  uint32_t StartTick() const { return start_tick_; }

  // As AgentTransport; -1062 once the end-point is closed.
  int32_t SendReply(const PTAddress& to, uint32_t request_code, uint32_t id2, const char* text,
                    uint32_t sequence, int32_t status, uint32_t list_count,
                    const PropertyList* lists);
  int32_t SendNotify(const PTAddress& to, uint32_t code, uint32_t id2, const char* text,
                     uint32_t param, uint32_t result, uint32_t list_count,
                     const PropertyList* lists);
  // False once the end-point is closed.
  bool IsSenderAlive(const PTAddress& who);
  // The same, asked of the transport even when the sender was found alive a moment ago;
  // the answer is remembered as IsSenderAlive's.
  bool IsSenderAliveNow(const PTAddress& who);

  // Refuses every later call and waits until the calls in progress have left the
  // transport (each send is bounded by the transport's own time-outs).
  void Close();
  bool IsOpen();

 private:
  bool Enter();
  void Leave();

  struct AliveSender {
    PTAddress who;
    uint32_t tick;  // when it was last found alive
  };
  bool RememberedAlive(const PTAddress& who, uint32_t now);
  void Remember(const PTAddress& who, bool alive, uint32_t now);
  bool AskSenderAlive(const PTAddress& who, bool remembered_will_do);

  AgentTransport& transport_;
  const uint32_t start_tick_;
  TickClock* const clock_;
  std::vector<AliveSender> alive_;  // under mutex_
  std::mutex mutex_;
  std::condition_variable idle_;
  bool open_ = true;
  unsigned active_ = 0;
};

}  // namespace zp
