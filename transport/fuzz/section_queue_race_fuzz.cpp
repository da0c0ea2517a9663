// Two threads on one section, as two processes share it: a writer thread (another process
// that ignores the mutex) keeps storing the header words and the first record's length the
// input gives, while this thread sets the section up and appends, peeks, reads and takes.
// Whatever the writer does, every operation stays inside the section (AddressSanitizer
// guards its end: the section is one heap block of exactly its size), a frame taken is never
// longer than a section holds, and a queue moved out by a take adds up, since it was checked
// after its one copy. A value read again from the section after its check is what this
// catches. The writer thread runs on a core of its own.
//
// Input: byte 0 the number of writer stores n (low 3 bits, +1); n stores of 5 bytes
// {word (0 magic, 1 size, 2 used, 3 count, 4 first record's length), u32 value}; then one
// byte per operation {low 2 bits: append, peek, read, take; high 6 bits: the appended
// frame's length in 128-byte steps}.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/portable/byte_io.h"
#include "transport/portable/section_queue.h"

namespace {

constexpr size_t kMaxStores = 8;
constexpr size_t kMaxOperations = 64;

// The writer thread: it never stops, storing the current input's words round after round
// (the words change between inputs without a pause, as another process would not pause).
class Writer {
 public:
  explicit Writer(uint8_t* view) : view_(view), thread_([this] { Run(); }) { thread_.detach(); }

  // The stores of the next input: {offset, value} pairs.
  void Set(const uint32_t (*stores)[2], size_t count) {
    count_.store(0, std::memory_order_release);
    for (size_t i = 0; i < count; ++i)
      stores_[i].store(static_cast<uint64_t>(stores[i][0]) << 32 | stores[i][1],
                       std::memory_order_relaxed);
    count_.store(count, std::memory_order_release);
  }

 private:
  void Run() {
    for (;;) {
      const size_t n = count_.load(std::memory_order_acquire);
      if (n == 0) std::this_thread::yield();
      for (size_t i = 0; i < n; ++i) {
        const uint64_t store = stores_[i].load(std::memory_order_relaxed);
        std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(view_ + (store >> 32)));
        word.store(static_cast<uint32_t>(store), std::memory_order_relaxed);
      }
    }
  }

  uint8_t* view_;
  std::atomic<uint64_t> stores_[kMaxStores] = {};
  std::atomic<size_t> count_{0};
  std::thread thread_;
};

// The section: one heap block of exactly its size, so a byte past it is caught.
uint8_t* Section() {
  static uint8_t* section = new uint8_t[zp::kSectionSize];
  return section;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  static Writer writer(Section());
  static std::vector<uint8_t> inbox(kSectionSize), buffer(kSectionSize), frame(kSectionSize, 0x5A);
  if (size < 1) return 0;
  uint32_t stores[kMaxStores][2];
  const size_t count = (data[0] & 7) + 1u;
  size_t at = 1;
  for (size_t i = 0; i < count; ++i, at += 5) {
    if (at + 5 > size) return 0;
    static const uint32_t kOffsets[] = {0, 4, 8, 12, kSectionHeaderSize};
    stores[i][0] = kOffsets[data[at] % 5];
    stores[i][1] = LoadLe32(data + at + 1);
  }
  uint8_t* view = Section();
  InitSectionQueue(view);
  // Two messages wait when the writer starts.
  const PTAddress from{"FUZZ", 7};
  AppendToSectionQueue(view, from, frame.data(), 40);
  AppendToSectionQueue(view, from, frame.data(), 300);
  writer.Set(stores, count);
  for (size_t n = 0; at < size && n < kMaxOperations; ++at, ++n) {
    const uint8_t op = data[at];
    PTAddress sender{};
    switch (op & 3) {
      case 0:
        AppendToSectionQueue(view, from, frame.data(), (op >> 2) * 128u + 1u);
        break;
      case 1: {
        uint32_t count = 0, next = 0;
        PeekSectionQueue(view, &count, &next);
        if (next > kSectionMaxFrame) __builtin_trap();
        break;
      }
      case 2: {
        const int32_t r = ReadSectionQueue(view, buffer.data(), kSectionSize, &sender);
        if (r > static_cast<int32_t>(kSectionMaxFrame)) __builtin_trap();
        break;
      }
      case 3:
        if (TakeSectionQueue(view, inbox.data()) != 0 && !IsSectionQueueValid(inbox.data()))
          __builtin_trap();
        break;
    }
  }
  return 0;
}
