/*
 * Checks both CopySharedRecord forms against a 16-byte shared block whose first four bytes give
 * the record's length. Each case varies the readable size and the private buffer's size. The
 * vector form has no private size limit, so it accepts cases that the buffer form refuses.
 */
#include "base/portable/shared_memory_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/portable/byte_io.h"

namespace zp {
namespace {

// A record of a 4-byte header holding the whole record's length, then its body.
size_t LengthWord(const uint8_t* header) { return LoadLe32(header); }

TEST(SharedMemoryCopy, RecordLengthComesFromTheCheckedHeaderCopy) {
  struct Case {
    const char* name;
    uint32_t length_word;
    size_t shared_size;
    size_t out_size;
    size_t expected;        // 0: refused
    size_t vector_expected; // into a vector, which takes any length
  } cases[] = {
      {"whole record", 12, 16, 16, 12, 12},
      {"header only", 4, 16, 16, 4, 4},
      {"length below the header", 3, 16, 16, 0, 0},
      {"length beyond the shared memory", 17, 16, 32, 0, 0},
      {"length beyond the private buffer", 12, 16, 8, 0, 12},
      {"header beyond the shared memory", 4, 3, 16, 0, 0},
      {"header beyond the private buffer", 4, 16, 3, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> shared(16);
    // The counting pattern makes a body copied from the wrong offset fail the memcmp below.
    for (size_t i = 0; i < shared.size(); ++i) shared[i] = static_cast<uint8_t>(i);
    // The length word overwrites bytes 0 to 3, so the header's copy is compared against it as
    // well.
    StoreLe32(shared.data(), c.length_word);
    // 0xEE marks bytes the copy must not touch.
    std::vector<uint8_t> out(c.out_size, 0xEE);
    const size_t copied = CopySharedRecord(shared.data(), c.shared_size, 4, LengthWord,
                                           out.data(), out.size());
    EXPECT_EQ(copied, c.expected);
    if (copied != 0) {
      EXPECT_EQ(std::memcmp(out.data(), shared.data(), copied), 0);
      // For example, "whole record" copies 12 of the 16 bytes, so out[12] shows that only 12 - 4 =
      // 8 bytes followed the header.
      if (copied < out.size()) {
        EXPECT_EQ(out[copied], 0xEE);  // nothing past the record
      }
    }
    std::vector<uint8_t> sized;
    EXPECT_EQ(CopySharedRecord(shared.data(), c.shared_size, 4, LengthWord, &sized),
              c.vector_expected != 0);
    // This is an ASSERT because the memcmp below reads sized.size() bytes; a refused call must
    // leave the vector empty.
    ASSERT_EQ(sized.size(), c.vector_expected);
    if (!sized.empty()) {
      EXPECT_EQ(std::memcmp(sized.data(), shared.data(), sized.size()), 0);
    }
  }
}

}  // namespace
}  // namespace zp
