// Replies and notifications from an agent: whatever unpacks, the library's reads of its
// values (information blocks, job records, texts) must stay inside the message.
#include <cstring>
#include <vector>

#include "contracts/portable/qnapi_abi.h"
#include "qnapi/portable/reply_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> message(data, data + size);  // exact bounds for the sanitizer
  zp::UnpackedMessage unpacked;
  if (zp::UnpackMessage(message.data(), message.size(), &unpacked) != 0) return 0;
  static uint8_t sink[0x10000 * 2];
  for (uint32_t index = 0; index < 4; ++index) {
    if (const uint8_t* block = zp::ReplyBytes(&unpacked, index, zp::kPrinterInfoSize))
      std::memcpy(sink, block, zp::kPrinterInfoSize);
    (void)zp::ReplyValue(&unpacked, index);
  }
  for (uint32_t level : {0u, 4u, 5u}) {
    const zp::JobRecords jobs = zp::ReplyJobRecords(&unpacked, 1, 2, 3, level);
    if (jobs.ok && jobs.bytes && jobs.bytes <= sizeof(sink)) std::memcpy(sink, jobs.data, jobs.bytes);
    const zp::JobRecords one = zp::ReplyJobRecords(&unpacked, 0, 1, 2, level);
    if (one.ok && one.bytes && one.bytes <= sizeof(sink)) std::memcpy(sink, one.data, one.bytes);
    const zp::JobRecords record = zp::ReplyJobRecord(&unpacked, 1, 2, level);
    if (record.ok && record.bytes) std::memcpy(sink, record.data, record.bytes);
  }
  if (const char* text = zp::ReplyText(&unpacked)) sink[0] = static_cast<uint8_t>(std::strlen(text));
  return 0;
}
