// For the engine's tests: windows that exist while their id is in live, and every post
// recorded in order (a post to a window in refusing fails).
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zp2api/portable/window_notifier.h"

namespace zp {

struct Posted {
  WindowId window;
  uint32_t message;
  std::string printer;
  uintptr_t lparam;
  bool operator==(const Posted&) const = default;
};

class FakeWindowNotifier : public WindowNotifier {
 public:
  bool IsWindow(WindowId window) override {
    std::lock_guard<std::mutex> hold(lock);
    return live.count(window) != 0;
  }
  bool Post(WindowId window, uint32_t message, const std::string& printer,
            uintptr_t lparam) override {
    Posted posted{window, message, printer, lparam};
    {
      std::lock_guard<std::mutex> hold(lock);
      if (refusing.count(window) != 0) return false;
      posts.push_back(posted);
    }
    if (on_post) on_post(posted);
    return true;
  }
  // The messages posted to window, in order.
  std::vector<uint32_t> MessagesTo(WindowId window) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<uint32_t> messages;
    for (const Posted& p : posts)
      if (p.window == window) messages.push_back(p.message);
    return messages;
  }

  std::mutex lock;
  std::function<void(const Posted&)> on_post;  // runs at each post, outside the lock
  std::set<WindowId> live;
  std::set<WindowId> refusing;  // posts to these fail and are not recorded
  std::vector<Posted> posts;
};

}  // namespace zp
