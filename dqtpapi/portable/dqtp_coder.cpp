/*
 * Turns request records into packets and reply packets back into records, with every op's coders,
 * least reply length, record size and memory block offset held in one constexpr row table.
 * EncodeRequest looks up the op's row and writes the header followed by the data that the row's
 * encoder produces. DecodePacket first decides from the status and op whether a reply is decoded
 * at all. It then runs the row's decoder twice: a measuring pass into a scratch record counts the
 * variable bytes, and a filling pass writes them into the record's block, which is allocated,
 * grown or taken as supplied. FreeBlock and FreeReply release only what the decoder allocated.
 * EventMask folds event ids into three 32-bit words.
 */
#include "dqtpapi/portable/dqtp_coder.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "dqtpapi/portable/dqtp_value_coder.h"

namespace dqtp {
namespace {

// ---- request encoders, one per request record -------------------------------------------
inline constexpr uint16_t kMethodFormFeed = 102;   // no parameters, no results
inline constexpr uint16_t kMethodTestPrint = 103;  // one parameter byte, no results
// Methods above 8191 carry raw parameter and result bytes; any id at or below it other than 102
// and 103 is refused by the encoder and reported as unknown by the decoder.
inline constexpr uint16_t kRawMethodAbove = 8191;  // higher ids: raw parameter and result bytes

// DeleteFromList kinds: what follows the attribute.
inline constexpr uint8_t kRemoveWithoutOperand = 1;  // nothing
// Only kind 3 needs the attribute's value row; kinds 1 and 2 are encoded without looking the
// attribute up.
inline constexpr uint8_t kRemoveByWord = 2;          // the u16 at the pointer
inline constexpr uint8_t kRemoveByValue = 3;         // the value in single form

// A null byte pointer is accepted only with a length of 0, so an empty echo writes no data at all.
int EncodeEcho(const DqtpEchoRequest& q, ByteWriter& w) {
  if (q.length && !q.bytes) return kCoderInvalidArgument;
  w.Bytes(q.bytes, q.length);
  return kCoderDone;
}

// Layout: object (4), attribute (2), then the value in list form; an attribute without a value row
// is refused before anything is written.
int EncodeSet(const DqtpAttributeValue& q, ByteWriter& w) {
  const ValueRow* row = FindValueRow(q.attribute);
  if (!row) return kCoderInvalidArgument;
  w.Be32(q.object);
  w.Be16(q.attribute);
  return EncodeListForm(*row, q.value, w);
}

// Always six bytes; the attribute is not checked against the value rows here, only when the reply
// is decoded.
int EncodeGet(const DqtpAttributeRequest& q, ByteWriter& w) {
  w.Be32(q.object);
  w.Be16(q.attribute);
  return kCoderDone;
}

// A u16 count followed by count u16 ids; callers check that a non-zero count comes with an id
// array.
void EncodeAttributeIds(uint16_t count, const uint16_t* attributes, ByteWriter& w) {
  w.Be16(count);
  for (uint16_t i = 0; i < count; ++i) w.Be16(attributes[i]);
}

// The three fields every listing request opens with.
template <typename ListingRequest>
void EncodeListingOpening(const ListingRequest& q, ByteWriter& w) {
  // Five bytes: start (2), list size (2), mode (1).
  w.Be16(q.start);
  w.Be16(q.list_size);
  w.U8(q.mode);
}

// 5 + 4 + 2 + 2 = 13 data bytes.
int EncodeList(const DqtpListRequest& q, ByteWriter& w) {
  EncodeListingOpening(q, w);
  w.Be32(q.object);
  w.Be16(q.attribute);
  w.Be16(q.reserved);
  return kCoderDone;
}

// 5 + 4 + 2 + 2 × count bytes; three ids give 17.
int EncodeListAttributes(const DqtpListAttributesRequest& q, ByteWriter& w) {
  if (q.count && !q.attributes) return kCoderInvalidArgument;
  EncodeListingOpening(q, w);
  w.Be32(q.object);
  EncodeAttributeIds(q.count, q.attributes, w);
  return kCoderDone;
}

// 5 + 2 + 2 = 9 data bytes.
int EncodeListObjects(const DqtpListObjectsRequest& q, ByteWriter& w) {
  EncodeListingOpening(q, w);
  w.Be16(q.object_class);
  w.Be16(q.reserved);
  return kCoderDone;
}

int EncodeListObjectAttributes(const DqtpListObjectAttributesRequest& q, ByteWriter& w) {
  if (q.count && !q.attributes) return kCoderInvalidArgument;
  EncodeListingOpening(q, w);
  w.Be16(q.object_class);
  EncodeAttributeIds(q.count, q.attributes, w);
  return kCoderDone;
}

// Kind, object, attribute and reserved take 9 bytes, followed by one value in single form; a null
// value or an attribute without a row is refused before the first write.
int EncodeAppendToList(const DqtpListChange& q, ByteWriter& w) {
  const ValueRow* row = FindValueRow(q.attribute);
  if (!row || !q.value) return kCoderInvalidArgument;
  w.U8(q.kind);
  w.Be32(q.object);
  w.Be16(q.attribute);
  w.Be16(q.reserved);
  return EncodeSingle(*row, q.value, w);
}

// The kind is checked first, so a bad kind writes nothing; kind 1 ends after the 7 bytes of kind,
// object and attribute.
int EncodeDeleteFromList(const DqtpListRemoval& q, ByteWriter& w) {
  if (q.kind < kRemoveWithoutOperand || q.kind > kRemoveByValue) return kCoderInvalidArgument;
  w.U8(q.kind);
  w.Be32(q.object);
  w.Be16(q.attribute);
  if (q.kind == kRemoveWithoutOperand) return kCoderDone;
  // Kinds 2 and 3 read their operand through the pointer, so it must not be null.
  if (!q.pointer) return kCoderInvalidArgument;
  if (q.kind == kRemoveByWord) {
    uint16_t v;
    // memcpy reads the word whatever the pointer's alignment; it is taken in host order and
    // written big-endian.
    std::memcpy(&v, q.pointer, 2);
    w.Be16(v);
    return kCoderDone;
  }
  const ValueRow* row = FindValueRow(q.attribute);
  if (!row) return kCoderInvalidArgument;
  return EncodeSingle(*row, q.pointer, w);
}

// Form feed writes 6 bytes and test print 7, adding the first parameter byte and ignoring
// parameter_length; raw methods append parameter_length bytes.
int EncodeExecuteMethod(const DqtpMethodRequest& q, ByteWriter& w) {
  const uint8_t* params = static_cast<const uint8_t*>(q.parameters);
  if (q.method == kMethodFormFeed) {
    w.Be32(q.object);
    w.Be16(q.method);
  } else if (q.method == kMethodTestPrint) {
    if (!params) return kCoderInvalidArgument;
    w.Be32(q.object);
    w.Be16(q.method);
    w.U8(params[0]);
  } else if (q.method > kRawMethodAbove) {
    if (q.parameter_length && !params) return kCoderInvalidArgument;
    w.Be32(q.object);
    w.Be16(q.method);
    w.Bytes(params, q.parameter_length);
  } else {
    return kCoderInvalidArgument;
  }
  return kCoderDone;
}

// Four bytes: the one word of the request.
int EncodeWord(const uint32_t& word, ByteWriter& w) {  // CancelJob, Enable, Disable
  w.Be32(word);
  return kCoderDone;
}

// Five bytes: word then byte.
int EncodeWordByte(const DqtpWordByte& q, ByteWriter& w) {  // Continue, Reset
  w.Be32(q.word);
  w.U8(q.byte);
  return kCoderDone;
}

// ---- reply decoders, one per reply record ------------------------------------------------
// Each fills the fixed record (always writable) and the variable parts in the arena. The
// row's least reply data have been checked before; later reads are checked by the reader,
// which the decoder consults before acting on what it read.

// What a decoder knows beside the reply: the data length of the request (Echo only).
struct ReplyContext {
  // A non-zero value makes the Echo decoder copy the whole reply data rather than read one byte.
  size_t request_data_length = 0;
};

// With request data, every remaining byte is copied into a piece of the arena rounded up to 4 (5
// bytes take 8); while measuring, Take gives no memory, so the copy is skipped and only the size
// counts.
int DecodeEchoReply(ByteReader& r, Arena& a, DqtpEchoReply& q, const ReplyContext& context) {
  if (context.request_data_length) {
    size_t n = r.Remaining();
    const uint8_t* src = r.Bytes(n);
    uint8_t* dst = a.Take((n + 3) & ~size_t{3}, 1);
    if (dst) std::memcpy(dst, src, n);
    q.first = 0, q.bytes = dst, q.length = static_cast<uint32_t>(n);
  } else {
    q.first = r.U8();
    q.bytes = nullptr, q.length = 0;
  }
  return ReadResult(r);
}

// The value in list form of the attribute just read, by the attribute's row.
int DecodeAttributeValue(uint16_t attribute, ByteReader& r, Arena& a, void** value) {
  // The reader is checked before the row lookup, so a truncated attribute id reports short data
  // rather than an unknown id.
  if (!r.Ok()) return kCoderShortData;
  const ValueRow* row = FindValueRow(attribute);
  if (!row) return kCoderUnknownId;
  return DecodeListForm(*row, r, a, value);
}

int DecodeAttributeReply(ByteReader& r, Arena& a, DqtpAttributeReply& q, const ReplyContext&) {
  q.object = r.Be32();
  q.attribute = r.Be16();
  return DecodeAttributeValue(q.attribute, r, a, &q.value);
}

// Room for count records of T in the arena, null when count is 0 (or while measuring).
template <typename T>
T* TakeArray(Arena& a, size_t count) {
  // A count of 0 takes nothing from the arena, so an empty listing leaves its array pointer null.
  return count ? reinterpret_cast<T*>(a.Take(sizeof(T) * count, alignof(T))) : nullptr;
}

// The fixed part is 2+1+4+2+2+2+2 = 15 bytes, the row's least reply data, so these reads fit;
// q.values is set only after every value has decoded.
int DecodeListReply(ByteReader& r, Arena& a, DqtpListReply& q, const ReplyContext&) {
  q.start = r.Be16();
  q.mode = r.U8();
  q.object = r.Be32();
  q.attribute = r.Be16();
  q.reserved0 = r.Be16();
  q.reserved1 = r.Be16();
  q.count = r.Be16();
  if (!r.Ok()) return kCoderShortData;
  const ValueRow* row = FindValueRow(q.attribute);
  if (!row) return kCoderUnknownId;
  void** values = TakeArray<void*>(a, q.count);
  for (uint16_t i = 0; i < q.count; ++i) {
    // In the measuring pass values is null, so DecodeSingle gets no slot and only sizes each
    // value.
    int res = DecodeSingle(*row, r, a, values ? &values[i] : nullptr);
    if (res) return res;
  }
  q.values = values;
  return kCoderDone;
}

// The fixed part is 2+1+4+2 = 9 bytes; each entry is an attribute id followed by its value in list
// form, decoded by that id's row.
int DecodeAttributeListReply(ByteReader& r, Arena& a, DqtpAttributeListReply& q, const ReplyContext&) {
  q.start = r.Be16();
  q.mode = r.U8();
  q.object = r.Be32();
  q.count = r.Be16();
  DqtpAttributeEntry* entries = TakeArray<DqtpAttributeEntry>(a, q.count);
  for (uint16_t i = 0; i < q.count; ++i) {
    uint16_t attribute = r.Be16();
    void* value = nullptr;
    int res = DecodeAttributeValue(attribute, r, a, &value);
    if (res) return res;
    if (entries) entries[i] = {attribute, value};
  }
  q.entries = entries;
  return ReadResult(r);
}

// The fixed part is 2+1+2+2+2+2 = 11 bytes; the 4-byte object ids that follow are checked only at
// the end by ReadResult.
int DecodeObjectListReply(ByteReader& r, Arena& a, DqtpObjectListReply& q, const ReplyContext&) {
  q.start = r.Be16();
  q.mode = r.U8();
  q.object_class = r.Be16();
  q.reserved0 = r.Be16();
  q.reserved1 = r.Be16();
  q.count = r.Be16();
  uint32_t* objects = TakeArray<uint32_t>(a, q.count);
  for (uint16_t i = 0; i < q.count; ++i) {
    uint32_t object = r.Be32();
    if (objects) objects[i] = object;
  }
  q.objects = objects;
  return ReadResult(r);
}

// Eight bytes: object, attribute, reserved; nothing lands in the arena.
int DecodeListChangeReply(ByteReader& r, Arena&, DqtpListChangeReply& q, const ReplyContext&) {
  q.object = r.Be32();
  q.attribute = r.Be16();
  q.reserved = r.Be16();
  return ReadResult(r);
}

// The fixed part is object (4) and a one-byte count, so at most 255 entries; each entry is a u16
// event id, one skipped byte, then a body whose length DecodeEventBody reports.
int DecodeEventReport(ByteReader& r, Arena& a, DqtpEventReport& q, const ReplyContext&) {
  q.object = r.Be32();
  q.count = r.U8();
  DqtpEventEntry* entries = TakeArray<DqtpEventEntry>(a, q.count);
  for (uint8_t i = 0; i < q.count; ++i) {
    uint16_t event = r.Be16();
    r.Skip(1);  // the byte behind each event id is not used
    if (!r.Ok()) return kCoderShortData;
    void* body = nullptr;
    uint8_t length = 0;
    int res = DecodeEventBody(event, r, a, &body, &length);
    if (res) return res;
    if (entries) entries[i] = {event, length, body};
  }
  q.entries = entries;
  return ReadResult(r);
}

// Object and method take the row's 6 bytes; form feed and test print return no results, and raw
// results are copied whole, which fits a u16 because the data length is one.
int DecodeMethodReply(ByteReader& r, Arena& a, DqtpMethodReply& q, const ReplyContext&) {
  q.object = r.Be32();
  q.method = r.Be16();
  q.results = nullptr, q.result_length = 0;
  if (!r.Ok()) return kCoderShortData;
  if (q.method == kMethodFormFeed || q.method == kMethodTestPrint) return kCoderDone;
  if (q.method <= kRawMethodAbove) return kCoderUnknownId;
  size_t n = r.Remaining();
  const uint8_t* src = r.Bytes(n);
  // Zero result bytes take no arena room and leave results null.
  uint8_t* dst = n ? a.Take(n, 1) : nullptr;
  if (dst) std::memcpy(dst, src, n);
  q.results = dst;
  q.result_length = static_cast<uint16_t>(n);
  return ReadResult(r);
}

int DecodeWordReply(ByteReader& r, Arena&, DqtpWordReply& q, const ReplyContext&) {
  q.word = r.Be32();
  return ReadResult(r);
}

// The Continue reply is two words, although its request is a word and a byte.
int DecodeWordWordReply(ByteReader& r, Arena&, DqtpWordWordReply& q, const ReplyContext&) {
  q.word0 = r.Be32();
  q.word1 = r.Be32();
  return ReadResult(r);
}

int DecodeWordByteReply(ByteReader& r, Arena&, DqtpWordByteReply& q, const ReplyContext&) {
  q.word = r.Be32();
  q.byte = r.U8();
  return ReadResult(r);
}

// The fixed part is 2+2+2 = 6 bytes; each entry is object (4), attribute (2) and that attribute's
// value.
int DecodeObjectAttributeReply(ByteReader& r, Arena& a, DqtpObjectAttributeReply& q, const ReplyContext&) {
  q.start = r.Be16();
  q.list_size = r.Be16();
  q.count = r.Be16();
  DqtpObjectAttributeEntry* entries = TakeArray<DqtpObjectAttributeEntry>(a, q.count);
  for (uint16_t i = 0; i < q.count; ++i) {
    uint32_t object = r.Be32();
    uint16_t attribute = r.Be16();
    void* value = nullptr;
    int res = DecodeAttributeValue(attribute, r, a, &value);
    if (res) return res;
    if (entries) entries[i] = {object, attribute, value};
  }
  q.entries = entries;
  return ReadResult(r);
}

// ---- the op table ---------------------------------------------------------------------------
// One row per op code holds everything the coder knows about the op: how its request is
// encoded, the least reply data its decoder accepts, how the reply is decoded, the size of
// the reply record and where the record keeps its memory block.
using EncodeFn = int (*)(const void* request, ByteWriter& w);
using DecodeFn = int (*)(ByteReader& r, Arena& a, void* record, const ReplyContext& context);

// An all-ones offset cannot be a real member offset, so it marks a reply without a block.
inline constexpr size_t kNoBlock = ~size_t{0};

// Rows are built only through Row and ReceiveOnly, which derive the record size and block offset
// from the decoder's record type.
struct OpRow {
  uint16_t op;
  // DecodePacket refuses a reply whose data length is below this, so decoders may read their fixed
  // part without checking.
  uint8_t least_reply_data;
  size_t record_size;
  size_t block_offset;  // kNoBlock: the reply record has no memory block
  EncodeFn encode;      // null: the library never sends the op
  DecodeFn decode;
};

// The request and reply record types, read off the typed coders.
template <typename F>
struct RequestOf;
// Reads the request type out of a typed encoder's signature, so that a row cannot pair an encoder
// with the wrong record.
template <typename Request>
struct RequestOf<int (*)(const Request&, ByteWriter&)> {
  using type = Request;
};
template <typename F>
struct ReplyOf;
// Likewise reads the reply record type out of a typed decoder's signature.
template <typename Reply>
struct ReplyOf<int (*)(ByteReader&, Arena&, Reply&, const ReplyContext&)> {
  using type = Reply;
};

// Adapts a typed encoder to the row's untyped slot.
template <auto Encode>
int EncodeAs(const void* request, ByteWriter& w) {
  using Request = typename RequestOf<decltype(Encode)>::type;
  static_assert(std::is_trivially_copyable_v<Request>);
  Request q;
  // The record is copied before use, so a caller's misaligned record is never read through a typed
  // pointer.
  std::memcpy(&q, request, sizeof q);  // the caller's record need not be aligned
  return Encode(q, w);
}

// The record may be the aligned scratch, a caller's record or a calloc'd one; the cast assumes it
// is at least the row's record_size.
template <auto Decode>
int DecodeAs(ByteReader& r, Arena& a, void* record, const ReplyContext& context) {
  using Reply = typename ReplyOf<decltype(Decode)>::type;
  return Decode(r, a, *static_cast<Reply*>(record), context);
}

template <typename Reply>
constexpr size_t BlockOffset() {
  // A reply whose record has a member named block must give it the DqtpMemoryBlock type, and its
  // offset goes into the row.
  if constexpr (requires { &Reply::block; }) {
    static_assert(std::is_same_v<decltype(Reply::block), DqtpMemoryBlock>);
    return offsetof(Reply, block);
  } else {
    return kNoBlock;
  }
}

// A row for an op that only arrives: encode stays null, and EncodeRequest refuses it with
// kCoderNoOpRow.
template <auto Decode>
constexpr OpRow ReceiveOnly(uint16_t op, uint8_t least_reply_data) {
  using Reply = typename ReplyOf<decltype(Decode)>::type;
  return {op, least_reply_data, sizeof(Reply), BlockOffset<Reply>(), nullptr, &DecodeAs<Decode>};
}

template <auto Encode, auto Decode>
constexpr OpRow Row(uint16_t op, uint8_t least_reply_data) {
  // Row adds the encoder to the receive-only row.
  OpRow row = ReceiveOnly<Decode>(op, least_reply_data);
  row.encode = &EncodeAs<Encode>;
  return row;
}

// Delete (11) has no row: nothing is sent for it. The event report (10) only arrives.
constexpr OpRow kOpRows[] = {
    Row<EncodeEcho, DecodeEchoReply>(kOpEcho, 1),
    Row<EncodeSet, DecodeAttributeReply>(kOpSet, 7),
    Row<EncodeGet, DecodeAttributeReply>(kOpGet, 7),
    Row<EncodeList, DecodeListReply>(kOpList, 15),
    Row<EncodeListAttributes, DecodeAttributeListReply>(kOpListAttributes, 9),
    Row<EncodeListObjects, DecodeObjectListReply>(kOpListObjects, 11),
    Row<EncodeAppendToList, DecodeListChangeReply>(kOpAppendToList, 8),
    Row<EncodeDeleteFromList, DecodeListChangeReply>(kOpDeleteFromList, 8),
    ReceiveOnly<DecodeEventReport>(kOpEvent, 5),
    Row<EncodeExecuteMethod, DecodeMethodReply>(kOpExecuteMethod, 6),
    Row<EncodeWord, DecodeWordReply>(kOpCancelJob, 4),
    Row<EncodeWordByte, DecodeWordWordReply>(kOpContinue, 8),
    Row<EncodeWord, DecodeWordReply>(kOpEnable, 4),
    Row<EncodeWord, DecodeWordReply>(kOpDisable, 4),
    Row<EncodeWordByte, DecodeWordByteReply>(kOpReset, 5),
    Row<EncodeListObjectAttributes, DecodeObjectAttributeReply>(kOpListObjectAttributes, 6),
};

// A linear scan over the 16 rows; unknown ops give null.
constexpr const OpRow* FindOpRow(uint16_t op) {
  for (const OpRow& row : kOpRows)
    if (row.op == op) return &row;
  return nullptr;
}

// Largest reply record, for the measuring pass's scratch record.
constexpr size_t MaxReplyRecord() {
  // The scratch record must hold any reply, so it is sized to the largest record in the table.
  size_t most = 0;
  for (const OpRow& row : kOpRows) most = std::max(most, row.record_size);
  return most;
}
constexpr size_t kMaxReplyRecord = MaxReplyRecord();

}  // namespace

// 0 for an op without a row.
size_t ReplyRecordSize(uint16_t op) {
  const OpRow* row = FindOpRow(op);
  return row ? row->record_size : 0;
}

// Null when the record is null, the op has no row, or its reply holds no block.
DqtpMemoryBlock* ReplyBlock(uint16_t op, void* record) {
  const OpRow* row = FindOpRow(op);
  if (!record || !row || row->block_offset == kNoBlock) return nullptr;
  return reinterpret_cast<DqtpMemoryBlock*>(static_cast<uint8_t*>(record) + row->block_offset);
}

// Checks run in order: null header or packet, then the header version, then the op's row or
// encoder, then the request, each failing with its own code.
int EncodeRequest(DqtpHeader* header, const void* request, std::vector<uint8_t>* packet) {
  if (!header || !packet) return kCoderInvalidArgument;
  if (header->version != kVersion) return kCoderMalformedPacket;
  const OpRow* row = FindOpRow(header->op);
  if (!row || !row->encode) return kCoderNoOpRow;
  if (!request) return kCoderInvalidArgument;
  // The data length is a u16: data that do not fit are refused. The packet keeps only the
  // bytes written (it stays with its request until the request ends).
  std::vector<uint8_t> room(kHeaderSize + 0xFFFF);
  ByteWriter w(room.data() + kHeaderSize, 0xFFFF);
  int res = row->encode(request, w);
  if (res) return res;
  // The writer has failed when the data would pass 0xFFFF bytes; such a request is refused as
  // invalid.
  if (!w.Ok()) return kCoderInvalidArgument;
  header->data_length = static_cast<uint16_t>(w.Offset());
  EncodeHeader(*header, room.data());
  // Only the header and the bytes written are kept; a Get yields the header plus 6 data bytes.
  packet->assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + w.Offset()));
  return kCoderDone;
}

// Only blocks flagged as allocated by the decoder are freed and reset; a caller's own buffer is
// never freed here.
void FreeBlock(DqtpMemoryBlock* block) {
  if (block && (block->flags & kBlockAllocated)) {
    std::free(block->pointer);
    block->pointer = nullptr;
    block->size = 0;
    block->flags = 0;
  }
}

// The record itself goes to std::free, so it must come from malloc or calloc, as records that
// DecodePacket allocates do.
void FreeReply(uint16_t op, void* record) {
  if (!record) return;
  FreeBlock(ReplyBlock(op, record));
  std::free(record);
}

DecodeResult DecodePacket(const uint8_t* packet, size_t length, const uint8_t* request_packet,
                          size_t request_length, void* record) {
  DecodeResult out;
  out.record = record;
  DqtpHeader h;
  // A bad header leaves decoded false and op and status unset.
  if (DecodeHeader(packet, length, &h) != kCoderDone) {
    out.coder = kCoderMalformedPacket;
    return out;
  }
  out.op = h.op;
  out.status = h.status;
  bool listing = h.op == kOpList || h.op == kOpListAttributes || h.op == kOpListObjects ||
                 h.op == kOpListObjectAttributes;
  bool decode;
  // Statuses 1 and 18 always decode; status 4 decodes only listing replies; an event report with
  // any other status decodes and is reported with status 0; all else returns with decoded false
  // and no coder error.
  if (h.status == 1 || h.status == 18) {
    decode = true;
  } else if (h.status == 4) {
    decode = listing;
  } else if (h.op == kOpEvent) {
    out.status = 0;
    decode = true;
  } else {
    decode = false;
  }
  if (!decode) return out;
  // The status check comes first, so an unknown op with a status that is not decoded returns
  // without kCoderNoOpRow.
  const OpRow* row = FindOpRow(h.op);
  if (!row) {
    out.coder = kCoderNoOpRow;
    return out;
  }
  // The declared data must fit in the packet and reach the row's least; a Get reply declaring 6
  // bytes against a least of 7 is short data.
  if (h.data_length > length - kHeaderSize || h.data_length < row->least_reply_data) {
    out.coder = kCoderShortData;
    return out;
  }
  ReplyContext context;
  // The request's own data length field sits at offset 8 of its header.
  if (h.op == kOpEcho && request_packet && request_length >= kHeaderSize)
    context.request_data_length = zp::LoadBe16(request_packet + 8);  // its data length field

  // Measuring pass into a scratch record: checks every length and sizes the block.
  alignas(std::max_align_t) uint8_t scratch[kMaxReplyRecord] = {};
  // The measuring pass decodes into scratch with a non-writing arena, so it checks every length
  // and counts the block bytes without touching the caller's record.
  ByteReader r(packet + kHeaderSize, h.data_length);
  Arena measure;
  int res = row->decode(r, measure, scratch, context);
  if (res) {
    out.coder = res;
    return out;
  }
  // Block sizes are 16-bit: a reply that would decode larger is refused.
  if (measure.used > 0xFFFF) {
    out.coder = kCoderNoMemory;
    return out;
  }
  // Without a caller's record, a zero-filled one of the row's size is allocated and handed back on
  // success.
  bool own_record = !record;
  uint8_t* rec = static_cast<uint8_t*>(record);
  if (own_record) {
    rec = static_cast<uint8_t*>(std::calloc(1, row->record_size));
    if (!rec) {
      out.coder = kCoderNoMemory;
      return out;
    }
  }
  DqtpMemoryBlock* block = ReplyBlock(h.op, rec);
  size_t needed = measure.used;
  bool allocated_here = false;
  void* old_pointer = block ? block->pointer : nullptr;
  if (block && needed) {
    // An empty block (null and 0) gets exactly the measured bytes and flags saying the decoder
    // allocated it and it may grow.
    if (!block->pointer && block->size == 0) {
      block->pointer = std::malloc(needed);
      if (!block->pointer) res = kCoderNoMemory;
      else block->size = static_cast<uint16_t>(needed), block->flags = kBlockAllocated | kBlockMayGrow | kBlockHeldForCallback, allocated_here = true;
    } else if (block->size < needed) {
      // A too-small block fails unless it may grow; a caller's own buffer is replaced by fresh
      // memory and left untouched, while a decoder-made one is reallocated. With {small, 16, may
      // grow} and 40 needed, 40 bytes are allocated and flagged allocated and grown.
      if (!(block->flags & kBlockMayGrow)) {
        res = kCoderBufferTooSmall;
      } else {
        void* grown = (block->flags & kBlockAllocated) ? std::realloc(block->pointer, needed) : std::malloc(needed);
        if (!grown) {
          res = kCoderNoMemory;
        } else {
          block->pointer = grown;
          block->size = static_cast<uint16_t>(needed);
          block->flags |= kBlockAllocated | kBlockGrown;
        }
      }
    }
    // A large enough block is used as it is; only the bytes needed are zeroed, and a needed size
    // of 0 leaves the block untouched.
    if (!res) std::memset(block->pointer, 0, needed);
  }
  if (!res) {
    // The filling pass reads the same bytes again, now writing the variable parts into the block
    // from its start.
    ByteReader again(packet + kHeaderSize, h.data_length);
    Arena fill;
    fill.writing = true;
    fill.base = block ? static_cast<uint8_t*>(block->pointer) : nullptr;
    res = row->decode(again, fill, rec, context);
  }
  // On failure, a block allocated in this call is freed and restored to its old pointer, while a
  // grown block stays flagged allocated so that FreeBlock still releases it; an own record is
  // freed and none is returned.
  if (res) {
    if (allocated_here) {
      std::free(block->pointer);
      block->pointer = old_pointer;
      block->size = 0;
      block->flags = 0;
    }
    if (own_record) std::free(rec);
    out.record = own_record ? nullptr : record;
    out.coder = res;
    return out;
  }
  out.record = rec;
  out.decoded = true;
  return out;
}

// Ids 1–32 take bit id−1 of word 0; ids 33–132 fold onto word 1 at (id−101) mod 32, the added 32
// keeping negatives positive, so 101 sets bit 0 and 33 sets bit 28; ids 133–232 fold onto word 2
// likewise from 201; other ids set nothing.
void EventMask::Set(uint16_t id) {
  if (id >= 1 && id <= 32) words[0] |= 1u << (id - 1);
  else if (id >= 33 && id <= 132) words[1] |= 1u << (((id - 101) % 32 + 32) % 32);
  else if (id >= 133 && id <= 232) words[2] |= 1u << (((id - 201) % 32 + 32) % 32);
}

bool EventMask::Has(uint16_t id) const {
  // Id 0 asks whether any event is set at all.
  if (id == 0) return !Empty();
  // Building a mask of the one id makes Has fold ids exactly as Set does, so ids sharing a bit
  // answer alike, and out-of-range ids answer false.
  EventMask one;
  one.Set(id);
  return (one.words[0] & words[0]) || (one.words[1] & words[1]) || (one.words[2] & words[2]);
}

}  // namespace dqtp
