/*
 * Keeps the registered windows and the pending notices behind one mutex. Methods that only read or
 * change them hold it for the whole call. Post and Flush copy the windows or the queue under it
 * and call the notifier only after it is released, so a notifier that calls back into the list
 * does not block on it.
 */
#include "zp2api/portable/window_list.h"

#include <algorithm>

#include "base/portable/text_routines.h"

namespace zp {

int WindowList::Add(WindowNotifier& notifier, WindowId window) {
  // The notifier is asked before the lock is taken; a non-window is refused with 0 and is not
  // stored.
  if (!notifier.IsWindow(window)) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (std::find(windows_.begin(), windows_.end(), window) != windows_.end())
    return kWindowAlreadyRegistered;
  windows_.push_back(window);
  return 1;
}

int WindowList::Remove(WindowId window) {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = std::find(windows_.begin(), windows_.end(), window);
  if (at == windows_.end()) return kWindowNotRegistered;
  windows_.erase(at);
  return 0;
}

bool WindowList::Empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_.empty();
}

bool WindowList::Contains(WindowId window) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

std::vector<WindowId> WindowList::Windows() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_;
}

void WindowList::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  windows_.clear();
}

void WindowList::Post(WindowNotifier& notifier, uint32_t message, const std::string& printer,
                      uintptr_t lparam) const {
  // Windows() returns a copy, so registrations changed while posting affect only later posts.
  for (WindowId window : Windows())
    if (notifier.IsWindow(window)) notifier.Post(window, message, printer, lparam);
}

void WindowList::Queue(uint32_t message, const std::string& printer, uintptr_t lparam) {
  std::lock_guard<std::mutex> hold(lock_);
  // Linear scan. A replaced notice keeps its position but takes the new spelling of the name, so
  // queuing "A" and then "a" leaves one entry named "a".
  for (QueuedNotice& queued : queue_) {
    if (queued.message == message &&
        EqualNamesIgnoreCase(queued.printer.c_str(), printer.c_str())) {
      queued.printer = printer;
      queued.lparam = lparam;
      return;
    }
  }
  queue_.push_back({message, printer, lparam});
}

void WindowList::Flush(WindowNotifier& notifier) {
  std::vector<QueuedNotice> taken;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The swap leaves the queue empty before any post, so notices queued while posting wait for
    // the next Flush.
    taken.swap(queue_);
  }
  for (auto at = taken.rbegin(); at != taken.rend(); ++at)
    Post(notifier, at->message, at->printer, at->lparam);
}

size_t WindowList::QueuedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

}  // namespace zp
