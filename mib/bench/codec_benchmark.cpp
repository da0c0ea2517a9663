// Benchmark (not a test): encode + decode of an SNMPv1 GetRequest and of a GetResponse,
// each with 10 bindings, by the engine's codec and by net-snmp's library, in one run.
// Prints messages per second and the ratio. Run it with mib/bench/run-benchmark.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mib/portable/ber_codec.h"

using namespace zp;

namespace {

// Bindings per message. Both rounds fail unless their decoder returns exactly this many.
constexpr int kBindings = 10;
// Rounds per timed measurement.
constexpr int kRounds = 200000;
const uint8_t kCommunity[] = {'p', 'u', 'b', 'l', 'i', 'c'};

// Thirteen arcs whose last is i + 1, so i = 0 gives ...10.1.1.
Oid Name(int i) { return {1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 10, 1, static_cast<uint16_t>(i + 1)}; }

// Exits with status 1, so a broken codec is never timed.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "benchmark: %s failed\n", what);
  std::exit(1);
}

template <class F>
double PerSecond(F&& round) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) round();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Rate is rounds divided by elapsed seconds. For example, 200000 rounds in 0.5 s gives 400000.
  return kRounds / took.count();
}

// Ours: build the binding list, the message, then decode it (a request is read by the
// same decoder with its PDU tag taken as a response's).
size_t OursRound(uint8_t pdu, bool values) {
  std::vector<uint8_t> list, message;
  for (int i = 0; i < kBindings; ++i) {
    Oid name = Name(i);
    // A 4-byte integer value with i in the first byte.
    uint8_t number[4] = {static_cast<uint8_t>(i), 0, 0, 0};
    BerValue value = values ? BerValue{kTagInteger, number, 4, nullptr, 0}
                            : BerValue{kTagNull, nullptr, 0, nullptr, 0};
    AppendBinding(list, name.data(), name.size(), value);
  }
  EncodeMessage(pdu, kCommunity, sizeof(kCommunity), 0x30001, list.data(), list.size(), message);
  // Finds the PDU tag: 1 tag byte, then the length (1 byte short form, or 1 plus the count in long
  // form), 3 version bytes, 2 community header bytes and the community. A first length byte of
  // 0x81 gives 1+2+3+2+6 = 14; short form gives 13.
  size_t at = 1 + (message[1] < 0x80 ? 1 : 1 + (message[1] & 0x7F)) + 3 + 2 + sizeof(kCommunity);
  // The tag is overwritten so that a request passes through the response decoder.
  message[at] = kPduGetResponse;
  DecodedResponse decoded;
  if (DecodeGetResponse(message.data(), message.size(), decoded) != DecodeStatus::kOk ||
      decoded.bindings.size() != kBindings)
    Fail("our decoder");
  // Encoded size, shown in the bytes column.
  return message.size();
}

size_t NetSnmpRound(netsnmp_session* session, int type, bool values) {
  netsnmp_pdu* pdu = snmp_pdu_create(type);
  pdu->reqid = 0x30001;
  pdu->version = SNMP_VERSION_1;
  // Allocated with malloc because snmp_free_pdu releases the PDU's community along with it.
  pdu->community = static_cast<u_char*>(malloc(sizeof(kCommunity)));
  std::memcpy(pdu->community, kCommunity, sizeof(kCommunity));
  pdu->community_len = sizeof(kCommunity);
  for (int i = 0; i < kBindings; ++i) {
    Oid name = Name(i);
    // Sixteen slots hold the 13 arcs Name returns.
    oid ids[16];
    for (size_t k = 0; k < name.size(); ++k) ids[k] = name[k];
    if (values) {
      long v = i;
      snmp_pdu_add_variable(pdu, ids, name.size(), ASN_INTEGER, &v, sizeof(v));
    } else {
      snmp_add_null_var(pdu, ids, name.size());
    }
  }
  size_t packet_length = 2048, offset = 0;
  u_char* packet = static_cast<u_char*>(malloc(packet_length));
  int built = snmp_build(&packet, &packet_length, &offset, session, pdu);
  if (built != 0) Fail(snmp_api_errstring(built));
  // snmp_build fills the buffer from its end.
  u_char* start = packet + packet_length - offset;
  // Zeroed before snmp_parse fills it.
  netsnmp_pdu* parsed = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
  if (snmp_parse(nullptr, session, parsed, start, offset) != 0) Fail("snmp_parse");
  int count = 0;
  for (netsnmp_variable_list* v = parsed->variables; v; v = v->next_variable) ++count;
  if (count != kBindings) Fail("net-snmp binding count");
  snmp_free_pdu(parsed);
  snmp_free_pdu(pdu);
  free(packet);
  // offset is the encoded length.
  return offset;
}

}  // namespace

int main() {
  // Numeric identifiers only: no MIB files, no configuration files.
  setenv("MIBS", "", 1);
  setenv("MIBDIRS", "/nonexistent", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  init_snmp("zp-benchmark");
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_1;
  session.community = const_cast<u_char*>(kCommunity);
  session.community_len = sizeof(kCommunity);

  struct Case {
    const char* name;
    uint8_t ours_pdu;
    int theirs_type;
    bool values;
  } cases[] = {{"GetRequest, 10 bindings ", kPduGetRequest, SNMP_MSG_GET, false},
               {"GetResponse, 10 bindings", kPduGetResponse, SNMP_MSG_RESPONSE, true}};
  std::printf("encode + decode, %d rounds each\n", kRounds);
  std::printf("%-26s %10s %16s %16s %7s\n", "message", "bytes", "ours msg/s", "net-snmp msg/s", "ratio");
  for (const Case& c : cases) {
    // One untimed round per case supplies the byte sizes and checks both codecs before timing
    // starts.
    size_t ours_size = OursRound(c.ours_pdu, c.values);
    size_t theirs_size = NetSnmpRound(&session, c.theirs_type, c.values);
    double ours = PerSecond([&] { OursRound(c.ours_pdu, c.values); });
    double theirs = PerSecond([&] { NetSnmpRound(&session, c.theirs_type, c.values); });
    // A ratio above 1 means this codec handled more messages per second than net-snmp's.
    std::printf("%-26s %4zu/%-5zu %16.0f %16.0f %7.2f\n", c.name, ours_size, theirs_size, ours, theirs,
                ours / theirs);
  }
  return 0;
}
