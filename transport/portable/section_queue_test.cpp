#include "transport/portable/section_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

PTAddress Sender(uint32_t id) {
  PTAddress a{};
  std::strcpy(a.computer, "HOST");
  a.id = id;
  return a;
}

TEST(SectionQueue, FifoFillAndSmallBuffers) {
  std::vector<uint8_t> view(kSectionSize, 0xCC);
  InitSectionQueue(view.data());
  std::vector<uint8_t> frame(100);
  uint32_t appended = 0;
  for (uint8_t i = 0;; ++i) {
    frame[0] = i;
    if (!AppendToSectionQueue(view.data(), Sender(2001 + i), frame.data(), 100)) break;
    ++appended;
  }
  EXPECT_EQ(appended, (kSectionSize - kSectionHeaderSize) / 124);
  // A frame that never fits.
  std::vector<uint8_t> huge(kSectionMaxFrame + 1);
  uint32_t count = 0, size = 0;
  uint8_t buffer[200];
  PTAddress from{};
  EXPECT_EQ(ReadSectionQueue(view.data(), buffer, 99, &from), -122);
  for (uint32_t i = 0; i < appended; ++i) {
    PeekSectionQueue(view.data(), &count, &size);
    EXPECT_EQ(count, appended - i);
    EXPECT_EQ(size, 100u);
    ASSERT_EQ(ReadSectionQueue(view.data(), buffer, sizeof(buffer), &from), 100);
    EXPECT_EQ(buffer[0], i);
    EXPECT_EQ(from.id, 2001 + i);
  }
  EXPECT_EQ(ReadSectionQueue(view.data(), buffer, sizeof(buffer), &from), 0);
  EXPECT_FALSE(AppendToSectionQueue(view.data(), Sender(1), huge.data(), kSectionMaxFrame + 1));
  EXPECT_TRUE(AppendToSectionQueue(view.data(), Sender(1), huge.data(), kSectionMaxFrame));
  EXPECT_FALSE(AppendToSectionQueue(view.data(), Sender(1), huge.data(), 1));
}

TEST(SectionQueue, CorruptHeadersEmptyTheQueue) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"magic", 0, 1},
      {"size", 4, 4096},
      {"used beyond the section", 8, kSectionSize + 1},
      {"used below the header", 8, 4},
      {"count too big", 12, 3},
      {"record length below its overhead", 16, 24},
      {"record length beyond used", 16, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> view(kSectionSize);
    InitSectionQueue(view.data());
    uint8_t frame[40] = {};
    ASSERT_TRUE(AppendToSectionQueue(view.data(), Sender(5), frame, sizeof(frame)));
    ASSERT_TRUE(AppendToSectionQueue(view.data(), Sender(5), frame, sizeof(frame)));
    StoreLe32(&view[c.at], c.value);
    EXPECT_FALSE(IsSectionQueueValid(view.data()));
    uint32_t count = 9, size = 9;
    PeekSectionQueue(view.data(), &count, &size);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(IsSectionQueueValid(view.data()));
    EXPECT_EQ(LoadLe32(&view[8]), kSectionHeaderSize);
  }
}

// A section of exactly kSectionSize bytes followed by a guard that nothing may touch: under
// AddressSanitizer the guard is poisoned, so a read or write past the section is reported
// where it happens; elsewhere the guard's bytes are compared when it goes. (A plain
// allocation of the section's size has only a small red zone behind it; a record placed
// 1 KB past its end could land unnoticed in a neighbouring allocation.)
class GuardedSection {
 public:
  static constexpr size_t kGuardSize = 4096;
  GuardedSection() : bytes_(new uint8_t[kSectionSize + kGuardSize]) {
    std::memset(bytes_.get(), 0, kSectionSize);
    std::memset(bytes_.get() + kSectionSize, kGuardByte, kGuardSize);
#ifdef ASAN_POISON_MEMORY_REGION
    ASAN_POISON_MEMORY_REGION(bytes_.get() + kSectionSize, kGuardSize);
#endif
  }
  ~GuardedSection() {
#ifdef ASAN_UNPOISON_MEMORY_REGION
    ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + kSectionSize, kGuardSize);
#endif
    for (size_t i = 0; i < kGuardSize; ++i)
      if (bytes_[kSectionSize + i] != kGuardByte) {
        ADD_FAILURE() << "byte " << kSectionSize + i << " written, past the section";
        break;
      }
  }
  uint8_t* data() { return bytes_.get(); }

 private:
  static constexpr uint8_t kGuardByte = 0xA5;
  std::unique_ptr<uint8_t[]> bytes_;
};

// A hostile process sharing the section: flips its "used" word between a valid value and
// one past the section's end until it goes. The stores are relaxed atomics; the queue's
// reads of the section are plain copies, as they are of memory another process writes.
class UsedFlipper {
 public:
  static constexpr uint32_t kPastTheSection = kSectionSize + 1024;
  // Calls that overlapped a flip before Race stops, and its bound on all calls: a busy
  // machine may leave the flipper waiting for a processor through many calls.
  static constexpr int kRacedCalls = 20000;
  static constexpr int kMaxCalls = 1000000;

  UsedFlipper(uint8_t* view, uint32_t valid)
      : thread_([this, view, valid] {
          std::atomic_ref<uint32_t> used(*reinterpret_cast<uint32_t*>(view + 8));
          for (uint32_t i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
            used.store(i % 2 ? kPastTheSection : valid, std::memory_order_relaxed);
            flips_.store(i + 1, std::memory_order_relaxed);
          }
        }) {}
  ~UsedFlipper() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

  // Calls call(i) until kRacedCalls of the calls overlapped a flip, or kMaxCalls were made;
  // the number that overlapped one.
  template <typename Call>
  int Race(Call&& call) {
    int raced = 0;
    for (int i = 0; i < kMaxCalls && raced < kRacedCalls; ++i) {
      const uint32_t before = flips_.load(std::memory_order_relaxed);
      call(i);
      if (flips_.load(std::memory_order_relaxed) != before) ++raced;
    }
    return raced;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> flips_{0};
  std::thread thread_;
};

TEST(SectionQueueRace, AppendStaysInsideWhileUsedFlips) {
  GuardedSection view;
  InitSectionQueue(view.data());
  const std::vector<uint8_t> frame(1000, 0x5A);
  int appended = 0;
  int raced = 0;
  {
    UsedFlipper flipper(view.data(), kSectionHeaderSize);
    raced = flipper.Race([&](int) {
      appended += AppendToSectionQueue(view.data(), Sender(7), frame.data(), 1000) ? 1 : 0;
    });
  }
  EXPECT_GT(raced, 0);
  EXPECT_GT(appended, 0);  // appends were made, not all refused
}

TEST(SectionQueueRace, TakeAndReadStayInsideWhileUsedFlips) {
  // The section as a writer leaves it with one message waiting.
  std::vector<uint8_t> image(kSectionSize);
  InitSectionQueue(image.data());
  const std::vector<uint8_t> frame(40, 0x5A);
  ASSERT_TRUE(AppendToSectionQueue(image.data(), Sender(7), frame.data(), 40));
  const uint32_t used = LoadLe32(&image[8]);
  GuardedSection view, inbox;
  std::vector<uint8_t> buffer(kSectionSize);
  int taken = 0, read = 0;
  int raced = 0;
  {
    UsedFlipper flipper(view.data(), used);
    raced = flipper.Race([&](int i) {
      std::memcpy(view.data(), image.data(), used);  // the flipper overwrites "used" at will
      PTAddress from{};
      if (i % 2 == 0) {
        // As the channel's reader takes its section's messages.
        const uint32_t moved = TakeSectionQueue(view.data(), inbox.data());
        if (moved == 0) return;
        ++taken;
        ASSERT_EQ(moved, 1u);
        ASSERT_EQ(ReadSectionQueue(inbox.data(), buffer.data(), kSectionSize, &from), 40);
      } else {
        const int32_t length = ReadSectionQueue(view.data(), buffer.data(), kSectionSize, &from);
        if (length == 0) return;
        ++read;
        ASSERT_EQ(length, 40);
      }
      EXPECT_EQ(from.id, 7u);
      EXPECT_EQ(std::memcmp(buffer.data(), frame.data(), 40), 0);
    });
  }
  EXPECT_GT(raced, 0);
  // Both sides took the message at least some of the time, so both paths were run.
  EXPECT_GT(taken, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace zp
