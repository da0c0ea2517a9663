/*
 * Tests the byte-order helpers and the bounded reader and writer. It checks the byte patterns each
 * order stores, and that an overrun or Fail() stops all later access. After that, reads give
 * zeros, writes store nothing, and the offset stays where the last good access ended.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/portable/byte_io.h"

namespace zp {
namespace {

TEST(ByteIo, LoadsAndStoresInBothOrders) {
  uint8_t b[4];
  StoreLe32(b, 0x11223344);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(LoadLe32(b), 0x11223344u);
  // Only b[0] and b[1] (0x44, 0x33) are read, which gives the low half 0x3344.
  EXPECT_EQ(LoadLe16(b), 0x3344u);
  StoreBe32(b, 0x11223344);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(LoadBe32(b), 0x11223344u);
  EXPECT_EQ(LoadBe16(b), 0x1122u);
  StoreLe16(b, 0xABCD);
  StoreBe16(b + 2, 0xABCD);
  // Side by side, the two 16-bit stores show the orders mirrored: little-endian puts 0xCD first,
  // big-endian puts 0xAB first.
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xCD, 0xAB, 0xAB, 0xCD}));
}

TEST(ByteIo, ReaderErrorIsStickyAndReadsNothingAfterIt) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  ByteReader r(data, sizeof(data));
  EXPECT_EQ(r.Be16(), 0x0102u);
  EXPECT_EQ(r.Le16(), 0x0403u);
  EXPECT_TRUE(r.Ok());
  // Four of the five bytes are consumed, so Take sees 4 > 5 - 4 and fails without moving the
  // offset.
  EXPECT_EQ(r.Be32(), 0u);  // only one byte left
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.U8(), 0u);    // the byte that was left is not read after the error
  EXPECT_EQ(r.Offset(), 4u);
  EXPECT_EQ(r.Remaining(), 0u);
  // Even a zero-length request fails once the error is set, because Take checks ok_ before the
  // length.
  EXPECT_EQ(r.Bytes(0), nullptr);

  ByteReader exact(data, sizeof(data));
  exact.Skip(1);
  // This takes exactly the four bytes left (4 > 5 - 1 is false), so no error is set.
  EXPECT_EQ(exact.Be32(), 0x02030405u);
  EXPECT_TRUE(exact.Ok());
  EXPECT_EQ(exact.Remaining(), 0u);

  ByteReader huge(data, sizeof(data));
  uint8_t out[3] = {9, 9, 9};
  // After the skip one byte remains, which is fewer than the three asked for, so CopyTo clears out
  // instead of copying that byte.
  huge.Skip(4);
  huge.CopyTo(out, 3);  // zeros, not a partial copy
  EXPECT_FALSE(huge.Ok());
  EXPECT_EQ(out[0] | out[1] | out[2], 0);

  ByteReader failed(data, sizeof(data));
  failed.Fail();
  EXPECT_EQ(failed.U8(), 0u);
}

TEST(ByteIo, WriterStopsAtTheEndOfItsBuffer) {
  uint8_t buffer[6] = {0};
  ByteWriter w(buffer, sizeof(buffer));
  w.Be16(0x0102);
  w.Le32(0x06050403);
  EXPECT_TRUE(w.Ok());
  w.U8(0xFF);
  // The 2 + 4 bytes fill the six-byte buffer exactly, so the seventh byte is refused and the
  // buffer keeps what was written.
  EXPECT_FALSE(w.Ok());
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Zeros(0) after the error still goes through Take, which refuses it, so the offset stays at 6.
  w.Zeros(0);
  EXPECT_EQ(w.Offset(), 6u);
}

}  // namespace
}  // namespace zp
