// Fuzzes the job-language reply parser: the input is split into two calls (the first byte
// says where and which model code to use), so the variables block kept between calls is
// exercised too. The text of each call is followed by one more byte, as the parser may
// read the byte at the given length when no NUL comes earlier.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xkdparse/portable/reply_parser.h"
#include "xkdparse/portable/reply_scan.h"

namespace {

constexpr uint32_t kModels[] = {0, 515, 517, 520, 521, 524, 561, 562};

void ParseOnce(const uint8_t* data, size_t size, uint32_t option, zp::XkdConverterState& state) {
  if (size == 0) return;
  std::vector<char> text(data, data + size);
  zp::ParsedReply reply;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  zp::ParseXkdReply(text.data(), length, option, state, reply);
  for (const zp::MailItem& item : reply.items) {
    for (const std::string& t : item.texts) {
      if (t.size() > zp::kReplyTextLimit) __builtin_trap();
    }
  }
  if (length != 0 && reply.unconsumed >= length) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  const size_t split = size * (control & 0x0F) / 15;
  zp::XkdConverterState state;
  const uint32_t option = kModels[(control >> 4) & 7];
  ParseOnce(data, split, option, state);
  ParseOnce(data + split, size - split, option, state);
  return 0;
}
