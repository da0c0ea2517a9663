// Feeds arbitrary bytes in arbitrary chunks to the stream framer and decodes every packet
// it cuts out; each cut packet must be whole and start with the magic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/portable/byte_io.h"
#include "dqtpapi/portable/dqtp_coder.h"
#include "dqtpapi/portable/dqtp_engine.h"

using namespace dqtp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t chunk = 1 + data[0] % 64;
  std::vector<uint8_t> buffer, packet;
  for (size_t at = 1; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    buffer.insert(buffer.end(), data + at, data + at + n);
    while (Engine::CutPacket(&buffer, &packet)) {
      if (packet.size() < kHeaderSize || zp::LoadBe16(packet.data()) != kMagic ||
          packet.size() != kHeaderSize + zp::LoadBe16(packet.data() + 8))
        std::abort();
      DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
      if (d.decoded) FreeReply(d.op, d.record);
    }
  }
  return 0;
}
