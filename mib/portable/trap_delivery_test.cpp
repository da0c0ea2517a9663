/*
 * Tests trap and job-notification delivery by building datagrams with the fakes' encoders and
 * recording what each callback receives. Trap builds a v1 Trap PDU. ConversionCases drives
 * DeliverTrap through an empty trap, an unknown community, a pending last-error word, three
 * dropped datagrams and a missing callback. OnTrap copies every row value with CopyValue so the
 * checks read owned bytes after the call returns. The job test runs DeliverJobNotification over a
 * table of texts, then checks ParseJobNotification's 256-byte limit directly.
 */
#include "mib/portable/trap_delivery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mib/tests/test_fakes.h"
#include "mib/tests/test_modules.h"
#include "mib/portable/value_conversion.h"

namespace zp {
namespace {

using namespace zp::test;

// A v1 trap with the given community and bindings.
Bytes Trap(const std::string& community, const std::vector<Bytes>& bindings) {
  // The bindings are concatenated as they are and become the content of the varbind SEQUENCE built
  // after the fixed fields.
  Bytes list;
  for (const Bytes& b : bindings) list.insert(list.end(), b.begin(), b.end());
  Bytes pdu;
  const uint16_t enterprise[] = {1, 3, 6, 1, 2, 1, 25, 1, 1};  // names hrSystemUptime
  AppendOid(pdu, enterprise, 9);
  // The agent address is an IpAddress with a one-byte length of 4 and the address 127.0.0.2.
  const Bytes agent = {kTagIpAddress, 4, 127, 0, 0, 2};
  pdu.insert(pdu.end(), agent.begin(), agent.end());
  // These are the generic-trap and specific-trap integers (both 0) and the time stamp (5), in the
  // v1 Trap field order that follows enterprise and agent address.
  AppendNumber(pdu, kTagInteger, 0);
  AppendNumber(pdu, kTagInteger, 0);
  AppendNumber(pdu, kTagTimeTicks, 5);
  pdu.push_back(kTagSequence);
  AppendLength(pdu, list.size());
  pdu.insert(pdu.end(), list.begin(), list.end());
  // Envelope adds version 0 and the community around the Trap PDU.
  return Envelope(community, kPduTrap, pdu);
}

// calls counts deliveries, so dropped cases can prove that the callback never ran.
struct Seen {
  int calls = 0;
  int32_t status = 0;
  MibObjectHandle enterprise = 0;
  std::vector<MibRowEntry> rows;
  std::vector<OwnedValue> values;
};

void OnTrap(const DeviceAddressPair*, int32_t status, uint16_t, MibObjectHandle enterprise, int32_t,
            int32_t, uint32_t, uint16_t count, MibRowEntry* rows, uintptr_t context) {
  // context is the Seen pointer that deliver casts to uintptr_t.
  auto* seen = reinterpret_cast<Seen*>(context);
  ++seen->calls;
  seen->status = status;
  seen->enterprise = enterprise;
  // The row structs are copied as they are, and their value pointers are copied separately into
  // values below.
  seen->rows.assign(rows, rows + count);
  seen->values.clear();
  for (uint16_t i = 0; i < count; ++i) seen->values.push_back(CopyValue(rows[i].value));
}

struct Lines : TraceSink {
  void Write(const char* line) override { lines.push_back(line); }
  // A fixed clock keeps the trace lines independent of time.
  uint32_t NowMilliseconds() override { return 0; }
  std::vector<std::string> lines;
};

TEST(TrapDelivery, ConversionCases) {
  ModuleRegistry modules;
  AddTestModules(modules);
  CommunityTable communities;
  Lines sink;
  TraceLog trace(&sink);
  // Tracing must be on, or the TRAP line checked after the first delivery would not be written.
  trace.set_enabled(true);
  int32_t last_error = 0;
  auto deliver = [&](const Bytes& trap, Seen& seen) {
    return DeliverTrap(modules, communities, trace, last_error, nullptr, trap.data(), trap.size(),
                       OnTrap, reinterpret_cast<uintptr_t>(&seen));
  };
  // This is a scalar instance name that the test modules resolve to kPrivStatus.
  Oid status = {1, 3, 6, 1, 4, 1, 99, 1, 5, 1, 4, 1, 6, 0};
  // No bindings: one empty entry {0, {type 0, length 1, 0}, one empty index value}.
  Seen empty;
  ASSERT_TRUE(deliver(Trap("public", {}), empty));
  EXPECT_EQ(empty.enterprise, kHrSystemUptime);
  ASSERT_EQ(empty.rows.size(), 1u);
  EXPECT_EQ(empty.rows[0].handle, 0u);
  EXPECT_EQ(empty.values[0].type, 0);
  EXPECT_EQ(empty.values[0].bytes, (Bytes{0}));
  EXPECT_EQ(empty.rows[0].index_count, 1);
  EXPECT_EQ(sink.lines.back(), "< 0001 00000 TRAP             \n");
  // A private status binding; an unknown community is still delivered, flagged.
  Seen stranger;
  ASSERT_TRUE(deliver(Trap("stranger", {BindNumber(status, kTagInteger, 40010)}), stranger));
  EXPECT_EQ(stranger.status, kMibError);
  EXPECT_EQ(stranger.rows[0].handle, kPrivStatus);
  EXPECT_EQ(stranger.values[0].bytes, NumberBytes(40010));
  // The last-error word replaces the status.
  last_error = kMibNoMemory;
  Seen flagged;
  ASSERT_TRUE(deliver(Trap("public", {}), flagged));
  EXPECT_EQ(flagged.status, kMibNoMemory);
  // DeliverTrap clears the word after using it, so the next trap reports a normal status again.
  EXPECT_EQ(last_error, 0);
  // Dropped: a binding outside the modules, bad index part, not decodable.
  Seen dropped;
  // This name lies in no object of the test modules, so the trap is dropped.
  EXPECT_FALSE(deliver(Trap("public", {BindNumber({1, 3, 6, 1, 2, 1, 1, 3, 0}, kTagTimeTicks, 1)}), dropped));
  // This name lies under a table, but its index part does not read back as the table's index
  // values.
  EXPECT_FALSE(deliver(Trap("public", {BindNumber({1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 10, 1}, kTagInteger, 1)}), dropped));
  Bytes cut = Trap("public", {});
  // Removing the last byte leaves the outer lengths longer than the data, so decoding fails.
  cut.pop_back();
  EXPECT_FALSE(deliver(cut, dropped));
  // The count covers all three dropped datagrams.
  EXPECT_EQ(dropped.calls, 0);
  // No callback registered: nothing is called.
  EXPECT_TRUE(DeliverTrap(modules, communities, trace, last_error, nullptr, Trap("public", {}).data(),
                          Trap("public", {}).size(), nullptr, 0));
}

struct JobSeen {
  int calls = 0;
  // 9 is neither 0 nor 1, so a value the callback never wrote shows up.
  uint32_t not_end = 9;
  MibObjectHandle handle = 0;
  OwnedValue value;
};

void OnJob(const DeviceAddressPair*, uint16_t count, uint32_t not_end, MibVarEntry* entries, uintptr_t context) {
  auto* seen = reinterpret_cast<JobSeen*>(context);
  ++seen->calls;
  seen->not_end = not_end;
  // This ASSERT only returns from the callback, and the test still fails.
  ASSERT_EQ(count, 1);
  seen->handle = entries[0].handle;
  seen->value = CopyValue(entries[0].value);
}

TEST(JobNotification, Datagrams) {
  const std::string name_field = "NAME=";
  std::string pad(25, ' ');  // the name starts 30 bytes after "NAME="
  // The name starts 30 bytes after the start of "NAME=" and runs to the last double quote, so
  // inner quotes stay in it. "ENNAME" does not begin with END, so not_end stays 1.
  struct { std::string text; bool delivered; uint32_t not_end; std::string name; } cases[] = {
      {"@PJL USTATUS JOB\nEND\n" + name_field + pad + "report.txt\"\n", true, 0, "report.txt"},
      {"@PJL USTATUS JOB\nSTART\n" + name_field + pad + "a \"b\"\n", true, 1, "a \"b"},
      {"@PJL USTATUS JOB\nEN" + name_field + pad + "x\"", true, 1, "x"},
      {"no line feed " + name_field + pad + "x\"", false, 0, ""},
      {"JOB\nEND\nNAME=\"short\"", false, 0, ""},         // last quote within 30 bytes
      {"JOB\nEND\n" + pad + pad + "x\"", false, 0, ""},     // no NAME=
      {"JOB\nEND\n" + name_field + pad + "no quote", false, 0, ""},
  };
  for (auto& c : cases) {
    JobSeen seen;
    bool ok = DeliverJobNotification(nullptr, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(),
                                     OnJob, reinterpret_cast<uintptr_t>(&seen));
    EXPECT_EQ(ok, c.delivered) << c.text;
    if (!c.delivered) {
      EXPECT_EQ(seen.calls, 0);
      continue;
    }
    EXPECT_EQ(seen.not_end, c.not_end) << c.text;
    EXPECT_EQ(seen.handle, kJobNameHandle);
    EXPECT_EQ(seen.value.type, kTagOctetString);
    // The value is the name, a NUL and zeros up to the text's full length.
    ASSERT_EQ(seen.value.bytes.size(), c.text.size());  // NUL-padded to the datagram's length
    // Building the string stops at the NUL, so only the name is compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.value.bytes.data())), c.name);
  }
  // Only the first 256 bytes are the datagram: a quote beyond them does not count.
  std::string long_text = "JOB\nEND\n" + name_field + pad + std::string(300, 'n') + "\"";
  JobNotification job;
  EXPECT_FALSE(ParseJobNotification(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size(), &job));
  // Byte 255 is the last byte inside the limit, so a quote there is found and the value is 256
  // bytes long.
  long_text[255] = '"';
  ASSERT_TRUE(ParseJobNotification(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size(), &job));
  EXPECT_EQ(job.value.size(), 256u);
  // An empty datagram has no line feed.
  EXPECT_FALSE(ParseJobNotification(nullptr, 0, &job));
}

}  // namespace
}  // namespace zp
