// HeldReply: a request that a device has taken (it returned 0) and answers later from its
// work queue (device_work_queue.h). The queued item shares the holder; when the item's turn
// comes the request meets the dispatcher's rules again before anything touches the printer:
// a request whose client has gone, or one older than kRequestMaximumAgeMs, is dropped
// unanswered, as the dispatcher drops them. Otherwise the item carries out the request and
// completes the reply once. An item that never runs (its device goes, the agent stops, no
// thread could be started for it) lets go of the holder unrun, and the holder answers for
// it: with kAgentNotAvailable while the requesting client is there, nothing having been
// read or written; the request dropped unanswered when its client has gone.
//
// HeldRequests: the requests one device has taken and that have not yet begun, at most a
// bound of them; past it the device refuses a request at once (kAgentDeviceBusy), so that a
// client asking a silent printer faster than it answers cannot grow the queue without end.
// It counts what became of them (HeldRequestFigures), for the agent's benchmark.
//
// Threads: made on the agent window's thread; Run on the thread of the device's work; the
// destructor on whichever thread lets go last (the work's, or the one that stopped the
// queue). Only one of them ever completes the reply: the item that runs holds the holder,
// so Run has returned before the destructor starts. HeldRequests' count is kept by both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "agent/portable/tick_clock.h"
#include "contracts/portable/property_list.h"

namespace zp {

class QNPendingReply;

// The requests a device holds waiting at most. A healthy printer answers a read in a few
// tens of milliseconds, so this many clear in well under a second; a silent one takes 12 to
// 20 s a request, so past the first two or so a request waits only to be dropped as too old
// when its turn comes. This many of the largest request (10240 bytes) hold 320 KB.
inline constexpr size_t kDeviceRequestBound = 32;

class HeldReply {
 public:
  // Completes the reply with an error status in the form of its request.
  using Failure = std::function<void(QNPendingReply* reply, int32_t status)>;
  // Carries the request out: 0 when it completed the reply (or had none), else the status
  // the reply is to be completed with.
  using Body = std::function<int32_t(QNPendingReply* reply)>;

  // reply may be null (a request nobody waits for): the work is still done.
  HeldReply(TickClock& clock, QNPendingReply* reply, Failure failure)
      : clock_(clock), reply_(reply), failure_(std::move(failure)) {}
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  ~HeldReply();

  // What became of a request at its turn.
  enum class Turn { kCarriedOut, kClientGone, kTooOld };
  // The request's turn: dropped when its client has gone or it is too old; else runs body
  // with the reply and completes the reply with a nonzero result; once.
  Turn Run(const Body& body);

 private:
  TickClock& clock_;
  QNPendingReply* reply_;
  Failure failure_;
};

// What one device's requests met since the device was made. Each number is read on its
// own, so numbers read while requests come and go need not add up.
struct HeldRequestFigures {
  size_t waiting = 0;         // taken and not yet begun (nor gone unrun)
  size_t most_waiting = 0;    // the most that waited at once
  uint64_t refused = 0;       // refused at once as busy, past the bound
  uint64_t dropped_gone = 0;  // dropped at their turn: the client had gone
  uint64_t dropped_old = 0;   // dropped at their turn: older than kRequestMaximumAgeMs
  uint64_t carried_out = 0;   // begun against the printer at their turn
};

class HeldRequests {
 public:
  explicit HeldRequests(TickClock& clock, size_t bound = kDeviceRequestBound);

  // Takes a request: hands post the queued item that holds it (HeldReply) and returns 0;
  // or returns kAgentDeviceBusy, taking nothing, when `bound` requests already wait.
  using Post = std::function<void(std::function<void()> item)>;
  int32_t Take(QNPendingReply* reply, HeldReply::Failure failure, HeldReply::Body body,
               const Post& post);
  // What became of the requests taken so far; read on any thread.
  HeldRequestFigures Figures() const;

 private:
  struct Count;
  std::shared_ptr<Count> count_;
};

// The queued item of device work that owes its poster an answer other than a reply (an
// identity read, a port release): when the item runs, done is called with body's result;
// when it goes unrun (as HeldReply's item), with kAgentNotAvailable. Once, either way, on
// the thread that runs or drops the item.
std::function<void()> HeldResultWork(std::function<int32_t()> body,
                                     std::function<void(int32_t result)> done);

// The failure completions of the device requests, in the form the agent's dispatcher gives
// a request a device did not take: the request's handle (else `handle`), its text, and the
// lists or numbers the request carried. The pointers are the request's own, which live as
// long as its reply.
HeldReply::Failure GetPrinterDataFailure(uint32_t handle, const char* text, uint32_t list_count,
                                         const PropertyList* lists);
HeldReply::Failure SetPrinterDataFailure(uint32_t handle, const char* text, uint32_t list_count,
                                         const PropertyList* lists);
HeldReply::Failure EnumJobsFailure(uint32_t handle, const char* text, uint32_t first,
                                   uint32_t level);
HeldReply::Failure GetJobFailure(uint32_t handle, const char* text, uint32_t job, uint32_t level);
HeldReply::Failure SetJobFailure(uint32_t handle, const char* text, uint32_t job, uint32_t level,
                                 uint32_t command);

}  // namespace zp
