#include "mib/portable/module_registry.h"

#include <gtest/gtest.h>

#include "mib/tests/test_modules.h"
#include "mib/portable/value_conversion.h"

namespace zp {
namespace {

using namespace zp::test;

Oid Full(const uint16_t* base, std::initializer_list<uint16_t> rest) {
  Oid oid(base, base + 7);
  oid.insert(oid.end(), rest);
  return oid;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { AddTestModules(modules); }
  ModuleRegistry modules;
};

TEST_F(Registry, HandlesAndIdentifiersBothWays) {
  Oid oid;
  ASSERT_TRUE(modules.HandleToOid(kPrtGeneralTable, &oid));
  EXPECT_EQ(oid, Full(kPrtBase, {5, 1}));
  EXPECT_FALSE(modules.HandleToOid(0x3000A, &oid));  // object number == count
  EXPECT_FALSE(modules.HandleToOid(0x40000, &oid));  // no such module
  // Every handle of every module round-trips, the private one through its permutation.
  for (const MibModuleTable* m : {&kHrModule, &kPrtModule, &kPrivModule}) {
    for (uint32_t n = 0; n < m->count; ++n) {
      MibObjectHandle h = (static_cast<uint32_t>(m->module_id) << 16) | n;
      ASSERT_TRUE(modules.HandleToOid(h, &oid));
      EXPECT_EQ(modules.OidToHandle(oid.data(), oid.size()), h);
    }
  }
  ASSERT_TRUE(modules.HandleToOid(kPrivStatus, &oid));
  EXPECT_EQ(oid, Full(kPrivBase, {1, 5, 1, 4, 1, 6}));
  // A scalar with and without its instance 0; outside every module.
  Oid uptime = Full(kHrBase, {1, 1, 0});
  EXPECT_EQ(modules.OidToHandle(uptime.data(), uptime.size()), kHrSystemUptime);
  EXPECT_EQ(modules.OidToHandle(uptime.data(), uptime.size() - 1), kHrSystemUptime);
  Oid system = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  EXPECT_EQ(modules.OidToHandle(system.data(), system.size()), kNoObjectHandle);
  uint32_t size;
  uint8_t tag;
  ASSERT_TRUE(modules.ObjectInfo(0x10000004, &size, &tag));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(tag, kTagOctetString);
  EXPECT_FALSE(modules.ObjectInfo(0x40009, &size, &tag));
}

TEST_F(Registry, ObjectOfAnIdentifier) {
  ObjectMatch match;
  // A column instance falls in its table's record; the length covers table.entry.column.
  Oid instance = Full(kPrtBase, {8, 2, 1, 10, 1, 1});
  ASSERT_TRUE(modules.OidToObject(instance.data(), instance.size(), &match));
  EXPECT_EQ(match.record_handle, kPrtInputTable);
  EXPECT_EQ(match.length, 11u);
  // An instance whose last index is 0 keeps it.
  Oid zero = Full(kPrtBase, {8, 2, 1, 10, 1, 0});
  ResolvedName name;
  ASSERT_TRUE(ResolveName(modules, zero, &name));
  EXPECT_EQ(name.handle, kPrtInputColumn);
  std::vector<OwnedValue> index;
  ASSERT_TRUE(ReadIndexValues(modules, name.table, zero.data() + 11, 2, &index));
  EXPECT_EQ(index[1].bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  // An identifier value (tag 0, no index list) is no table: no 2 added.
  Oid printer = Full(kHrBase, {3, 1, 5});
  ASSERT_TRUE(modules.OidToObject(printer.data(), printer.size(), &match));
  EXPECT_EQ(match.record_handle, kHrDevicePrinter);
  EXPECT_EQ(match.length, 10u);
  Oid outside = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  EXPECT_FALSE(modules.OidToObject(outside.data(), outside.size(), &match));
}

TEST(RegistryTables, BrokenTablesAreRefused) {
  ModuleRegistry modules;
  MibHandleIndex swapped[6];
  for (int i = 0; i < 6; ++i) swapped[i] = kHrIndex[i];
  swapped[1].record = 9;  // outside count
  MibModuleTable bad = kHrModule;
  bad.handle_index = swapped;
  EXPECT_FALSE(modules.Add(&bad));
  swapped[1].record = 2;  // not inverse
  EXPECT_FALSE(modules.Add(&bad));
  bad = kHrModule;
  bad.count = 5;  // the record after count is not the zero record
  EXPECT_FALSE(modules.Add(&bad));
  bad = kHrModule;
  bad.records = nullptr;
  EXPECT_FALSE(modules.Add(&bad));
  EXPECT_FALSE(modules.Add(nullptr));
  EXPECT_TRUE(modules.Add(&kHrModule));
  EXPECT_EQ(modules.size(), 1u);
}

}  // namespace
}  // namespace zp
