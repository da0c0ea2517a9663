// What a device's queued work owes a client. Two holders of an answer owed meet here: the
// client's reply (QNPendingReply, pending_reply.h), which sends the answer to the client;
// and the queued item's claim on that reply (ReplyClaim), which makes sure the reply is
// completed once, whether the item runs or not. (An answer owed to the agent's own caller
// rather than to a client is caller_answer.h's.)
//
// ReplyClaim: a request that a device has taken (it returned 0) and answers later from its
// work queue (device_work_queue.h). The claim owns the reply until the request's turn, and
// the turn uses the claim up: the reply goes to the turn, which leaves the claim empty, so
// one claim has one turn. The queued item holds the claim; when its turn comes the request
// meets the dispatcher's rules again before anything touches the printer: a request whose
// client has gone is dropped unanswered, as the dispatcher drops it; one older than
// kRequestMaximumAgeMs is answered at once with the time-out error (-1460), since its
// client may still be waiting for it. Otherwise the item carries out the request, which
// completes the reply or drops it, once. An item that never runs (its device goes, the
// agent stops, no thread could be started for it) lets go of the claim unrun, and the
// claim answers for it: with kAgentNotAvailable while the requesting client is there,
// nothing having been read or written; the request dropped unanswered when its client has
// gone.
//
// QueuedRequests: the requests one device has taken and that have not yet begun, at most a
// bound of them; past it the device refuses a request at once (kAgentDeviceBusy), so that a
// client asking a silent printer faster than it answers cannot grow the queue without end.
// It counts what became of them (QueuedRequestFigures), for the agent's benchmark.
//
// Threads: made on the agent window's thread; Run on the thread of the device's work; the
// destructor on whichever thread lets go last (the work's, or the one that stopped the
// queue). Only one of them ever holds the reply: the item that runs holds the claim, so Run
// has taken the reply before the destructor starts. QueuedRequests' count is kept by both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "agent/portable/owned_reply.h"
#include "agent/portable/tick_clock.h"

namespace zp {

// The requests a device holds waiting at most. A healthy printer answers a read in a few
// tens of milliseconds, so this many clear in well under a second; a silent one takes 12 to
// 20 s a request, so past the first two or so a request waits only to be answered with the
// time-out error (-1460) as too old when its turn comes. This many of the largest request
// (10240 bytes) hold 320 KB.
inline constexpr size_t kDeviceRequestBound = 32;

class ReplyClaim {
 public:
  // Carries the request out, reading it from the reply it is given to own: 0 when it
  // completed the reply or dropped it (let it go unanswered: its client had gone), else
  // the status the reply, left with it, is to be completed with
  // (QNPendingReply::CompleteWithError).
  using Body = std::function<int32_t(OwnedReply& reply)>;

  // reply: the client's reply, which holds its request; never null.
  ReplyClaim(TickClock& clock, OwnedReply reply);
  ReplyClaim(const ReplyClaim&) = delete;
  ReplyClaim& operator=(const ReplyClaim&) = delete;
  ~ReplyClaim();

  // What became of a request at its turn.
  enum class Turn { kCarriedOut, kClientGone, kTooOld };
  // The request's turn, which uses the claim up (called on the claim as an rvalue, it takes
  // the reply, and the claim owes nothing after): the request dropped when its client has
  // gone, answered with the time-out error when it is too old; else body runs with the reply
  // and a nonzero result of it completes the reply.
  Turn Run(const Body& body) &&;

 private:
  TickClock& clock_;
  OwnedReply reply_;
};

// What one device's requests met since the device was made. Each number is read on its
// own, so numbers read while requests come and go need not add up.
struct QueuedRequestFigures {
  size_t waiting = 0;          // taken and not yet begun (nor gone unrun)
  size_t most_waiting = 0;     // the most that waited at once
  uint64_t refused = 0;        // refused at once as busy, past the bound
  uint64_t dropped_gone = 0;   // dropped at their turn: the client had gone
  uint64_t timed_out_old = 0;  // answered -1460 at their turn: older than kRequestMaximumAgeMs
  uint64_t carried_out = 0;    // begun against the printer at their turn
};

class QueuedRequests {
 public:
  // post: queues an item on the device's work.
  using Post = std::function<void(std::function<void()> item)>;
  QueuedRequests(TickClock& clock, Post post, size_t bound = kDeviceRequestBound);

  // Takes a request: moves the reply out of its owner into the queued item that holds it
  // (ReplyClaim), which carries it out with body when its turn comes, and returns 0; or
  // returns kAgentDeviceBusy, taking nothing, when `bound` requests already wait.
  int32_t Take(OwnedReply& reply, ReplyClaim::Body body);
  // What became of the requests taken so far; read on any thread.
  QueuedRequestFigures Figures() const;

 private:
  struct Count;
  std::shared_ptr<Count> count_;
  Post post_;
};

}  // namespace zp
