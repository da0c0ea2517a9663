// Packets for the tests: a header with op code, sequence and status, then the data.
#pragma once

#include <cstdint>
#include <vector>

#include "dqtpapi/portable/dqtp_header.h"

namespace dqtp {

inline std::vector<uint8_t> TestPacket(uint16_t op, uint16_t sequence, uint16_t status,
                                       const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p(kHeaderSize, 0);
  DqtpHeader h = MakeRequestHeader(op, 0, 0);
  h.sequence = sequence;
  h.status = status;
  h.data_length = static_cast<uint16_t>(data.size());
  EncodeHeader(h, p.data());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

}  // namespace dqtp
