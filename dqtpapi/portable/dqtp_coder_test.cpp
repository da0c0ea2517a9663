/*
 * Tests exercise each path through the coder's tables. Requests go through EncodeRequest and are
 * compared byte for byte after the 20-byte header. Replies are built with TestPacket, decoded with
 * DecodePacket and read back through the record structs. Most tests let DecodePacket allocate the
 * record and release it with FreeReply for the same op; tests that pass their own record release
 * only its block with FreeBlock. A sweep over all 65536 op codes checks that the encoder, the
 * decoder, ReplyRecordSize and ReplyBlock agree on which ops have a row, and the event mask's word
 * and bit layout is checked last.
 */
#include "dqtpapi/portable/dqtp_coder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"
#include "dqtpapi/tests/dqtp_test_packets.h"

namespace dqtp {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns grouped hex text into bytes. Every non-hex character, such as spaces and the "|"
// separators, is skipped first, and then digits are read in pairs. An odd trailing digit is
// dropped, since the loop needs i + 1 inside the string. For example, "CD CA | 10" gives {0xCD,
// 0xCA, 0x10}.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A reply packet for op with sequence 1 and the given status word wrapped around data.
Bytes Reply(uint16_t op, uint16_t status, const Bytes& data) { return TestPacket(op, 1, status, data); }

// Returns the whole packet, header included, built from a fresh request header. The coder's result
// goes to *result only when a pointer is given. A refused request leaves the packet empty, as the
// Delete check expects a size of 0.
Bytes Encode(uint16_t op, const void* request, int* result = nullptr) {
  DqtpHeader h = MakeRequestHeader(op, 0, 0);
  Bytes packet;
  int res = EncodeRequest(&h, request, &packet);
  if (result) *result = res;
  return packet;
}

TEST(DqtpHeader, GetRequestGoldenAndFieldNumbers) {
  DqtpHeader h = MakeRequestHeader(kOpGet, 0, 0);
  h.sequence = 1;
  DqtpAttributeRequest get{601, 126};
  Bytes packet;
  ASSERT_EQ(EncodeRequest(&h, &get, &packet), kCoderDone);
  // Bytes 6 and 7 hold the sequence number, the same place the engine's Transmit stores it. It is
  // written into the packet directly so the golden bytes below show sequence 1.
  zp::StoreBe16(packet.data() + 6, 1);
  // Data length 6 sits at bytes 8 and 9, then come the data: object 601 as 00000259 and attribute
  // 126 as 007E, both big-endian.
  EXPECT_EQ(packet, Hex("CDCA 1004 0004 0001 0006 00000000 00000000 0000 00000259 007E"));
  uint32_t v = 0;
  EXPECT_EQ(ReadPacketField(packet.data(), packet.size(), kFieldDataLength, &v), kCoderDone);
  EXPECT_EQ(v, 6u);
  // Field numbers out of range, 9 here and -1 below, are refused with kCoderBadField, both when
  // read from a packet and when read from a header.
  EXPECT_EQ(ReadPacketField(packet.data(), packet.size(), 9, &v), kCoderBadField);
  EXPECT_EQ(ReadField(h, -1, &v), kCoderBadField);
  packet[2] = 0x11;  // a version without a coder row
  // Once the version byte no longer matches, even a valid field number is refused because the
  // packet as a whole is malformed.
  EXPECT_EQ(ReadPacketField(packet.data(), packet.size(), kFieldOp, &v), kCoderMalformedPacket);
  // Delete has no row; the event report is never sent.
  EXPECT_EQ(Encode(kOpDelete, &get, reinterpret_cast<int*>(&v)).size(), 0u);
  // v's storage is reused to hold the int result of the refused Delete encoding.
  EXPECT_EQ(static_cast<int>(v), kCoderNoOpRow);
}

TEST(DqtpCoder, RequestEncodingsPerOp) {
  uint16_t ids[] = {124, 118};
  // As a single big-endian word this encodes as 01020304 for both CancelJob and Enable.
  uint32_t job = 0x01020304;
  uint8_t param = 48;
  uint8_t raw[] = {1, 2, 3};
  DqtpListRequest list{0, 512, 1, 601, 2, 0};
  DqtpListAttributesRequest list_attributes{0, 0, 1, 601, 2, ids};
  DqtpListObjectsRequest list_objects{0, 512, 1, 201, 0};
  DqtpListObjectAttributesRequest loa{0, 1024, 1, 201, 2, ids};
  // Method 102 (0x66) goes without parameters, 103 (0x67) with one parameter byte 48 (0x30), and
  // 9000 (0x2328) with its three bytes sent raw.
  DqtpMethodRequest form_feed{0x01910000, 102, nullptr, 0};
  DqtpMethodRequest test_print{601, 103, &param, 1};
  DqtpMethodRequest raw_method{601, 9000, raw, 3};
  DqtpWordByte reset{601, 1};
  uint8_t text[] = {'a', 'b'};
  DqtpEchoRequest echo{text, 2};
  struct Case {
    uint16_t op;
    const void* request;
    const char* data;
  } cases[] = {
      {kOpEcho, &echo, "6162"},
      {kOpList, &list, "0000 0200 01 00000259 0002 0000"},
      {kOpListAttributes, &list_attributes, "0000 0000 01 00000259 0002 007C 0076"},
      {kOpListObjects, &list_objects, "0000 0200 01 00C9 0000"},
      {kOpListObjectAttributes, &loa, "0000 0400 01 00C9 0002 007C 0076"},
      {kOpExecuteMethod, &form_feed, "01910000 0066"},
      {kOpExecuteMethod, &test_print, "00000259 0067 30"},
      {kOpExecuteMethod, &raw_method, "00000259 2328 010203"},
      {kOpCancelJob, &job, "01020304"},
      {kOpEnable, &job, "01020304"},
      {kOpReset, &reset, "00000259 01"},
  };
  for (const Case& c : cases) {
    Bytes packet = Encode(c.op, c.request);
    ASSERT_GE(packet.size(), 20u) << c.op;
    EXPECT_EQ(Bytes(packet.begin() + 20, packet.end()), Hex(c.data)) << "op " << c.op;
    // The data length field at bytes 8 and 9 must equal the count of bytes behind the 20-byte
    // header.
    EXPECT_EQ(zp::LoadBe16(packet.data() + 8), packet.size() - 20);
  }
  // Method id 500 is refused with kCoderInvalidArgument, unlike 9000 above, whose parameter bytes
  // are sent raw.
  DqtpMethodRequest unknown{601, 500, nullptr, 0};
  int res = 0;
  Encode(kOpExecuteMethod, &unknown, &res);
  EXPECT_EQ(res, kCoderInvalidArgument);
  // A removal of kind 4 is refused before anything is encoded.
  DqtpListRemoval bad_kind{4, 601, 2, nullptr};
  Encode(kOpDeleteFromList, &bad_kind, &res);
  EXPECT_EQ(res, kCoderInvalidArgument);
}

// Each op code has one row or none. A row's parts agree with each other and with the
// protocol: the reply record's size and memory block, the least reply data its decoder
// takes (one byte less is short), and an encoder for every op the library sends. Every
// other op code, Delete among them, has no row anywhere.
TEST(DqtpCoder, EveryOperationHasOneConsistentRow) {
  // Marks a row whose reply record has no memory block.
  constexpr size_t kNone = ~size_t{0};
  struct Case {
    uint16_t op;
    size_t least_reply_data;
    size_t record_size;
    size_t block_offset;
    bool sent;
  } cases[] = {
      {kOpEcho, 1, sizeof(DqtpEchoReply), offsetof(DqtpEchoReply, block), true},
      {kOpSet, 7, sizeof(DqtpAttributeReply), offsetof(DqtpAttributeReply, block), true},
      {kOpGet, 7, sizeof(DqtpAttributeReply), offsetof(DqtpAttributeReply, block), true},
      {kOpList, 15, sizeof(DqtpListReply), offsetof(DqtpListReply, block), true},
      {kOpListAttributes, 9, sizeof(DqtpAttributeListReply), offsetof(DqtpAttributeListReply, block), true},
      {kOpListObjects, 11, sizeof(DqtpObjectListReply), offsetof(DqtpObjectListReply, block), true},
      {kOpAppendToList, 8, sizeof(DqtpListChangeReply), kNone, true},
      {kOpDeleteFromList, 8, sizeof(DqtpListChangeReply), kNone, true},
      {kOpEvent, 5, sizeof(DqtpEventReport), offsetof(DqtpEventReport, block), false},
      {kOpExecuteMethod, 6, sizeof(DqtpMethodReply), offsetof(DqtpMethodReply, block), true},
      {kOpCancelJob, 4, sizeof(DqtpWordReply), kNone, true},
      {kOpContinue, 8, sizeof(DqtpWordWordReply), kNone, true},
      {kOpEnable, 4, sizeof(DqtpWordReply), kNone, true},
      {kOpDisable, 4, sizeof(DqtpWordReply), kNone, true},
      {kOpReset, 5, sizeof(DqtpWordByteReply), kNone, true},
      {kOpListObjectAttributes, 6, sizeof(DqtpObjectAttributeReply), offsetof(DqtpObjectAttributeReply, block), true},
  };
  // A zeroed, maximally aligned buffer serves both as the request for every op and as the reply
  // record handed to ReplyBlock. The block's offset is then its distance from the buffer's start.
  alignas(std::max_align_t) uint8_t zeros[128] = {};
  // The counter is 32 bits wide so the loop can reach 0xFFFF and still end.
  for (uint32_t op = 0; op <= 0xFFFF; ++op) {
    const Case* c = nullptr;
    for (const Case& k : cases)
      if (k.op == op) c = &k;
    SCOPED_TRACE(op);
    int encoded = 0;
    Encode(static_cast<uint16_t>(op), zeros, &encoded);
    // An op without a row gets an empty data part, since there is no least size to use.
    Bytes least = Reply(static_cast<uint16_t>(op), 1, Bytes(c ? c->least_reply_data : 0));
    DecodeResult whole = DecodePacket(least.data(), least.size(), nullptr, 0, nullptr);
    // Only a decoded record is freed; a refused decode has already freed its own allocation.
    if (whole.decoded) FreeReply(static_cast<uint16_t>(op), whole.record);
    DqtpMemoryBlock* block = ReplyBlock(static_cast<uint16_t>(op), zeros);
    if (!c) {
      ASSERT_EQ(ReplyRecordSize(static_cast<uint16_t>(op)), 0u);
      ASSERT_EQ(block, nullptr);
      ASSERT_EQ(encoded, kCoderNoOpRow);
      ASSERT_EQ(whole.coder, kCoderNoOpRow);
      continue;
    }
    EXPECT_EQ(ReplyRecordSize(c->op), c->record_size);
    EXPECT_EQ(block ? static_cast<size_t>(reinterpret_cast<uint8_t*>(block) - zeros) : kNone, c->block_offset);
    // The encoder refuses exactly the ops the library never sends, which here is only the event
    // report.
    EXPECT_EQ(encoded == kCoderNoOpRow, !c->sent);
    EXPECT_NE(whole.coder, kCoderNoOpRow);
    EXPECT_NE(whole.coder, kCoderShortData);
    // One byte fewer than the least size must be refused as short, so least_reply_data is the
    // exact minimum, not just a size that happens to work.
    Bytes short_by_one = Reply(c->op, 1, Bytes(c->least_reply_data - 1));
    EXPECT_EQ(DecodePacket(short_by_one.data(), short_by_one.size(), nullptr, 0, nullptr).coder, kCoderShortData);
  }
}

TEST(DqtpCoder, RegistrationEntryAddresses) {
  uint16_t events[] = {3, 2, 8, 11};
  DqtpRegistrationEntry entry{4, events, 7, {}, 0xFFFFFFFF};
  const uint8_t ip[4] = {127, 0, 0, 1};
  entry.address = UdpAddress(ip, 0x1234);
  DqtpListChange append{3, 601, 2, 0, &entry};
  Bytes packet = Encode(kOpAppendToList, &append);
  // After the list-change prefix come the event count 4 and the ids 3, 2, 8 and 11, then notify
  // kind 7. Next is the address length 9, which is 2 type bytes + 1 count byte + 4 address bytes +
  // 2 port bytes. The address is type 2 with count 6, then 7F000001 and port 1234, and the entry
  // ends with the final word.
  EXPECT_EQ(Bytes(packet.begin() + 20, packet.end()),
            Hex("03 00000259 0002 0000 | 0004 0003 0002 0008 000B | 00000007 | 0009 | 0002 06 7F000001 1234 | FFFFFFFF"));
  // Type 10 on the wire: L 11, type 10, 8 bytes.
  entry.address = LocalReceiverAddress(nullptr, 0x55);
  packet = Encode(kOpAppendToList, &append);
  // The slice skips the 20 header bytes, the 9-byte list-change prefix, the 2-byte event count, 8
  // bytes of event ids and the 4-byte notify kind, and it drops the 4-byte final word. What
  // remains is the address, here of length 11 = 2 + 1 + 8.
  EXPECT_EQ(Bytes(packet.begin() + 20 + 9 + 2 + 8 + 4, packet.end() - 4), Hex("000B 000A 08 00000000 00000055"));
  // IPX: node, network, socket from their own fields.
  entry.address = DqtpAddress{3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  // The IPX address length is 15 = 2 + 1 + 12: a 6-byte node, a 4-byte network and a 2-byte
  // socket.
  SetIpxSocket(&entry.address, 0xB9B9);
  packet = Encode(kOpAppendToList, &append);
  EXPECT_EQ(Bytes(packet.begin() + 20 + 9 + 2 + 8 + 4, packet.end() - 4),
            Hex("000F 0003 0C 010203040506 0708090A B9B9"));
  // Another notify kind sends no address.
  entry.notify_kind = 1;
  packet = Encode(kOpAppendToList, &append);
  // The address length is 0 and only the final word follows it.
  EXPECT_EQ(Bytes(packet.end() - 6, packet.end()), Hex("0000 FFFFFFFF"));
  // An unknown address type is refused.
  entry.notify_kind = 7;
  entry.address.type = 11;
  int res = 0;
  Encode(kOpAppendToList, &append, &res);
  EXPECT_EQ(res, kCoderInvalidArgument);
}

// The caller passes its own record, and the value is laid out in a block that the library
// allocates.
TEST(DqtpCoder, DecodesStatusAttributeIntoCallerBlock) {
  // Get of 126: {u8, u8, octets}; the status octets of an online printer, code 10001.
  Bytes packet = Reply(kOpGet, 1, Hex("00000259 007E 01 02 07 01 00002711 00 00"));
  DqtpAttributeReply reply{};
  DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, &reply);
  ASSERT_EQ(d.coder, kCoderDone);
  EXPECT_TRUE(d.decoded);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(reply.object, 601u);
  EXPECT_EQ(reply.attribute, 126);
  ASSERT_NE(reply.value, nullptr);
  auto* v = static_cast<const DqtpByteByteOctets*>(reply.value);
  EXPECT_EQ(v->state, 1);
  EXPECT_EQ(v->reserved, 2);
  const DqtpOctets& octets = v->octets;
  EXPECT_EQ(octets.length, 7);
  // 00002711 follows the first octet, which gives 10001.
  EXPECT_EQ(zp::LoadBe32(octets.bytes + 1), 10001u);
  // These flags show the library allocated the buffer, so FreeBlock must release it; the caller's
  // record itself is not freed.
  EXPECT_EQ(reply.block.flags, kBlockAllocated | kBlockMayGrow | kBlockHeldForCallback);
  FreeBlock(&reply.block);
}

TEST(DqtpCoder, StatusRule) {
  struct Case {
    uint16_t op;
    uint16_t status;
    bool decoded;
    uint16_t result_status;
  } cases[] = {
      {kOpGet, 1, true, 1},   {kOpGet, 18, true, 18},  {kOpGet, 4, false, 4},  {kOpGet, 7, false, 7},
      {kOpList, 4, true, 4},  {kOpEvent, 4, false, 4}, {kOpEvent, 9, true, 0},
  };
  for (const Case& c : cases) {
    // Each body is a minimal valid reply for its op, so the status word alone decides whether data
    // are decoded.
    Bytes data = c.op == kOpGet ? Hex("00000259 0076 00") : c.op == kOpList ? Hex("0000 00 00000259 0002 0000 0000 0000") : Hex("00000259 00");
    Bytes packet = Reply(c.op, c.status, data);
    DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
    EXPECT_EQ(d.coder, kCoderDone) << c.op << "/" << c.status;
    EXPECT_EQ(d.decoded, c.decoded) << c.op << "/" << c.status;
    EXPECT_EQ(d.status, c.result_status);
    if (d.decoded) FreeReply(c.op, d.record);
  }
}

TEST(DqtpCoder, ListOfAttribute1013AndEmptyOctets) {
  // Get 1013: u8 count 2 of {u16, u32, octets}; the second octet string is empty.
  Bytes packet = Reply(kOpGet, 1, Hex("00000065 03F5 02 0001 0000000A 02 4142 0002 0000000B 00"));
  DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  auto* reply = static_cast<DqtpAttributeReply*>(d.record);
  auto* list = static_cast<DqtpList8*>(reply->value);
  ASSERT_EQ(list->count, 2);
  auto* rows = static_cast<DqtpErrorEntry*>(list->items);
  EXPECT_EQ(rows[0].code, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rows[0].octets.bytes), rows[0].octets.length), "AB");
  EXPECT_EQ(rows[1].octets.length, 0);
  // An empty octet string keeps a null byte pointer rather than pointing into the block.
  EXPECT_EQ(rows[1].octets.bytes, nullptr);
  FreeReply(kOpGet, d.record);
  // A list with count 0 has a null element array.
  packet = Reply(kOpList, 1, Hex("0000 00 00000259 0002 0000 0000 0000"));
  d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  // The list's count is 0 and it keeps a null values array.
  EXPECT_EQ(static_cast<DqtpListReply*>(d.record)->values, nullptr);
  FreeReply(kOpList, d.record);
}

// The agent reads the tray attributes through the records of dqtp_records.h: two elements
// of each, so the element stride is checked as well as the field places.
TEST(DqtpCoder, TrayElementsMatchTheirRecords) {
  // Attribute 0x0825 (2085) has two tray elements. The second element's kind byte and name read
  // correctly only if each element's size in the block equals sizeof(DqtpTrayEntry).
  Bytes packet = Reply(kOpGet, 1, Hex(
      "00000259 0825 02"
      " 0A 06 4D414E55414C 01 0002 00000000 00000000 00 00000000 00000000 00000000 00000000"
      "   01 01 06 01 FF"
      " 01 09 434153534554544532 02 00000007 00000000 00000000 00000000 00000000 00000000 00"
      "   00000000 00000000 00000000 00000000 02 00 04 50"));
  DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  auto* list = static_cast<DqtpList8*>(static_cast<DqtpAttributeReply*>(d.record)->value);
  ASSERT_EQ(list->count, 2);
  auto* trays = static_cast<DqtpTrayEntry*>(list->items);
  EXPECT_EQ(trays[0].kind, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(trays[0].name.bytes), trays[0].name.length), "MANUAL");
  EXPECT_EQ(trays[0].body.kind1.paper_size, 2);
  EXPECT_EQ(trays[0].volume_state, 1);
  ASSERT_EQ(trays[0].media.length, 1);
  EXPECT_EQ(trays[0].media.bytes[0], 6);
  EXPECT_EQ(trays[0].feed, 1);
  EXPECT_EQ(trays[0].percentage, 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(trays[1].name.bytes), trays[1].name.length), "CASSETTE2");
  EXPECT_EQ(trays[1].body_kind, 2);
  EXPECT_EQ(trays[1].body.kind2.first[0], 7u);
  EXPECT_EQ(trays[1].media.length, 0);
  EXPECT_EQ(trays[1].feed, 4);
  EXPECT_EQ(trays[1].percentage, 0x50);
  FreeReply(kOpGet, d.record);

  // Attribute 0x0826 (2086) holds capacity elements, 0x00FA = 250 and 0x01F4 = 500.
  packet = Reply(kOpGet, 1, Hex("00000259 0826 02 0A 00FA 01 00 01 01F4 01 00"));
  d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  list = static_cast<DqtpList8*>(static_cast<DqtpAttributeReply*>(d.record)->value);
  ASSERT_EQ(list->count, 2);
  auto* capacities = static_cast<DqtpTrayCapacity*>(list->items);
  EXPECT_EQ(capacities[0].capacity, 250);
  EXPECT_EQ(capacities[1].capacity, 500);
  FreeReply(kOpGet, d.record);

  // Attribute 0x0828 (2088) holds output tray elements. The second has name "BC", capacity 0x0064
  // = 100 and volume 0x28 = 40.
  packet = Reply(kOpGet, 1, Hex("00000259 0828 02 01 01 41 00 00FA 00 00 FF 02 02 4243 01 0064 00 01 43 28"));
  d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  list = static_cast<DqtpList8*>(static_cast<DqtpAttributeReply*>(d.record)->value);
  ASSERT_EQ(list->count, 2);
  auto* outputs = static_cast<DqtpOutputTrayEntry*>(list->items);
  EXPECT_EQ(outputs[0].volume, 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(outputs[1].name.bytes), outputs[1].name.length), "BC");
  EXPECT_EQ(outputs[1].capacity, 100);
  EXPECT_EQ(outputs[1].volume, 40);
  FreeReply(kOpGet, d.record);
}

TEST(DqtpCoder, Row26ElementsArePackedInSixBytes) {
  // Attribute 0x03EF (1007) holds elements of a 4-byte address followed by a 2-byte port.
  Bytes packet = Reply(kOpGet, 1, Hex("00000259 03EF 02 7F000001 0050 7F000002 0051"));
  DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  auto* list = static_cast<DqtpList8*>(static_cast<DqtpAttributeReply*>(d.record)->value);
  ASSERT_EQ(list->count, 2);
  // The second element starts 6 bytes in, with no padding between elements.
  const uint8_t* second = static_cast<const uint8_t*>(list->items) + 6;
  EXPECT_EQ(second[3], 2);
  uint16_t port;
  // The port is stored in host order, while the address bytes keep their order from the wire.
  std::memcpy(&port, second + 4, 2);
  EXPECT_EQ(port, 0x51);
  FreeReply(kOpGet, d.record);
}

TEST(DqtpCoder, EventReportsAndUnknownIds) {
  // An event report for object 601 with two entries, ids 2 and 11, each decoded into the body type
  // of its own id.
  Bytes packet = Reply(kOpEvent, 0, Hex("00000259 02 | 0002 00 00000007 05 02 4A31 | 000B 00 00000007 01 00000000 00"));
  DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  auto* report = static_cast<DqtpEventReport*>(d.record);
  ASSERT_EQ(report->count, 2);
  EXPECT_EQ(report->entries[0].event, 2);
  auto* job = static_cast<DqtpJobEventBody*>(report->entries[0].body);
  EXPECT_EQ(job->word, 7u);
  EXPECT_EQ(job->byte, 5);
  EXPECT_EQ(job->text.length, 2);
  EXPECT_EQ(report->entries[1].event, 11);
  EXPECT_EQ(static_cast<DqtpEvent11Body*>(report->entries[1].body)->byte, 1);
  FreeReply(kOpEvent, d.record);
  // An id without a row drops the whole report.
  packet = Reply(kOpEvent, 0, Hex("00000259 02 | 0003 00 00000001 01 00 | 0008 00 00000000 00 00"));
  d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  EXPECT_EQ(d.coder, kCoderUnknownId);
  EXPECT_EQ(d.record, nullptr);
}

TEST(DqtpCoder, EchoAndMethods) {
  uint8_t text[] = {'h', 'i'};
  DqtpEchoRequest echo{text, 2};
  Bytes request = Encode(kOpEcho, &echo);
  Bytes packet = Reply(kOpEcho, 1, Hex("686921"));
  DqtpEchoReply reply{};
  // Echo is the only decoder that looks at the request packet, so it is passed here.
  DecodeResult d = DecodePacket(packet.data(), packet.size(), request.data(), request.size(), &reply);
  ASSERT_TRUE(d.decoded);
  // The reply keeps all three bytes received, even though only two were sent.
  EXPECT_EQ(reply.length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.bytes), 3), "hi!");
  FreeBlock(&reply.block);
  // With an empty request the first reply byte lands in first and no byte array is set.
  DqtpEchoRequest empty{nullptr, 0};
  request = Encode(kOpEcho, &empty);
  reply = {};
  d = DecodePacket(packet.data(), packet.size(), request.data(), request.size(), &reply);
  EXPECT_EQ(reply.first, 'h');
  EXPECT_EQ(reply.bytes, nullptr);
  // Raw method results: every byte behind the method id.
  packet = Reply(kOpExecuteMethod, 1, Hex("00000259 2328 0A0B0C"));
  d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  ASSERT_TRUE(d.decoded);
  auto* method = static_cast<DqtpMethodReply*>(d.record);
  EXPECT_EQ(method->result_length, 3);
  EXPECT_EQ(static_cast<uint8_t*>(method->results)[2], 0x0C);
  FreeReply(kOpExecuteMethod, d.record);
  packet = Reply(kOpExecuteMethod, 1, Hex("00000259 01F4"));
  // Method 500 has no result layout, so the reply is refused with kCoderUnknownId.
  EXPECT_EQ(DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr).coder, kCoderUnknownId);
}

TEST(DqtpCoder, MemoryBlockRule) {
  // Attribute 124 (0x7C) carries five octets, which do not fit a 4-byte block.
  Bytes packet = Reply(kOpGet, 1, Hex("00000259 007C 05 4142434445"));
  uint8_t small[4];
  // A caller's block that is too small and may not grow: 8.
  DqtpAttributeReply reply{};
  reply.block = {small, sizeof small, 0};
  EXPECT_EQ(DecodePacket(packet.data(), packet.size(), nullptr, 0, &reply).coder, kCoderBufferTooSmall);
  // May grow: a new block of the library, flag 4 added.
  reply = {};
  reply.block = {small, sizeof small, kBlockMayGrow};
  ASSERT_EQ(DecodePacket(packet.data(), packet.size(), nullptr, 0, &reply).coder, kCoderDone);
  EXPECT_NE(reply.block.pointer, small);
  EXPECT_TRUE(reply.block.flags & kBlockGrown);
  FreeBlock(&reply.block);
  // Large enough: used as it is.
  alignas(8) uint8_t big[64];
  reply = {};
  reply.block = {big, sizeof big, 0};
  ASSERT_EQ(DecodePacket(packet.data(), packet.size(), nullptr, 0, &reply).coder, kCoderDone);
  EXPECT_EQ(reply.block.pointer, big);
  // The caller's own buffer needs no FreeBlock.
  EXPECT_EQ(static_cast<DqtpOctets*>(reply.value)->length, 5);
}

// Set data equal Get reply data, so a value encoded for Set decodes back to itself, and
// every truncation of a valid reply is refused without reading past it.
TEST(DqtpCoder, RoundTripsAndTruncations) {
  // Each value follows object 601. The comments name the value row and, where given, the attribute
  // in decimal.
  const char* values[] = {
      "002D | 05",                                                      // row 1
      "080C | 00000001 00000002",                                             // row 5 (2060)
      "0070 | 0002 0001 0002",                                          // row 6
      "0050 | 0001 0102 03",                                            // row 9
      "0006 | 0001 03 414243",                                          // row 13
      "0825 | 01 0A 02 4341 | "                                        // row 17 (2085)
      "  01 0001 00000002 00000003 04 00000005 00000006 00000007 00000008 | 05 00 06 07",
      "0826 | 01 01 0002 02 01 | 000000010000000200000003 000000040000000500000006 07 "
      "  00000008000000090000000A0000000B",                             // row 18 (2086)
      "0002 | 01 0001 0003 00000007 0009 0002 06 7F000002 B9B9 FFFFFFFF",  // row 21
      "03EF | 01 0A0B0C0D 0102",                                        // row 26 (1007)
      "03F1 | 0001 0005 02 00010002 00030004",                          // row 27 (1009)
      "07D7 | 1234",                                                    // row 2 (2007)
      "07D6 | 01020304",                                                // row 3 (2006)
      "0079 | 0001 0002",                                               // row 4 (121)
      "004C | 0002 00000001 00000002",                                  // row 7 (76)
      "0802 | 02 0102 0304",                                            // row 8 (2050)
      "004E | 01 00000009 01",                                          // row 10 (78)
      "003A | 01 0002 0003",                                            // row 11 (58)
      "007C | 03 414243",                                               // row 12 (124)
      "07D9 | 01 02 02 4142 03 04",                                     // row 14 (2009)
      "0828 | 01 01 03 414243 02 0004 05 00 06",                        // row 15 (2088)
      "07EE | 01 02 01 41",                                             // row 16
      "001B | 09 02 00 00",                                             // row 19 (27)
      "007E | 01 00 06 01 00002711 00",                                 // row 20 (126)
      "002E | 01 01 41 02 4243",                                        // row 22 (46)
      "0064 | 01 01 01 41 00 02",                                       // row 23 (100)
      "03F5 | 01 0001 0000000A 02 4142",                                // row 24 (1013)
      "03F0 | 7F000001 0050",                                           // row 25 (1008)
  };
  for (const char* v : values) {
    Bytes data = Hex(std::string("00000259 ") + v);
    Bytes packet = Reply(kOpGet, 1, data);
    DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
    ASSERT_TRUE(d.decoded) << v << " coder " << d.coder;
    auto* reply = static_cast<DqtpAttributeReply*>(d.record);
    // The decoded value is fed back unchanged as a Set request for the same object and attribute.
    DqtpAttributeValue set{reply->object, reply->attribute, reply->value};
    Bytes request = Encode(kOpSet, &set);
    EXPECT_EQ(Bytes(request.begin() + 20, request.end()), data) << v;
    FreeReply(kOpGet, d.record);
    // Every prefix, the empty one included, must be refused and must leave no record behind.
    for (size_t cut = 0; cut < data.size(); ++cut) {
      Bytes shorter = Reply(kOpGet, 1, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
      DecodeResult t = DecodePacket(shorter.data(), shorter.size(), nullptr, 0, nullptr);
      EXPECT_NE(t.coder, kCoderDone) << v << " cut " << cut;
      EXPECT_EQ(t.record, nullptr);
    }
  }
}

TEST(DqtpCoder, RegistrationEntryChecks) {
  struct Case {
    const char* entry;
    int coder;
  } cases[] = {
      {"0000 00000007 0009 0002 06 7F000002 B9B9 FFFFFFFF", kCoderDone},
      {"0000 00000007 0009 000B 06 7F000002 B9B9 FFFFFFFF", kCoderUnknownId},  // type 11
      {"0000 00000007 000A 0002 06 7F000002 B9B9 FFFFFFFF", kCoderShortData},  // L mismatch
      {"0000 00000007 0009 0002 07 7F000002 B9B9 FFFFFFFF", kCoderShortData},  // count mismatch
      {"0000 00000001 0000 FFFFFFFF", kCoderDone},
  };
  for (const Case& c : cases) {
    // Attribute 2 is a list with count 1 holding one registration entry. The address length must
    // equal 2 + 1 + the count byte, and the type must be known, for the decode to succeed.
    Bytes packet = Reply(kOpGet, 1, Hex(std::string("00000259 0002 01 ") + c.entry));
    DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
    EXPECT_EQ(d.coder, c.coder) << c.entry;
    if (d.decoded) FreeReply(kOpGet, d.record);
  }
}

TEST(DqtpCoder, EventMask) {
  struct Case {
    uint16_t id;
    int word;
    uint32_t bit;
  } cases[] = {{1, 0, 1u}, {32, 0, 1u << 31}, {101, 1, 1u}, {132, 1, 1u << 31}, {201, 2, 1u},
               {232, 2, 1u << 31}, {33, 1, 1u << 28}, {133, 2, 1u << 28}};
  // For id 33 the bit is (33 - 101) mod 32 = -68 mod 32 = 28 in word 1, and for id 133 it is (133
  // - 201) mod 32 = 28 in word 2.
  for (const Case& c : cases) {
    EventMask m;
    m.Set(c.id);
    EXPECT_EQ(m.words[c.word], c.bit) << c.id;
    EXPECT_TRUE(m.Has(c.id));
    EXPECT_TRUE(m.Has(0));
  }
  EventMask none;
  // Ids 0 and 233 lie outside 1-232, so they set nothing, and Has(0) on an empty mask is false.
  none.Set(0);
  none.Set(233);
  EXPECT_TRUE(none.Empty());
  EXPECT_FALSE(none.Has(0));
}

}  // namespace
}  // namespace dqtp
