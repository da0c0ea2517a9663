// The windows that want the notices of one printer (or, in the manager engine, of every
// printer), in registration order, with a queue of notices waiting to be posted.
//
// Threads: the list is changed on the manager's user-interface thread and posted to from
// the agent link's dispatcher thread too; one lock guards windows and queue, and every post
// runs on a snapshot taken under it, after it is released.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zp2api/portable/window_notifier.h"

namespace zp {

inline constexpr int kWindowAlreadyRegistered = -183;
inline constexpr int kWindowNotRegistered = -87;

struct QueuedNotice {
  uint32_t message;
  std::string printer;
  uintptr_t lparam;
};

class WindowList {
 public:
  // 1 when appended; 0 when window is not a window; -183 when it is registered already.
  int Add(WindowNotifier& notifier, WindowId window);
  // 0, or -87 when window is not registered.
  int Remove(WindowId window);
  bool Empty() const;
  bool Contains(WindowId window) const;
  std::vector<WindowId> Windows() const;
  void Clear();

  // Posts to every registered window that is still a window; a window that has gone is
  // skipped but stays registered. Nothing while none is registered.
  void Post(WindowNotifier& notifier, uint32_t message, const std::string& printer,
            uintptr_t lparam) const;

  // Queues a notice; one that equals a queued notice in message and printer (names compared without
  // regard to case, as atoms are) replaces it
  // (it keeps its place and takes the new lparam), so one notice per message and printer
  // is pending.
  void Queue(uint32_t message, const std::string& printer, uintptr_t lparam);
  // Empties the queue, posting its notices from the last queued to the first.
  void Flush(WindowNotifier& notifier);
  size_t QueuedCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<WindowId> windows_;
  std::vector<QueuedNotice> queue_;
};

}  // namespace zp
