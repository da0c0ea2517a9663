// Fakes for the engine's tests: a transport that records what it is given, builders of
// agent answers, and a reader of the requests the engine sent.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mib/portable/ber_codec.h"
#include "mib/portable/session_layer.h"

namespace zp::test {

using Bytes = std::vector<uint8_t>;

// Record numbers are handed out from 1 upward. open tracks live records, and sent keeps every
// transmitted message with its record number.
struct FakeTransport : SnmpTransport {
  int32_t OpenRecord(uint32_t, const DeviceAddressPair&, uint32_t* number) override {
    *number = next_number++;
    open.insert(*number);
    return 0;
  }
  // Closing an unknown or already-closed number returns kMibNoRecord.
  int32_t CloseRecord(uint32_t number) override { return open.erase(number) ? 0 : kMibNoRecord; }
  int32_t Transmit(uint32_t number, const uint8_t* bytes, size_t size) override {
    sent.push_back({number, Bytes(bytes, bytes + size)});
    // A non-zero refuse replaces the usual result of 1, which lets tests make transmission fail.
    return refuse ? refuse : 1;
  }
  uint32_t next_number = 1;
  int32_t refuse = 0;
  std::set<uint32_t> open;
  std::vector<std::pair<uint32_t, Bytes>> sent;
};

// A request the engine sent, read by the GetResponse decoder with its PDU tag swapped.
inline DecodedResponse ReadSent(const Bytes& message, uint8_t* pdu = nullptr) {
  Bytes copy = message;
  // This skips the SEQUENCE tag and its length (one byte in short form, or 1 plus the count in
  // long form), then a 3-byte version INTEGER. For example, a length byte 0x81 puts at at 6.
  size_t at = 1 + (copy[1] < 0x80 ? 1 : 1 + (copy[1] & 0x7F)) + 3;  // past SEQUENCE, version
  // The community is assumed to carry a one-byte length, so tag, length and content are skipped.
  at += 2 + copy[at + 1];                                            // past the community
  if (pdu) *pdu = copy[at];
  // Swapping the PDU tag lets the response decoder read a request the engine sent.
  copy[at] = kPduGetResponse;
  DecodedResponse out;
  DecodeGetResponse(copy.data(), copy.size(), out);
  return out;
}

// The binding is a SEQUENCE of the encoded name followed by tag, length and content.
inline Bytes Bind(const Oid& name, uint8_t tag, const Bytes& content) {
  Bytes b;
  AppendOid(b, name.data(), name.size());
  b.push_back(tag);
  AppendLength(b, content.size());
  b.insert(b.end(), content.begin(), content.end());
  Bytes out = {kTagSequence};
  AppendLength(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

inline Bytes BindNumber(const Oid& name, uint8_t tag, uint32_t value) {
  Bytes number;
  AppendNumber(number, tag, value);
  // The first two bytes of AppendNumber's output, the tag and a one-byte length, are dropped so
  // that only the content is passed on.
  return Bind(name, tag, Bytes(number.begin() + 2, number.end()));
}

// SEQUENCE {version 0, community, PDU} around a PDU's content.
inline Bytes Envelope(const std::string& community, uint8_t pdu_tag, const Bytes& pdu) {
  Bytes msg;
  msg.reserve(8 + community.size() + pdu.size());
  AppendNumber(msg, kTagInteger, 0);
  msg.push_back(kTagOctetString);
  AppendLength(msg, community.size());
  msg.insert(msg.end(), community.begin(), community.end());
  msg.push_back(pdu_tag);
  AppendLength(msg, pdu.size());
  msg.insert(msg.end(), pdu.begin(), pdu.end());
  Bytes out = {kTagSequence};
  AppendLength(out, msg.size());
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

// The PDU holds the request id, the error status, an error index of 0 and the varbind list.
inline Bytes Answer(uint32_t request_id, const std::vector<Bytes>& bindings,
                    int32_t error_status = 0, const std::string& community = "wren_guest") {
  Bytes list;
  for (const Bytes& b : bindings) list.insert(list.end(), b.begin(), b.end());
  Bytes pdu;
  AppendNumber(pdu, kTagInteger, request_id);
  AppendNumber(pdu, kTagInteger, static_cast<uint32_t>(error_status));
  AppendNumber(pdu, kTagInteger, 0);
  pdu.push_back(kTagSequence);
  AppendLength(pdu, list.size());
  pdu.insert(pdu.end(), list.begin(), list.end());
  return Envelope(community, kPduGetResponse, pdu);
}

}  // namespace zp::test
