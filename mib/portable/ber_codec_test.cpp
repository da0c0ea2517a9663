/*
 * Checks the BER encoder and decoder by comparing exact bytes. The encoding tests build lengths,
 * numbers, object identifiers, bindings and whole GetRequest messages, compare them with
 * hand-written bytes, and check that MessageSize predicts the encoder's output length. The
 * decoding tests assemble GetResponse and v1 Trap datagrams with the local Response, Binding and
 * Trap helpers, which wrap inner content from the inside out. They then check the decoded fields,
 * the size limits, which status a bad header gets as against a bad binding, and that every
 * truncation is refused.
 */
#include "mib/portable/ber_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BerEncode, LengthsNumbersAndIdentifiers) {
  // Up to 127 a length takes one byte. From 128 the first byte is 0x80 plus the count of length
  // bytes that follow, so 256 becomes 0x82 0x01 0x00. LengthFieldSize must agree with what
  // AppendLength writes.
  struct { size_t length; Bytes expected; } lengths[] = {
      {127, {0x7F}}, {128, {0x81, 0x80}}, {255, {0x81, 0xFF}}, {256, {0x82, 0x01, 0x00}}};
  for (auto& c : lengths) {
    Bytes out;
    AppendLength(out, c.length);
    EXPECT_EQ(out, c.expected) << c.length;
    EXPECT_EQ(LengthFieldSize(c.length), c.expected.size());
  }
  // An INTEGER encodes its 32 bits as signed, in as few bytes as keep the sign: 0xFFFFFFFF is -1,
  // so one 0xFF. 128 needs 0x00 0x80, and -129 (0xFFFFFF7F) becomes 0xFF 0x7F. The unsigned tags
  // need a zero byte whenever the top content bit is set, so TimeTicks 200 (0xC8) takes two bytes.
  struct { uint8_t tag; uint32_t value; Bytes expected; } numbers[] = {
      {kTagInteger, 127, {2, 1, 0x7F}},
      {kTagInteger, 128, {2, 2, 0x00, 0x80}},
      {kTagInteger, 0xFFFFFFFF, {2, 1, 0xFF}},
      {kTagInteger, static_cast<uint32_t>(-129), {2, 2, 0xFF, 0x7F}},
      {kTagInteger, 0x80000000, {2, 4, 0x80, 0, 0, 0}},
      // Unsigned types stay non-negative: a leading zero byte above 0x7FFFFFFF.
      {kTagCounter, 0x80000000, {0x41, 5, 0x00, 0x80, 0, 0, 0}},
      {kTagGauge, 0xFFFFFFFF, {0x42, 5, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kTagTimeTicks, 200, {0x43, 2, 0x00, 0xC8}},
      {kTagCounter, 5, {0x41, 1, 5}},
  };
  for (auto& c : numbers) {
    Bytes out;
    AppendNumber(out, c.tag, c.value);
    EXPECT_EQ(out, c.expected) << std::hex << c.value;
  }
  // The first two arcs share one byte, 40 * 1 + 3 = 43 = 0x2B. Each later arc below 128 takes one
  // byte.
  const uint16_t printer_mib[] = {1, 3, 6, 1, 2, 1, 43};
  Bytes out;
  ASSERT_EQ(AppendOid(out, printer_mib, 7), kMibOk);
  EXPECT_EQ(out, (Bytes{6, 6, 0x2B, 6, 1, 2, 1, 0x2B}));
  // Larger arcs are written in base 128, with the high bit set on every byte but the last. 200 =
  // 1*128 + 72 gives 0x81 0x48. 65535 = 3*16384 + 127*128 + 127 gives 0x83 0xFF 0x7F, so a 16-bit
  // arc never needs more than three bytes.
  const uint16_t big[] = {1, 3, 200, 20000, 65535};
  out.clear();
  ASSERT_EQ(AppendOid(out, big, 5), kMibOk);
  EXPECT_EQ(out, (Bytes{6, 9, 0x2B, 0x81, 0x48, 0x81, 0x9C, 0x20, 0x83, 0xFF, 0x7F}));
  // Arc 2 allows a second arc of 40 and more.
  const uint16_t arc2[] = {2, 100};
  out.clear();
  // With first arc 2 the shared byte is 80 + 100 = 180, which needs two bytes: 0x81 0x34.
  ASSERT_EQ(AppendOid(out, arc2, 2), kMibOk);
  EXPECT_EQ(out, (Bytes{6, 2, 0x81, 0x34}));
  // Refused: one sub-identifier, a first arc of 3, content above 100 bytes.
  const uint16_t bad_first[] = {3, 1};
  EXPECT_EQ(AppendOid(out, printer_mib, 1), kMibEncodeFailed);
  EXPECT_EQ(AppendOid(out, bad_first, 2), kMibEncodeFailed);
  // 0x4000 = 16384 takes three bytes. With 1.3 sharing one byte, 36 arcs give 1 + 34 * 3 = 103
  // content bytes, which is over the limit.
  std::vector<uint16_t> long_oid(36, 0x4000);
  long_oid[0] = 1;
  long_oid[1] = 3;
  EXPECT_EQ(AppendOid(out, long_oid.data(), long_oid.size()), kMibEncodeFailed);
  long_oid.resize(35);  // 1 + 33 * 3 = 100 bytes
  EXPECT_EQ(AppendOid(out, long_oid.data(), long_oid.size()), kMibOk);
}

TEST(BerEncode, BindingValuesAndRefusals) {
  const uint16_t name[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  Bytes four = NumberBytes(0x80000001);
  Bytes text = {'a', 'b'};
  uint8_t flag = 1;
  const uint16_t value_oid[] = {1, 3, 6};
  // Each BerValue gives a tag, a byte pointer and count, and an identifier pointer and count. The
  // last three cases pair a tag with bytes it cannot take, or use an unknown tag.
  struct { BerValue value; int32_t result; Bytes value_bytes; } cases[] = {
      {{kTagNull, nullptr, 0, nullptr, 0}, kMibOk, {5, 0}},
      {{kTagTimeTicks, four.data(), 4, nullptr, 0}, kMibOk, {0x43, 5, 0, 0x80, 0, 0, 1}},
      {{kTagOctetString, text.data(), 2, nullptr, 0}, kMibOk, {4, 2, 'a', 'b'}},
      {{kTagBoolean, &flag, 1, nullptr, 0}, kMibOk, {1, 1, 1}},
      {{kTagObjectId, nullptr, 0, value_oid, 3}, kMibOk, {6, 2, 0x2B, 6}},
      {{kTagInteger, text.data(), 2, nullptr, 0}, kMibValueNotConvertible, {}},
      {{kTagBoolean, text.data(), 2, nullptr, 0}, kMibValueNotConvertible, {}},
      {{0x46, four.data(), 4, nullptr, 0}, kMibValueNotConvertible, {}},
  };
  for (auto& c : cases) {
    Bytes out;
    ASSERT_EQ(AppendBinding(out, name, 9, c.value), c.result) << int(c.value.tag);
    // Refused bindings are checked only by their result code.
    if (c.result != kMibOk) continue;
    // The binding SEQUENCE holds the name, 6, 8 and eight content bytes (10 bytes in all, since
    // 1.3 shares 0x2B), followed by the value's encoding.
    Bytes expected = {0x30, uint8_t(10 + c.value_bytes.size()), 6, 8, 0x2B, 6, 1, 2, 1, 1, 3, 0};
    expected.insert(expected.end(), c.value_bytes.begin(), c.value_bytes.end());
    EXPECT_EQ(out, expected);
  }
}

// The size rule must give the exact length of the message the encoder builds.
TEST(BerEncode, MessageSizeRuleIsExact) {
  // A fixed seed makes every run draw the same cases.
  std::mt19937 random(7);
  // The ids sit on both sides of each point where a signed INTEGER grows a byte (127/128,
  // 32767/32768, 0x7FFFFF/0x800000) and include negatives.
  const int32_t ids[] = {1, 127, 128, 32767, 32768, 0x7FFFFF, 0x800000, 0x40001, -1, -200};
  for (int round = 0; round < 400; ++round) {
    size_t community = 1 + random() % 255;  // lengths of 128 and above take a 2-byte field
    // The list length stays at most 480 minus the community length, so outer lengths fall both
    // below and above 128 and 256.
    size_t list = 1 + random() % (480 - community);
    int32_t id = ids[random() % 10];
    // The binding bytes are filler: the size rule is given only their count.
    Bytes bindings(list, 0x30), text(community, 'c'), out;
    ASSERT_EQ(EncodeMessage(kPduGetRequest, text.data(), community, id, bindings.data(), list, out),
              kMibOk);
    ASSERT_EQ(MessageSize(list, community, id), out.size()) << list << " " << community << " " << id;
  }
  // An empty binding list or an empty community makes the size rule return 0.
  EXPECT_EQ(MessageSize(0, 6, 1), 0u);
  EXPECT_EQ(MessageSize(10, 0, 1), 0u);
}

TEST(BerEncode, GetRequestLayout) {
  const uint16_t name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  Bytes binding, out;
  ASSERT_EQ(AppendBinding(binding, name, 9, {kTagNull, nullptr, 0, nullptr, 0}), kMibOk);
  const uint8_t community[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  ASSERT_EQ(EncodeMessage(kPduGetRequest, community, 6, 0x30001, binding.data(), binding.size(), out),
            kMibOk);
  // Reading the expected bytes: outer SEQUENCE of 40 bytes, version 0, community, GetRequest PDU
  // 0xA0, request id 0x30001 as 03 00 01, error status and index 0, then the list and one binding
  // with a NULL value.
  Bytes expected = {0x30, 0x28, 2, 1, 0, 4, 6, 'p', 'u', 'b', 'l', 'i', 'c', 0xA0, 0x1B, 2, 3, 3,
                    0, 1, 2, 1, 0, 2, 1, 0, 0x30, 0x0E, 0x30, 0x0C, 6, 8, 0x2B, 6, 1, 2, 1, 1,
                    1, 0, 5, 0};
  EXPECT_EQ(out, expected);
}

// A GetResponse with the given binding content (the bytes inside the binding list).
Bytes Response(const Bytes& list, uint8_t version = 0, uint8_t error = 0) {
  // The request id 0x0102, error index 0 and community "p" are fixed. The lengths are appended
  // inside out, because each outer length depends on the size of what it wraps.
  Bytes pdu = {2, 2, 0x01, 0x02, 2, 1, error, 2, 1, 0, 0x30};
  AppendLength(pdu, list.size());
  pdu.insert(pdu.end(), list.begin(), list.end());
  Bytes msg = {2, 1, version, 4, 1, 'p', 0xA2};
  AppendLength(msg, pdu.size());
  msg.insert(msg.end(), pdu.begin(), pdu.end());
  Bytes out = {0x30};
  AppendLength(out, msg.size());
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

Bytes Binding(const Bytes& value) {
  Bytes b = {6, 3, 0x2B, 6, 1};
  b.insert(b.end(), value.begin(), value.end());
  Bytes out = {0x30};
  AppendLength(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(BerDecode, ValuesOfEveryTag) {
  // Decoded number bytes equal NumberBytes of the 32-bit result. INTEGER 0xFF sign-extends to
  // 0xFFFFFFFF, while the unsigned tags zero-extend, so TimeTicks 0x80 stays 0x80. NULL decodes to
  // the single byte 0.
  struct { Bytes value; uint8_t tag; Bytes bytes; } cases[] = {
      {{2, 1, 0xFF}, kTagInteger, NumberBytes(0xFFFFFFFF)},
      {{2, 4, 0x7F, 0xFF, 0xFF, 0xFF}, kTagInteger, NumberBytes(0x7FFFFFFF)},
      {{0x41, 5, 0, 0x80, 0, 0, 0}, kTagCounter, NumberBytes(0x80000000)},   // as real agents send it
      {{0x42, 4, 0xFF, 0xFF, 0xFF, 0xFF}, kTagGauge, NumberBytes(0xFFFFFFFF)},  // zero-extended
      {{0x43, 1, 0x80}, kTagTimeTicks, NumberBytes(0x80)},
      {{5, 0}, kTagNull, {0}},
      {{4, 0}, kTagOctetString, {}},
      {{0x40, 4, 10, 0, 0, 1}, kTagIpAddress, {10, 0, 0, 1}},
      {{0x44, 2, 9, 9}, kTagOpaque, {9, 9}},
      {{1, 1, 0xFF}, kTagBoolean, {0xFF}},
  };
  for (auto& c : cases) {
    DecodedResponse r;
    ASSERT_EQ(DecodeGetResponse(Response(Binding(c.value)).data(), Response(Binding(c.value)).size(), r),
              DecodeStatus::kOk) << int(c.value[0]);
    ASSERT_EQ(r.bindings.size(), 1u);
    EXPECT_EQ(r.bindings[0].tag, c.tag);
    EXPECT_EQ(r.bindings[0].bytes, c.bytes);
    EXPECT_EQ(r.request_id, 0x0102);
    EXPECT_EQ(r.bindings[0].name, (Oid{1, 3, 6, 1}));
  }
  DecodedResponse r;
  // The value is 2.100.65535: 0x81 0x34 is 180, and 0x83 0xFF 0x7F is 65535.
  Bytes oid_value = Response(Binding({6, 5, 0x81, 0x34, 0x83, 0xFF, 0x7F}));
  ASSERT_EQ(DecodeGetResponse(oid_value.data(), oid_value.size(), r), DecodeStatus::kOk);
  EXPECT_EQ(r.bindings[0].tag, kTagObjectId);
  EXPECT_EQ(r.bindings[0].oid, (Oid{2, 100, 0xFFFF}));  // first arc 2 takes b - 80
}

// A response decoded into one that held other bindings keeps nothing of them.
TEST(BerDecode, ReusedResponseHoldsOnlyTheNewBindings) {
  Bytes three = Binding({6, 5, 0x81, 0x34, 0x83, 0xFF, 0x7F});
  Bytes text = Binding({4, 3, 'a', 'b', 'c'});
  three.insert(three.end(), text.begin(), text.end());
  three.insert(three.end(), text.begin(), text.end());
  // The first response holds an identifier value and three bindings, so anything left over from it
  // would show in the second decode.
  Bytes first = Response(three), second = Response(Binding({2, 1, 7}));
  DecodedResponse r;
  ASSERT_EQ(DecodeGetResponse(first.data(), first.size(), r), DecodeStatus::kOk);
  ASSERT_EQ(r.bindings.size(), 3u);
  ASSERT_EQ(DecodeGetResponse(second.data(), second.size(), r), DecodeStatus::kOk);
  ASSERT_EQ(r.bindings.size(), 1u);
  EXPECT_EQ(r.bindings[0].tag, kTagInteger);
  EXPECT_EQ(r.bindings[0].bytes, NumberBytes(7));
  // A non-identifier value leaves oid empty even though the earlier decode filled it.
  EXPECT_TRUE(r.bindings[0].oid.empty());
  EXPECT_EQ(r.bindings[0].name, (Oid{1, 3, 6, 1}));
}

TEST(BerDecode, RefusedMessagesAndBindings) {
  // Whole message dropped.
  struct { Bytes message; const char* why; } dropped[] = {
      {Response(Binding({5, 0}), 1), "version 1"},
      {{0x30, 0x80, 2, 1, 0, 0, 0}, "indefinite length"},
      {{0x30, 0x85, 0, 0, 0, 0, 1}, "length of 5 bytes"},
      {{0x30, 0x84, 0, 1, 0, 0}, "length above 65535"},
      {{0x30, 3, 2, 1}, "length beyond the data"},
      {{}, "empty"},
  };
  // A fault in the outer layers (version, a length form, a length beyond the data, no data) drops
  // the whole message as kBadMessage. 0x84 0 1 0 0 is 65536.
  for (auto& c : dropped) {
    DecodedResponse r;
    EXPECT_EQ(DecodeGetResponse(c.message.data(), c.message.size(), r), DecodeStatus::kBadMessage) << c.why;
  }
  // Header decodes, a binding does not: the request id is still known.
  struct { Bytes list; const char* why; } bad_bindings[] = {
      {Binding({0x41, 5, 1, 0, 0, 0, 0}), "5-byte counter without its zero byte"},
      {Binding({0x41, 6, 0, 0, 0, 0, 0, 1}), "6-byte counter"},
      {Binding({2, 5, 0, 0x80, 0, 0, 0}), "5-byte INTEGER"},
      {Binding({2, 0}), "empty INTEGER"},
      {Binding({5, 1, 0}), "NULL with content"},
      {Binding({0x46, 1, 1}), "unknown tag"},
      {Binding({6, 4, 0x2B, 0x84, 0x80, 0x00}), "sub-identifier 65536"},
      {{0x30, 8, 6, 3, 0x2B, 6, 1, 5, 0, 5}, "binding not consumed exactly"},
      {{0x30, 7, 6, 5, 0x2B, 0x81, 0x80, 0x80, 0x00}, "name sub-identifier above 65535"},
  };
  for (auto& c : bad_bindings) {
    DecodedResponse r;
    Bytes m = Response(c.list);
    EXPECT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kBadBindings) << c.why;
    EXPECT_EQ(r.request_id, 0x0102) << c.why;
  }
  // Names of more than 50 sub-identifiers, strings over 500 bytes.
  Bytes long_name = {6, 51, 0x2B};
  long_name.insert(long_name.end(), 50, 1);
  // The binding length is the name's bytes plus the two bytes of a NULL value.
  Bytes list = {0x30, uint8_t(long_name.size() + 2)};
  list.insert(list.end(), long_name.begin(), long_name.end());
  list.insert(list.end(), {5, 0});
  DecodedResponse r;
  Bytes m = Response(list);
  EXPECT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kBadBindings);
  // 0x82 0x01 0xF5 declares 501 bytes and is refused. 0xF4 with one byte fewer declares 500 and
  // decodes, so 500 is the largest string accepted.
  Bytes text = {4, 0x82, 0x01, 0xF5};
  text.insert(text.end(), 501, 'x');
  m = Response(Binding(text));
  EXPECT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kBadBindings);
  text[3] = 0xF4;
  text.pop_back();
  m = Response(Binding(text));
  EXPECT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kOk);
}

TEST(BerDecode, EveryTruncationIsRefused) {
  Bytes list = Binding({0x41, 5, 0, 0x80, 0, 0, 0});
  Bytes second = Binding({4, 3, 'a', 'b', 'c'});
  list.insert(list.end(), second.begin(), second.end());
  Bytes m = Response(list);
  DecodedResponse r;
  ASSERT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kOk);
  EXPECT_EQ(r.bindings.size(), 2u);
  // Every prefix shorter than the whole message is refused, from the empty one through cuts inside
  // each length field and inside the 5-byte counter.
  for (size_t n = 0; n < m.size(); ++n) {
    Bytes cut(m.begin(), m.begin() + n);
    EXPECT_NE(DecodeGetResponse(cut.data(), cut.size(), r), DecodeStatus::kOk) << n;
  }
}

Bytes Trap(const Bytes& stamp, const Bytes& list) {
  Bytes pdu = {6, 3, 0x2B, 6, 1, 0x40, 4, 127, 0, 0, 2, 2, 1, 6, 2, 1, 5};
  pdu.insert(pdu.end(), stamp.begin(), stamp.end());
  pdu.push_back(0x30);
  AppendLength(pdu, list.size());
  pdu.insert(pdu.end(), list.begin(), list.end());
  Bytes msg = {2, 1, 0, 4, 6, 'p', 'u', 'b', 'l', 'i', 'c', 0xA4};
  AppendLength(msg, pdu.size());
  msg.insert(msg.end(), pdu.begin(), pdu.end());
  Bytes out = {0x30};
  AppendLength(out, msg.size());
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

TEST(BerDecode, Traps) {
  DecodedTrap t;
  // The 5-byte TimeTicks 0x00 0x80 0 0 1 must come out as the unsigned 0x80000001.
  Bytes m = Trap({0x43, 5, 0, 0x80, 0, 0, 1}, Binding({2, 1, 7}));
  ASSERT_TRUE(DecodeTrap(m.data(), m.size(), t));
  EXPECT_EQ(t.enterprise, (Oid{1, 3, 6, 1}));
  EXPECT_EQ(t.generic, 6);
  EXPECT_EQ(t.specific, 5);
  EXPECT_EQ(t.time_stamp, 0x80000001u);
  EXPECT_EQ(t.community, (Bytes{'p', 'u', 'b', 'l', 'i', 'c'}));
  ASSERT_EQ(t.bindings.size(), 1u);
  m = Trap({2, 1, 9}, {});
  ASSERT_TRUE(DecodeTrap(m.data(), m.size(), t));
  EXPECT_EQ(t.time_stamp, 9u);
  EXPECT_TRUE(t.bindings.empty());
  m = Trap({4, 1, 9}, {});  // a time-stamp must be TimeTicks or INTEGER
  EXPECT_FALSE(DecodeTrap(m.data(), m.size(), t));
  // One undecodable binding fails the whole trap.
  m = Trap({2, 1, 9}, Binding({0x46, 1, 1}));
  EXPECT_FALSE(DecodeTrap(m.data(), m.size(), t));
  // A GetResponse is no trap, and a trap no GetResponse.
  Bytes response = Response(Binding({5, 0}));
  // The PDU tag keeps the two apart: 0xA2 is not a trap, and 0xA4 is dropped as a bad message.
  EXPECT_FALSE(DecodeTrap(response.data(), response.size(), t));
  m = Trap({2, 1, 9}, {});
  DecodedResponse r;
  EXPECT_EQ(DecodeGetResponse(m.data(), m.size(), r), DecodeStatus::kBadMessage);
}

}  // namespace
}  // namespace zp
