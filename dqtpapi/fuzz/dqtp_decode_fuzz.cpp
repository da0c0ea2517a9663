// Decodes arbitrary data as the reply of every op code and as an event report, into a
// library record and into a caller's record with a small block that may grow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/portable/byte_io.h"
#include "dqtpapi/portable/dqtp_coder.h"

using namespace dqtp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint16_t kOps[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 29, 31, 37, 38, 39, 42, 53};
  if (size < 2) return 0;
  uint16_t op = kOps[data[0] % (sizeof kOps / sizeof kOps[0])];
  uint16_t status = data[1] % 3 == 0 ? 4 : 1;
  std::vector<uint8_t> packet(20);
  DqtpHeader h = MakeRequestHeader(op, 0, 0);
  h.status = status;
  h.data_length = static_cast<uint16_t>(size - 2 > 0xFFFF ? 0xFFFF : size - 2);
  EncodeHeader(h, packet.data());
  packet.insert(packet.end(), data + 2, data + size);
  std::vector<uint8_t> echo_request(21, 0);
  zp::StoreBe16(echo_request.data() + 8, data[1] & 1);
  DecodeResult d = DecodePacket(packet.data(), packet.size(), echo_request.data(), echo_request.size(), nullptr);
  if (d.decoded) FreeReply(op, d.record);
  alignas(8) uint8_t record[128] = {};
  if (DqtpMemoryBlock* block = ReplyBlock(op, record)) {
    static uint8_t small[16];
    *block = {small, sizeof small, kBlockMayGrow};
  }
  d = DecodePacket(packet.data(), packet.size(), echo_request.data(), echo_request.size(), record);
  if (DqtpMemoryBlock* block = ReplyBlock(op, record)) FreeBlock(block);
  return 0;
}
