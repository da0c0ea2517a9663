// The coder: request records into packet data, reply and event-report data into reply
// records. Table driven: one row per op code holds its request encoder, its reply decoder,
// the least reply data, the reply record's size and its memory block; the attribute value
// types and event bodies have rows of their own (dqtp_value_coder.h). Wire numbers are
// big-endian, records in host order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dqtpapi/portable/dqtp_header.h"
#include "contracts/portable/dqtp_records.h"

namespace dqtp {

// Operation codes.
enum Op : uint16_t {
  kOpEcho = 1,
  kOpSet = 3,
  kOpGet = 4,
  kOpList = 5,
  kOpListAttributes = 6,
  kOpListObjects = 7,
  kOpAppendToList = 8,
  kOpDeleteFromList = 9,
  kOpEvent = 10,
  kOpDelete = 11,
  kOpExecuteMethod = 29,
  kOpCancelJob = 31,
  kOpContinue = 37,
  kOpEnable = 38,
  kOpDisable = 39,
  kOpReset = 42,
  kOpListObjectAttributes = 53,
};

inline constexpr uint16_t kAttributeRegistrations = 2;

// Encodes the request record of header.op into a packet (header + data) in packet. The
// header's data length is set. kCoderNoOpRow for op codes without a row (Delete, 11, among them)
// and for the event report, which only the printer sends.
int EncodeRequest(DqtpHeader* header, const void* request, std::vector<uint8_t>* packet);

// Size of the reply record of an op (0 when the op has no row).
size_t ReplyRecordSize(uint16_t op);
// The reply record's memory block, or null when its op has none.
DqtpMemoryBlock* ReplyBlock(uint16_t op, void* record);

// Decodes a reply or an event report. record: the caller's reply record, or null to have
// one allocated (calloc'd, freed with FreeReply). request_packet: the request's packet,
// consulted only by Echo. On success *out_record is the record (when anything was decoded),
// *status the status word after the decoding rule (an event report's status becomes 0),
// *decoded whether data were decoded. On failure an allocated record is freed.
struct DecodeResult {
  int coder = kCoderDone;
  uint16_t op = 0;
  uint16_t status = 0;
  bool decoded = false;
  void* record = nullptr;
};
DecodeResult DecodePacket(const uint8_t* packet, size_t length, const uint8_t* request_packet,
                          size_t request_length, void* record);

// Frees a reply record that DecodePacket allocated, with its memory block.
void FreeReply(uint16_t op, void* record);
// Frees the buffer of a memory block the library allocated (flag 1).
void FreeBlock(DqtpMemoryBlock* block);

// Value rows, for callers that lay values out: the row (1-27) of an attribute, 0 when none.
int ValueRowOf(uint16_t attribute);

// Event mask: three words, ids 1-32 in word 0, 33-132 in word 1 by (id - 101) mod 32 and
// 133-232 in word 2 by (id - 201) mod 32 (non-negative modulo), nothing above 232.
struct EventMask {
  uint32_t words[3] = {0, 0, 0};
  void Set(uint16_t id);
  bool Has(uint16_t id) const;  // id 0: any bit set
  bool Empty() const { return !words[0] && !words[1] && !words[2]; }
};

}  // namespace dqtp
