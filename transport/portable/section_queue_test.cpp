#include "transport/portable/section_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

}  // namespace
}  // namespace zp
