// Datagrams recorded from a real agent (mib/fixtures/README.md) decode to what it sent.
#include <gtest/gtest.h>

#include "base/portable/byte_io.h"
#include "mib/captured_fixtures.h"
#include "mib/portable/ber_codec.h"
#include "mib/portable/community_table.h"
#include "mib/tests/test_modules.h"
#include "mib/portable/trap_delivery.h"
#include "mib/portable/value_conversion.h"

namespace zp {
namespace {

using namespace zp::test;
using Bytes = std::vector<uint8_t>;

// Decodes a GetResponse recorded from a real agent and checks the header and all five bindings.
TEST(CapturedFromNetSnmp, GetResponse) {
  DecodedResponse r;
  ASSERT_EQ(DecodeGetResponse(kCaptured_get_response, sizeof(kCaptured_get_response), r),
            DecodeStatus::kOk);
  EXPECT_EQ(r.community, (Bytes{'p', 'u', 'b', 'l', 'i', 'c'}));
  EXPECT_EQ(r.request_id, 0x30001);
  EXPECT_EQ(r.error_status, 0);
  ASSERT_EQ(r.bindings.size(), 5u);
  EXPECT_EQ(r.bindings[0].name, (Oid{1, 3, 6, 1, 2, 1, 43, 10, 2, 1, 4, 1, 1}));
  EXPECT_EQ(r.bindings[0].tag, kTagCounter);
  // 3000000000 is above 0x7FFFFFFF, so the agent sent it with a leading zero byte. The decoded
  // bytes hold the value little-endian, as LoadLe32 reads them.
  EXPECT_EQ(LoadLe32(r.bindings[0].bytes.data()), 3000000000u);  // its 5-byte form
  EXPECT_EQ(r.bindings[1].tag, kTagOctetString);
  EXPECT_EQ(std::string(r.bindings[1].bytes.begin(), r.bindings[1].bytes.end()), "Zerapath fixture agent");
  EXPECT_EQ(r.bindings[2].tag, kTagObjectId);
  EXPECT_EQ(r.bindings[2].oid, (Oid{1, 3, 6, 1, 4, 1, 8072, 3, 2, 10}));
  EXPECT_EQ(r.bindings[3].name, (Oid{1, 3, 6, 1, 2, 1, 1, 3, 0}));
  EXPECT_EQ(r.bindings[3].tag, kTagTimeTicks);
  EXPECT_EQ(r.bindings[4].tag, kTagInteger);
  EXPECT_EQ(r.bindings[4].bytes, NumberBytes(1));
}

// Holds what the last callback call was given. community starts at 99 so that a delivered index of
// 0 can be told apart from no call.
struct TrapSeen {
  int calls = 0;
  int32_t status = 0;
  uint16_t community = 99;
  MibObjectHandle enterprise = 0;
  int32_t generic = 0, specific = 0;
  uint32_t stamp = 0;
  std::vector<EntryRecord> rows;
};

void OnTrap(const DeviceAddressPair*, int32_t status, uint16_t community, MibObjectHandle enterprise,
            int32_t generic, int32_t specific, uint32_t stamp, uint16_t count, MibRowEntry* rows,
            uintptr_t context) {
  // context is the address of the test's TrapSeen, passed in as an integer and cast back here.
  auto* seen = reinterpret_cast<TrapSeen*>(context);
  ++seen->calls;
  *seen = {seen->calls, status, community, enterprise, generic, specific, stamp, {}};
  // Each row's handle, value and index values are stored as owned copies made with CopyValue.
  for (uint16_t i = 0; i < count; ++i) {
    EntryRecord e;
    e.handle = rows[i].handle;
    e.value = CopyValue(rows[i].value);
    for (uint16_t k = 0; k < rows[i].index_count; ++k) e.index.push_back(CopyValue(rows[i].index[k]));
    seen->rows.push_back(e);
  }
}

TEST(CapturedFromNetSnmp, V1TrapReachesTheCallbackAsRows) {
  ModuleRegistry modules;
  AddTestModules(modules);
  CommunityTable communities;
  TraceLog trace(nullptr);
  int32_t last_error = 0;
  TrapSeen seen;
  // The trap is delivered with no device address. Its community is looked up in a table holding
  // only the presets.
  ASSERT_TRUE(DeliverTrap(modules, communities, trace, last_error, nullptr, kCaptured_trap_v1,
                          sizeof(kCaptured_trap_v1), OnTrap, reinterpret_cast<uintptr_t>(&seen)));
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, kMibOk);
  EXPECT_EQ(seen.community, 0);  // "Public" is "public"
  EXPECT_EQ(seen.enterprise, kNoObjectHandle);  // the module's base names no object
  EXPECT_EQ(seen.generic, 6);
  EXPECT_EQ(seen.specific, 3);
  EXPECT_EQ(seen.stamp, 4242u);
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(seen.rows[0].handle, kPrtInputColumn);
  // The first row is an INTEGER of -2, stored as its 32-bit form, and is indexed by two values.
  EXPECT_EQ(seen.rows[0].value.bytes, NumberBytes(static_cast<uint32_t>(-2)));
  ASSERT_EQ(seen.rows[0].index.size(), 2u);
  EXPECT_EQ(seen.rows[0].index[0].bytes, NumberBytes(1));
  EXPECT_EQ(seen.rows[1].handle, kPrtGeneralColumn);
  EXPECT_EQ(seen.rows[1].value.type, kTagCounter);
  EXPECT_EQ(seen.rows[1].value.bytes, NumberBytes(3000000000u));
  EXPECT_EQ(seen.rows[1].index.size(), 1u);
}

}  // namespace
}  // namespace zp
