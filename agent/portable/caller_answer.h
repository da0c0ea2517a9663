// An answer owed to the agent's own caller rather than to a client: the window thread's
// walk waiting for an identity read or a port release that a device does on its work queue
// (device_work_queue.h). The queued item gives the answer once, whether it runs or not.
//
// Threads: made on the thread that posts the work; the answer is given on the thread that
// runs the item, or on the one that drops it unrun (the queue's, or the one that stops it).
#pragma once

#include <cstdint>
#include <functional>

namespace zp {

// The queued item of device work that owes its poster an answer other than a reply (an
// identity read, a port release): when the item runs, done is called with body's result;
// when it goes unrun (as a client's request does, queued_requests.h), with
// kAgentNotAvailable. Once, either way, on the thread that runs or drops the item.
std::function<void()> WorkWithCallerAnswer(std::function<int32_t()> body,
                                           std::function<void(int32_t result)> done);

}  // namespace zp
