#include "contracts/portable/sized_record_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zp {
namespace {

// A record whose size at each call is scripted (the last size stays), read as the client
// API reads: too small a block (or none) gets only the size; an error code fails every call.
struct ScriptedRecord {
  std::vector<uint32_t> sizes;
  int error = 0;
  size_t calls = 0;
  size_t blocks = 0, freed = 0;

  int Call(void* block, uint32_t size, uint32_t* needed) {
    const uint32_t now = sizes[calls < sizes.size() ? calls : sizes.size() - 1];
    ++calls;
    *needed = error ? 0 : now;
    if (error) return error;
    if (block == nullptr || size < now) return kZxBufferTooSmall;
    std::memset(block, 0x5A, now);
    return 0;
  }

  void* Read(size_t minimum, bool memory = true) {
    return ReadSizedRecord([&](void* b, uint32_t s, uint32_t* n) { return Call(b, s, n); }, minimum,
                           [&](size_t size) -> void* {
                             if (!memory) return nullptr;
                             ++blocks;
                             return std::calloc(size, 1);
                           },
                           [&](void* block) {
                             ++freed;
                             std::free(block);
                           });
  }
};

TEST(SizedRecordRead, ARecordThatGrowsBetweenTheCallsIsReadAtItsNewSize) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;  // at the size call, then at each read
    bool read;
    size_t calls;
  } cases[] = {
      {"unchanged", {64, 64}, true, 2},
      {"grows once (its port is filled in)", {64, 80, 80}, true, 3},
      {"grows at three reads", {64, 70, 76, 90, 90}, true, 5},
      {"shrinks: the larger block holds it", {80, 64}, true, 2},
      {"still growing after four reads", {64, 65, 66, 67, 68, 69}, false, 5},
  };
  for (const Case& c : cases) {
    ScriptedRecord record{c.sizes};
    void* block = record.Read(64);
    EXPECT_EQ(block != nullptr, c.read) << c.what;
    EXPECT_EQ(record.calls, c.calls) << c.what;
    // Every block but the one returned has been freed.
    EXPECT_EQ(record.blocks - record.freed, c.read ? 1u : 0u) << c.what;
    if (block) {
      EXPECT_EQ(static_cast<unsigned char*>(block)[0], 0x5A) << c.what;
    }
    std::free(block);
  }
}

TEST(SizedRecordRead, ARecordThatCannotBeReadGivesNothing) {
  ScriptedRecord not_monitored{{64}, kZxNotMonitored};
  EXPECT_EQ(not_monitored.Read(64), nullptr);
  EXPECT_EQ(not_monitored.calls, 1u);

  ScriptedRecord too_short{{12}};
  EXPECT_EQ(too_short.Read(64), nullptr);
  EXPECT_EQ(too_short.blocks, 0u);

  ScriptedRecord no_memory{{64}};
  EXPECT_EQ(no_memory.Read(64, false), nullptr);

  ScriptedRecord empty{{0}};
  EXPECT_EQ(empty.Read(0), nullptr);
}

// A job list read with the size call first: a job added between the calls makes the list
// read again at its new size; an empty list is read as empty; a list that cannot be read
// is not taken for an empty one.
TEST(SizedRecordRead, AListIsReadWholeOrKnownEmpty) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;  // bytes of the list at the size call, then at each read
    int error;                    // of every call
    bool read;
    size_t bytes;
  } cases[] = {
      {"two jobs", {2 * 1156, 2 * 1156}, 0, true, 2 * 1156},
      {"a job added between the calls", {2 * 1156, 3 * 1156, 3 * 1156}, 0, true, 3 * 1156},
      {"no jobs", {0}, 0, true, 0},
      {"the last job left between the calls", {1156, 0}, 0, true, 1156},
      {"printer not monitored", {0}, kZxNotMonitored, false, 0},
  };
  for (const Case& c : cases) {
    size_t calls = 0;
    auto list = [&](void* block, uint32_t size, uint32_t* needed) -> int {
      const uint32_t now = c.sizes[calls < c.sizes.size() ? calls : c.sizes.size() - 1];
      ++calls;
      *needed = c.error ? 0 : now;
      if (c.error) return c.error;
      if (now == 0) return 0;  // nothing listed: 0 bytes, whatever the block
      if (block == nullptr || size < now) return kZxBufferTooSmall;
      std::memset(block, 0x5A, now);
      return 0;
    };
    std::vector<uint8_t> buffer(7, 1);
    EXPECT_EQ(ReadSizedListInto(list, &buffer), c.read) << c.what;
    // A list that shrank is read into the larger block; the caller counts the records.
    EXPECT_EQ(buffer.size(), c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace zp
