/*
 * Encodes SNMPv1 request messages in BER and decodes GetResponse and Trap messages. The encoder
 * works out every element's size before writing, so each length is written once ahead of its
 * content. AppendBinding builds a binding list's content, EncodeMessage wraps it in the header,
 * and MessageSize predicts the wrapped size. Decoding goes through Reader, which splits an element
 * into tag, definite length and a sub-reader over its content. DecodeEnvelope checks the header
 * and hands over the PDU, whose fields the two public decoders read; DecodeBindingList then turns
 * each value into DecodedBinding form.
 */
#include "mib/portable/ber_codec.h"

namespace zp {

namespace {

// These are the tags read and written as unsigned, so they alone take the 5-byte form with a
// leading zero.
bool IsUnsignedTag(uint8_t tag) {
  return tag == kTagCounter || tag == kTagGauge || tag == kTagTimeTicks;
}

// Bytes of one sub-identifier in base 128 (values up to 65535 + 80 need at most 3).
size_t SubIdSize(uint32_t v) { return v >= 0x4000 ? 3 : v >= 0x80 ? 2 : 1; }

// Most significant 7-bit group first, each group but the last with the top bit set; e.g. 300 =
// 0x12C gives 0x82 0x2C.
void PutSubId(std::vector<uint8_t>& out, uint32_t v) {
  if (v >= 0x4000) out.push_back(static_cast<uint8_t>(0x80 | (v >> 14)));
  if (v >= 0x80) out.push_back(static_cast<uint8_t>(0x80 | ((v >> 7) & 0x7F)));
  out.push_back(static_cast<uint8_t>(v & 0x7F));
}

// Content length of an OBJECT IDENTIFIER element, or 0 when it cannot be encoded (fewer
// than two sub-identifiers, a bad first or second arc, content above 100 bytes).
size_t OidContentSize(const uint16_t* ids, size_t count) {
  // Arcs 0 and 1 allow a second arc of 0 to 39; arc 2 allows any, since the two are written as one
  // value 40 * first + second, e.g. {1, 3} as 43.
  if (count < 2 || ids[0] > 2 || (ids[0] < 2 && ids[1] >= 40)) return 0;
  size_t n = SubIdSize(40u * ids[0] + ids[1]);
  for (size_t i = 2; i < count; ++i) n += SubIdSize(ids[i]);
  // The 100-byte cap also keeps the content length within one length byte.
  return n > kMaxOidContentBytes ? 0 : n;
}

void PutOid(std::vector<uint8_t>& out, const uint16_t* ids, size_t count, size_t content_size) {
  out.push_back(kTagObjectId);
  out.push_back(static_cast<uint8_t>(content_size));  // at most 100: one length byte
  PutSubId(out, 40u * ids[0] + ids[1]);
  for (size_t i = 2; i < count; ++i) PutSubId(out, ids[i]);
}

// Content bytes of the shortest two's-complement form.
size_t SignedContentSize(int32_t v) {
  // A value needs a byte more when its top content bit would flip the sign; e.g. 200 takes 2 bytes
  // (0x00 0xC8), since 0xC8 alone reads as -56.
  if (v >= -128 && v <= 127) return 1;
  if (v >= -32768 && v <= 32767) return 2;
  if (v >= -8388608 && v <= 8388607) return 3;
  return 4;
}

// Tag plus one length byte, as the content is never more than 4 bytes.
size_t IntegerElementSize(int32_t v) { return 2 + SignedContentSize(v); }

// Reader of BER elements over one element's content; the bounds are the ByteReader's.
class Reader {
 public:
  // Copies share the same buffer; a sub-reader covers only one element's content.
  Reader(const uint8_t* p, size_t n) : in_(p, n) {}
  size_t left() const { return in_.Remaining(); }

  // Tag byte and definite length; the content must fit in what is left.
  bool Header(uint8_t* tag, size_t* length) {
    *tag = in_.U8();
    // Below 0x80 the byte is the length itself; otherwise its low bits count the big-endian length
    // bytes that follow, e.g. 0x82 0x01 0x2C gives 300.
    uint8_t first = in_.U8();
    size_t n = first;
    if (first >= 0x80) {
      size_t bytes = first & 0x7F;
      if (bytes == 0 || bytes > 4) return false;  // indefinite or too long
      const uint8_t* p = in_.Bytes(bytes);
      if (!p) return false;
      n = 0;
      for (size_t i = 0; i < bytes; ++i) {
        n = (n << 8) | p[i];
        // Lengths are capped at 65535, so the shifts cannot overflow n.
        if (n > 0xFFFF) return false;
      }
    }
    // The content must fit in what is left, so Expect and Element can take it whole.
    if (!in_.Ok() || n > in_.Remaining()) return false;
    *length = n;
    return true;
  }

  // An element of the given tag; its content as a sub-reader.
  bool Expect(uint8_t tag, Reader* content) {
    uint8_t t;
    size_t n;
    if (!Header(&t, &n) || t != tag) return false;
    *content = Reader(in_.Bytes(n), n);
    return true;
  }

  // The tag is not checked here; callers compare it themselves.
  bool Element(uint8_t* tag, const uint8_t** content, size_t* length) {
    if (!Header(tag, length)) return false;
    *content = in_.Bytes(*length);
    return true;
  }

  bool Integer(int32_t* out) {
    uint8_t tag;
    const uint8_t* c;
    size_t n;
    if (!Element(&tag, &c, &n) || tag != kTagInteger) return false;
    return SignedContent(c, n, out);
  }

  static bool SignedContent(const uint8_t* c, size_t n, int32_t* out) {
    if (n < 1 || n > 4) return false;
    // Sign extension: the fill of ones is shifted out by the bytes read, e.g. content 0xFF 0x38
    // gives 0xFFFFFF38, which is -200.
    uint32_t v = (c[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | c[i];
    *out = static_cast<int32_t>(v);
    return true;
  }

  // 1 to 4 content bytes, or 5 whose first is the zero byte that keeps a value of
  // 0x80000000 and above non-negative.
  static bool UnsignedContent(const uint8_t* c, size_t n, uint32_t* out) {
    if (n == 5 && c[0] == 0) {
      ++c;
      --n;
    }
    // A 5-byte form whose first byte is not zero stays at 5 and is refused here.
    if (n < 1 || n > 4) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | c[i];
    *out = v;
    return true;
  }

  static bool OidContent(const uint8_t* c, size_t n, size_t max_count, Oid* out) {
    out->clear();
    if (n == 0) return false;
    // Every sub-identifier ends in a byte without the top bit; the first holds two.
    size_t ends = 0;
    // Counting the bytes that end a sub-identifier bounds the count before any allocation; the +1
    // is for the first, which holds two arcs.
    for (size_t i = 0; i < n; ++i) ends += !(c[i] & 0x80);
    if (ends + 1 > max_count) return false;
    out->reserve(ends + 1);
    bool first = true;
    size_t i = 0;
    while (i < n) {
      uint32_t v = 0;
      size_t groups = 0;
      for (;;) {
        // Three 7-bit groups hold 21 bits; a fourth group is refused.
        if (i >= n || ++groups > 3) return false;  // truncated, or above 65535 + 80
        uint8_t b = c[i++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
      }
      if (first) {
        // Values below 80 split into arc 0 or 1; from 80 on the arc is 2, e.g. 43 gives {1, 3} and
        // 100 gives {2, 20}.
        uint32_t arc = v < 80 ? v / 40 : 2;
        uint32_t second = v - arc * 40;
        if (second > 0xFFFF) return false;
        out->push_back(static_cast<uint16_t>(arc));
        out->push_back(static_cast<uint16_t>(second));
        first = false;
      } else {
        if (v > 0xFFFF) return false;
        out->push_back(static_cast<uint16_t>(v));
      }
      if (out->size() > max_count) return false;
    }
    return true;
  }

 private:
  ByteReader in_;
};

// Reads one SEQUENCE {name, value} from the list and stores the value in the form DecodedBinding
// describes.
bool DecodeBinding(Reader& list, DecodedBinding* out) {
  Reader seq(nullptr, 0);
  if (!list.Expect(kTagSequence, &seq)) return false;
  uint8_t tag;
  const uint8_t* c;
  size_t n;
  if (!seq.Element(&tag, &c, &n) || tag != kTagObjectId ||
      !Reader::OidContent(c, n, kMaxNameSubIds, &out->name))
    return false;
  if (!seq.Element(&tag, &c, &n)) return false;
  out->tag = tag;
  // The binding may be reused from an earlier decode, so both value fields are cleared before one
  // is filled.
  out->bytes.clear();
  out->oid.clear();
  switch (tag) {
    case kTagBoolean:
      if (n != 1) return false;
      out->bytes.assign(c, c + 1);
      break;
    case kTagInteger: {
      int32_t v;
      if (!Reader::SignedContent(c, n, &v)) return false;
      out->bytes.resize(4);
      // Whatever its encoded length, an INTEGER is kept as 4 little-endian bytes.
      StoreLe32(out->bytes.data(), static_cast<uint32_t>(v));
      break;
    }
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks: {
      uint32_t v;
      if (!Reader::UnsignedContent(c, n, &v)) return false;
      out->bytes.resize(4);
      StoreLe32(out->bytes.data(), v);
      break;
    }
    case kTagOctetString:
    case kTagIpAddress:
    case kTagOpaque:
      if (n > kMaxStringValue) return false;
      out->bytes.assign(c, c + n);
      break;
    case kTagNull:
      if (n != 0) return false;
      out->bytes.assign(1, 0);
      break;
    case kTagObjectId:
      if (!Reader::OidContent(c, n, kMaxOidValueSubIds, &out->oid)) return false;
      break;
    default:
      return false;
  }
  return seq.left() == 0;  // a binding must be consumed exactly
}

bool DecodeBindingList(Reader& pdu, std::vector<DecodedBinding>& out) {
  Reader list(nullptr, 0);
  if (!pdu.Expect(kTagSequence, &list)) return false;
  // Count the bindings first so that the list is sized once; bindings already in out keep
  // their buffers for the new values.
  size_t count = 0;
  // The scan works on a copy, so list stays at its first binding; it checks only each element's
  // framing, and DecodeBinding checks the contents.
  for (Reader scan = list; scan.left() > 0; ++count) {
    uint8_t tag;
    const uint8_t* c;
    size_t n;
    if (!scan.Element(&tag, &c, &n)) {
      // On any failure the list is emptied rather than left partly filled.
      out.clear();
      return false;
    }
  }
  // Resizing keeps the DecodedBinding objects already in out, with their buffers.
  out.resize(count);
  for (DecodedBinding& binding : out) {
    if (!DecodeBinding(list, &binding)) {
      out.clear();
      return false;
    }
  }
  return true;
}

// SEQUENCE {version 0, community, PDU of the given tag}; the PDU's content as a reader.
bool DecodeEnvelope(const uint8_t* data, size_t size, uint8_t pdu_tag,
                    std::vector<uint8_t>& community, Reader* pdu) {
  Reader all(data, size);
  Reader msg(nullptr, 0);
  if (!all.Expect(kTagSequence, &msg)) return false;
  int32_t version;
  // Version 0 is SNMPv1; other versions are refused.
  if (!msg.Integer(&version) || version != 0) return false;
  uint8_t tag;
  const uint8_t* c;
  size_t n;
  if (!msg.Element(&tag, &c, &n) || tag != kTagOctetString) return false;
  community.assign(c, c + n);
  return msg.Expect(pdu_tag, pdu);
}

}  // namespace

// One byte below 128, 0x81 plus one byte below 256, 0x82 plus two bytes above that.
size_t LengthFieldSize(size_t length) { return length < 128 ? 1 : length < 256 ? 2 : 3; }

void AppendLength(std::vector<uint8_t>& out, size_t length) {
  if (length < 128) {
    out.push_back(static_cast<uint8_t>(length));
  } else if (length < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(length));
  } else {
    // E.g. 300 is written as 0x82 0x01 0x2C.
    uint8_t field[3] = {0x82};
    StoreBe16(field + 1, static_cast<uint16_t>(length));
    out.insert(out.end(), field, field + 3);
  }
}

void AppendNumber(std::vector<uint8_t>& out, uint8_t tag, uint32_t value) {
  // The value big-endian after a zero byte; the element takes the last n bytes of it.
  uint8_t content[5] = {0};
  StoreBe32(content + 1, value);
  // E.g. a Gauge of 0x80000000 takes 5 bytes 00 80 00 00 00; the same bits as INTEGER take 4 (80
  // 00 00 00, which is -2147483648); Counter 200 takes 00 C8.
  size_t n = IsUnsignedTag(tag) && (value & 0x80000000u)
                 ? 5
                 : SignedContentSize(static_cast<int32_t>(value));
  out.push_back(tag);
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), content + 5 - n, content + 5);
}

int32_t AppendOid(std::vector<uint8_t>& out, const uint16_t* ids, size_t count) {
  size_t content = OidContentSize(ids, count);
  if (content == 0) return kMibEncodeFailed;
  out.reserve(out.size() + 2 + content);
  PutOid(out, ids, count, content);
  return kMibOk;
}

namespace {

// Size of the whole value element, or 0 with *error set when the value cannot be encoded.
size_t ValueElementSize(const BerValue& value, int32_t* error) {
  *error = kMibValueNotConvertible;
  // The default error stands for every failure but an identifier that cannot be encoded.
  switch (value.tag) {
    case kTagInteger:
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks: {
      if (value.length != 4) return 0;
      uint32_t v = LoadLe32(value.bytes);
      return 2 + (IsUnsignedTag(value.tag) && (v & 0x80000000u)
                      ? 5
                      : SignedContentSize(static_cast<int32_t>(v)));
    }
    case kTagOctetString:
    case kTagIpAddress:
    case kTagOpaque:
      // Above 65535 a length no longer fits the 3-byte length field.
      if (value.length > 0xFFFF) return 0;
      return 1 + LengthFieldSize(value.length) + value.length;
    case kTagBoolean:
      return value.length == 1 ? 3 : 0;
    case kTagNull:
      return 2;
    case kTagObjectId: {
      size_t content = OidContentSize(value.oid, value.oid_count);
      if (content == 0) *error = kMibEncodeFailed;
      return content ? 2 + content : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int32_t AppendBinding(std::vector<uint8_t>& out, const uint16_t* name, size_t name_count,
                      const BerValue& value) {
  // Sizes first, so that the binding is written straight into out and out is left as it
  // was when anything cannot be encoded.
  size_t name_content = OidContentSize(name, name_count);
  if (name_content == 0) return kMibEncodeFailed;
  int32_t error;
  size_t value_size = ValueElementSize(value, &error);
  if (value_size == 0) return error;
  // The 2 is the name's tag and single length byte, as its content is at most 100 bytes.
  size_t content = 2 + name_content + value_size;
  // The binding's own length must fit the 3-byte length field.
  if (content > 0xFFFF) return kMibEncodeFailed;
  out.reserve(out.size() + 1 + LengthFieldSize(content) + content);
  out.push_back(kTagSequence);
  AppendLength(out, content);
  PutOid(out, name, name_count, name_content);
  switch (value.tag) {
    case kTagInteger:
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      AppendNumber(out, value.tag, LoadLe32(value.bytes));
      break;
    case kTagOctetString:
    case kTagIpAddress:
    case kTagOpaque:
      out.push_back(value.tag);
      AppendLength(out, value.length);
      if (value.length) out.insert(out.end(), value.bytes, value.bytes + value.length);
      break;
    case kTagBoolean:
      out.push_back(kTagBoolean);
      out.push_back(1);
      out.push_back(value.bytes[0]);
      break;
    case kTagNull:
      out.push_back(kTagNull);
      out.push_back(0);
      break;
    case kTagObjectId:
      // The content size is the element size less its tag and length byte.
      PutOid(out, value.oid, value.oid_count, value_size - 2);
      break;
  }
  return kMibOk;
}

int32_t EncodeMessage(uint8_t pdu, const uint8_t* community, size_t community_length,
                      int32_t request_id, const uint8_t* bindings, size_t bindings_length,
                      std::vector<uint8_t>& out) {
  if (community_length > 255 || bindings_length > kMaxBuiltMessage) return kMibEncodeFailed;
  // The request id element, 6 bytes for the two zero INTEGERs (error status and index), then the
  // list's tag, length field and content.
  size_t pdu_content = IntegerElementSize(request_id) + 6 + 1 + LengthFieldSize(bindings_length) +
                       bindings_length;
  // 3 bytes for the version element, then the community and the PDU, each with tag and length
  // field.
  size_t message_content = 3 + 1 + LengthFieldSize(community_length) + community_length + 1 +
                           LengthFieldSize(pdu_content) + pdu_content;
  out.clear();
  out.reserve(1 + LengthFieldSize(message_content) + message_content);
  out.push_back(kTagSequence);
  AppendLength(out, message_content);
  static const uint8_t kVersion[] = {kTagInteger, 1, 0};
  out.insert(out.end(), kVersion, kVersion + sizeof(kVersion));
  out.push_back(kTagOctetString);
  AppendLength(out, community_length);
  if (community_length) out.insert(out.end(), community, community + community_length);
  out.push_back(pdu);
  AppendLength(out, pdu_content);
  AppendNumber(out, kTagInteger, static_cast<uint32_t>(request_id));
  static const uint8_t kZeroes[] = {kTagInteger, 1, 0, kTagInteger, 1, 0};
  out.insert(out.end(), kZeroes, kZeroes + sizeof(kZeroes));
  out.push_back(kTagSequence);
  AppendLength(out, bindings_length);
  if (bindings_length) out.insert(out.end(), bindings, bindings + bindings_length);
  // The 512-byte limit holds for the whole message, not only its binding list.
  if (out.size() > kMaxBuiltMessage) return kMibEncodeFailed;
  return kMibOk;
}

// Built from the inside out like EncodeMessage; e.g. list 20, community 6, request id 1: 22 for
// the list, 31 for the PDU content, 44 for the message content, 46 in all.
size_t MessageSize(size_t list_length, size_t community_length, int32_t request_id) {
  if (list_length == 0 || community_length == 0) return 0;
  size_t n = list_length + LengthFieldSize(list_length) + 1;
  n += 6;
  n += IntegerElementSize(request_id);
  n += LengthFieldSize(n) + 1;
  n += community_length + LengthFieldSize(community_length) + 1;
  n += 3;
  n += LengthFieldSize(n) + 1;
  return n;
}

DecodeStatus DecodeGetResponse(const uint8_t* data, size_t size, DecodedResponse& out) {
  Reader pdu(nullptr, 0);
  // Once the request id has decoded, a later failure is kBadBindings, so the caller still has
  // out.request_id.
  if (!DecodeEnvelope(data, size, kPduGetResponse, out.community, &pdu)) return DecodeStatus::kBadMessage;
  if (!pdu.Integer(&out.request_id)) return DecodeStatus::kBadMessage;
  if (!pdu.Integer(&out.error_status) || !pdu.Integer(&out.error_index) ||
      !DecodeBindingList(pdu, out.bindings)) {
    out.bindings.clear();
    return DecodeStatus::kBadBindings;
  }
  return DecodeStatus::kOk;
}

bool DecodeTrap(const uint8_t* data, size_t size, DecodedTrap& out) {
  Reader pdu(nullptr, 0);
  if (!DecodeEnvelope(data, size, kPduTrap, out.community, &pdu)) return false;
  uint8_t tag;
  const uint8_t* c;
  size_t n;
  if (!pdu.Element(&tag, &c, &n) || tag != kTagObjectId ||
      !Reader::OidContent(c, n, n + 1, &out.enterprise))
    return false;
  // The agent address must be present with the IpAddress tag, but its value is not stored.
  if (!pdu.Element(&tag, &c, &n) || tag != kTagIpAddress) return false;  // agent-addr: skipped
  if (!pdu.Integer(&out.generic) || !pdu.Integer(&out.specific)) return false;
  if (!pdu.Element(&tag, &c, &n)) return false;
  // The time stamp is taken as TimeTicks or as INTEGER, the latter kept as its 32-bit pattern.
  if (tag == kTagTimeTicks) {
    if (!Reader::UnsignedContent(c, n, &out.time_stamp)) return false;
  } else if (tag == kTagInteger) {
    int32_t v;
    if (!Reader::SignedContent(c, n, &v)) return false;
    out.time_stamp = static_cast<uint32_t>(v);
  } else {
    return false;
  }
  // When the bindings fail, the fields read before them remain in out.
  return DecodeBindingList(pdu, out.bindings);
}

}  // namespace zp
