// The three definition modules' tables: layout invariants, the numbering of the standard
// MIBs that the agent's handles rely on, the private MIB's stated facts, and handle <->
// identifier round trips for every object through the library's look-ups.
#include "mib/modules/module_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mib/portable/module_registry.h"

namespace zp {
namespace {

// Joins n arcs with dots, e.g. {1,3,6} gives "1.3.6". Zero arcs give "".
std::string Dotted(const uint16_t* ids, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? "." : "") + std::to_string(ids[i]);
  return s;
}
std::string Suffix(const MibModuleTable& m, uint32_t record) {
  return Dotted(m.records[record].suffix, m.records[record].suffix_length);
}
// handle_index entry n gives the record that holds object number n.
uint32_t RecordOf(const MibModuleTable& m, uint32_t object) { return m.handle_index[object].record; }

const MibModuleTable* const kModules[] = {&kRyPrtModule, &kRyhrModule, &kRyKelvoModule};

TEST(ModuleTables, LayoutAndHandleIndexInvariants) {
  for (const MibModuleTable* m : kModules) {
    SCOPED_TRACE(m->module_id);
    EXPECT_TRUE(IsValidModuleTable(m));
    // records has count + 1 entries, and the last must be an all-empty terminator.
    const MibObjectRecord& end = m->records[m->count];
    EXPECT_TRUE(!end.suffix && !end.suffix_length && !end.tag && !end.size && !end.index_list)
        << "the table's end record is not empty";

    for (uint32_t n = 0; n < m->count; ++n) {
      // Round trip: object n maps to record r, and entry r's handle must be module_id << 16 | n.
      // For example, module 3 with n = 5 needs 0x30005.
      uint32_t r = m->handle_index[n].record;
      ASSERT_LT(r, m->count);
      EXPECT_EQ(m->handle_index[r].handle, (uint32_t{m->module_id} << 16) | n);
      const MibObjectRecord& rec = m->records[n];
      EXPECT_EQ(rec.zero, 0);
      if (rec.index_list) {
        // A table's columns follow it as table.1.k, k counting from 1.
        for (uint32_t k = 1; n + k < m->count && m->records[n + k].suffix_length ==
                                                     rec.suffix_length + 2 &&
                             Suffix(*m, n + k).rfind(Suffix(*m, n) + ".1.", 0) == 0;
             ++k)
          EXPECT_EQ(Suffix(*m, n + k), Suffix(*m, n) + ".1." + std::to_string(k));
      }
    }
  }
}

TEST(ModuleTables, StandardMibNumbering) {
  EXPECT_EQ(kRyPrtModule.count, 163u);
  EXPECT_EQ(kRyhrModule.count, 119u);
  EXPECT_EQ(Dotted(kRyPrtModule.base, kRyPrtModule.base_length), "1.3.6.1.2.1.43");
  EXPECT_EQ(Dotted(kRyhrModule.base, kRyhrModule.base_length), "1.3.6.1.2.1.25");
  // {object, suffix, index objects, columns that follow}
  struct TableRow {
    uint32_t object;
    const char* suffix;
    std::vector<uint32_t> index;
    uint32_t columns;
  };
  const TableRow prt[] = {
      {0, "5.1", {0x20011}, 13},           {14, "5.2", {0x20009, 0x3000F}, 2},
      {17, "5.3", {0x20011, 0x30012}, 2},  {20, "6.1", {0x20011, 0x30015}, 3},
      {24, "7.1", {0x20011, 0x30019}, 4},  {29, "8.2", {0x20011, 0x3001E}, 23},
      {53, "9.2", {0x20011, 0x30036}, 24}, {78, "10.2", {0x20011, 0x3004F}, 15},
      {94, "11.1", {0x20011, 0x3005F}, 9}, {104, "12.1", {0x20011, 0x30069}, 5},
      {110, "13.4", {0x20011, 0x3006F}, 11}, {122, "14.1", {0x20011, 0x3007B}, 8},
      {131, "15.1", {0x20011, 0x30084}, 12}, {144, "16.5", {0x20011, 0x30091}, 2},
      {147, "17.6", {0x20011, 0x30094}, 5}, {153, "18.1", {0x20011, 0x3009A}, 9}};
  const TableRow hr[] = {
      {8, "2.3", {0x20009}, 7},   {16, "3.2", {0x20011}, 6},  {23, "3.3", {0x20011}, 2},
      {26, "3.4", {0x20011}, 1},  {28, "3.5", {0x20011}, 2},  {31, "3.6", {0x20011}, 4},
      {36, "3.7", {0x20011, 0x20025}, 5}, {42, "3.8", {0x2002B}, 9},
      {53, "4.2", {0x20036}, 7},  {61, "5.1", {0x20036}, 2},  {66, "6.3", {0x20043}, 5}};
  auto check = [](const MibModuleTable& m, const TableRow* rows, size_t n) {
    uint32_t tables = 0;
    // Every table record must be listed, so an unlisted table makes the count differ.
    for (uint32_t r = 0; r < m.count; ++r) tables += m.records[r].index_list != nullptr;
    EXPECT_EQ(tables, n);
    for (size_t i = 0; i < n; ++i) {
      const MibObjectRecord& t = m.records[rows[i].object];
      SCOPED_TRACE(rows[i].suffix);
      EXPECT_EQ(Suffix(m, rows[i].object), rows[i].suffix);
      ASSERT_NE(t.index_list, nullptr);
      // For a table record, size holds the number of index handles.
      EXPECT_EQ(std::vector<uint32_t>(t.index_list, t.index_list + t.size), rows[i].index);
      for (uint32_t k = 1; k <= rows[i].columns; ++k)
        EXPECT_EQ(Suffix(m, rows[i].object + k), std::string(rows[i].suffix) + ".1." + std::to_string(k));
      // The record right after the last column must not be another column of the same table.
      uint32_t next = rows[i].object + rows[i].columns + 1;
      if (next < m.count) {
        EXPECT_NE(Suffix(m, next).rfind(std::string(rows[i].suffix) + ".1.", 0), 0u);
      }
    }
  };
  check(kRyPrtModule, prt, std::size(prt));
  check(kRyhrModule, hr, std::size(hr));
  // The index objects the tables name, and the columns the agent reads.
  EXPECT_EQ(Suffix(kRyPrtModule, 30), "8.2.1.1");
  EXPECT_EQ(Suffix(kRyhrModule, 17), "3.2.1.1");
  EXPECT_EQ(Suffix(kRyhrModule, 9), "2.3.1.1");
  EXPECT_EQ(Suffix(kRyPrtModule, 0x2A), "8.2.1.13");
  EXPECT_EQ(Suffix(kRyPrtModule, 0x3C), "9.2.1.7");
  EXPECT_EQ(Suffix(kRyPrtModule, 0x77), "13.4.1.9");
  EXPECT_EQ(kRyPrtModule.records[0x4F + 3].tag, kTagCounter);  // prtMarkerLifeCount
  // Ryhr: the scalars, and 47 identifier values without 3.1.7 to 3.1.9.
  const std::map<uint32_t, std::string> scalars = {{0, "1.1"}, {6, "1.7"}, {7, "2.2"},
                                                    {52, "4.1"}, {64, "6.1"}, {65, "6.2"}};
  for (const auto& [object, suffix] : scalars) EXPECT_EQ(Suffix(kRyhrModule, object), suffix);
  EXPECT_EQ(kRyhrModule.records[1].size, 11u);  // hrSystemDate
  // Records 72 to 118 are 47 identifier values, with no tag and no index list.
  for (uint32_t r = 72; r < 119; ++r) {
    EXPECT_EQ(kRyhrModule.records[r].tag, 0);
    EXPECT_EQ(kRyhrModule.records[r].index_list, nullptr);
    std::string s = Suffix(kRyhrModule, r);
    EXPECT_TRUE(s != "3.1.7" && s != "3.1.8" && s != "3.1.9") << s;
  }
  EXPECT_EQ(Suffix(kRyhrModule, 72), "2.1.1");
  EXPECT_EQ(Suffix(kRyhrModule, 118), "3.9.21");
}

TEST(ModuleTables, PrivateMibFacts) {
  const MibModuleTable& m = kRyKelvoModule;
  EXPECT_EQ(m.count, 1003u);
  EXPECT_EQ(m.module_id, 0x1000);
  EXPECT_EQ(m.base_length, 7);
  // Only the first 6 of the 7 base arcs are compared.
  EXPECT_EQ(Dotted(m.base, 6), "1.3.6.1.4.1");
  uint32_t tables = 0, fixed = 0;
  std::map<std::pair<int, uint32_t>, int> kinds;
  std::map<uint32_t, int> module_refs;
  for (uint32_t r = 0; r < m.count; ++r) {
    const MibObjectRecord& rec = m.records[r];
    // Counts objects whose handle_index entry points at the record with the same number.
    fixed += m.handle_index[r].record == r;
    if (rec.index_list) {
      ++tables;
      // The high 16 bits of an index handle name the module of the index object.
      for (uint32_t i = 0; i < rec.size; ++i) ++module_refs[rec.index_list[i] >> 16];
    } else if (rec.tag) {
      ++kinds[{rec.tag, rec.size}];
    } else {
      EXPECT_GE(r, 995u);
    }
  }
  EXPECT_EQ(tables, 149u);
  EXPECT_EQ(fixed, 37u);
  EXPECT_EQ(kinds[std::make_pair(int{kTagInteger}, uint32_t{4})], 507);
  EXPECT_EQ(kinds[std::make_pair(int{kTagOctetString}, uint32_t{0})], 174);
  EXPECT_EQ(kinds[std::make_pair(int{kTagOctetString}, uint32_t{6})], 13);
  EXPECT_EQ(kinds[std::make_pair(int{kTagOctetString}, uint32_t{4})], 12);
  EXPECT_EQ(kinds[std::make_pair(int{kTagOctetString}, uint32_t{11})], 5);
  EXPECT_EQ(kinds[std::make_pair(int{kTagGauge}, uint32_t{4})], 75);
  EXPECT_EQ(kinds[std::make_pair(int{kTagCounter}, uint32_t{4})], 39);
  EXPECT_EQ(kinds[std::make_pair(int{kTagTimeTicks}, uint32_t{4})], 12);
  EXPECT_EQ(kinds[std::make_pair(int{kTagIpAddress}, uint32_t{4})], 9);
  EXPECT_EQ(module_refs[0x1000], 159);
  EXPECT_EQ(module_refs[2], 60);
  EXPECT_EQ(module_refs[3], 1);
  EXPECT_EQ(module_refs[4], 27);
  const char* idents[] = {"1.5.1", "1.5.1.3.4", "1.5.2", "1.5.3", "1.5.4", "1.5.5", "1.5.5.3.2", "1.5.6"};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Suffix(m, 995 + i), idents[i]);
  struct Telling {
    uint32_t handle, record;
    const char* suffix;
    uint8_t tag;
    uint32_t size;
  };
  const Telling telling[] = {
      {0x10000000, 0, "1.1.1.1", kTagOctetString, 0},
      {0x1000017E, 828, "1.5.1.1.2.1", kTagInteger, 4},
      {0x1000018A, 845, "1.5.1.4.1.6", kTagInteger, 4},
      {0x1000018B, 846, "1.5.1.4.1.7", kTagGauge, 4},
      {0x100002AA, 994, "2.2.1", kTagOctetString, 0},
      {0x1000001E, 30, "1.3.1.1.1.1", kTagOctetString, 0},
      {0x100000C5, 533, "1.4.4.1.1.2", kTagInteger, 4},
      {0x100000C6, 534, "1.4.4.1.1.3", kTagInteger, 4},
      {0x10000198, 859, "1.5.1.4.2.3", kTagOctetString, 0},
      {0x10000199, 860, "1.5.1.4.2.4", kTagOctetString, 0},
      {0x1000024C, 681, "1.4.68.8.1.2", kTagOctetString, 0},
      {0x1000024D, 682, "1.4.68.8.1.3", kTagOctetString, 0}};
  for (const Telling& t : telling) {
    SCOPED_TRACE(t.suffix);
    // The low 16 bits of the handle are the object number. 0x1000017E is object 382, stored in
    // record 828.
    EXPECT_EQ(RecordOf(m, t.handle & 0xFFFF), t.record);
    EXPECT_EQ(Suffix(m, t.record), t.suffix);
    EXPECT_EQ(m.records[t.record].tag, t.tag);
    EXPECT_EQ(m.records[t.record].size, t.size);
  }
  // An index object in module 4, object 9.
  EXPECT_EQ(m.records[29].index_list[0], 0x00040009u);  // table 1.3.1.1
  EXPECT_EQ(std::vector<uint32_t>(m.records[531].index_list, m.records[531].index_list + 2),
            (std::vector<uint32_t>{0x00020011, 0x100000C4}));
  EXPECT_EQ(std::vector<uint32_t>(m.records[679].index_list, m.records[679].index_list + 2),
            (std::vector<uint32_t>{0x00020011, 0x1000024B}));
}

TEST(ModuleTables, EveryHandleRoundTripsThroughItsIdentifier) {
  ModuleRegistry registry;
  for (const MibModuleTable* m : kModules) ASSERT_TRUE(registry.Add(m));
  for (const MibModuleTable* m : kModules) {
    for (uint32_t n = 0; n < m->count; ++n) {
      MibObjectHandle handle = (uint32_t{m->module_id} << 16) | n;
      Oid oid;
      ASSERT_TRUE(registry.HandleToOid(handle, &oid)) << std::hex << handle;
      EXPECT_EQ(registry.OidToHandle(oid.data(), oid.size()), handle) << std::hex << handle;
      // Identifier values excepted, an object's instance finds its own record (or its table).
      const MibObjectRecord& rec = m->records[m->handle_index[n].record];
      // Identifier values, with no tag and no index list, have no instance to look up.
      if (rec.tag == 0 && !rec.index_list) continue;
      ObjectMatch match;
      // Appending arc 0 turns the object identifier into an instance identifier.
      oid.push_back(0);
      ASSERT_TRUE(registry.OidToObject(oid.data(), oid.size(), &match));
      // A scalar may match a record other than its own only when that record is a table.
      if (!rec.index_list && match.record != &rec) {
        EXPECT_TRUE(IsTableRecord(match.record)) << std::hex << handle;
      }
    }
  }
  Oid general;
  ASSERT_TRUE(registry.HandleToOid(0x00030000, &general));
  // Object 0 of module 3 is the base 1.3.6.1.2.1.43 followed by 5.1.
  EXPECT_EQ(Dotted(general.data(), general.size()), "1.3.6.1.2.1.43.5.1");
  ASSERT_TRUE(registry.HandleToOid(0x100002AA, &general));
  EXPECT_EQ(Dotted(general.data(), general.size()), "1.3.6.1.4.1.32473.2.2.1");
  // Thirteen arcs: base, table 8.2, entry 1, column 10, then index 1.
  const uint16_t input_instance[] = {1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 10, 1, 1};
  ObjectMatch match;
  ASSERT_TRUE(registry.OidToObject(input_instance, std::size(input_instance), &match));
  EXPECT_EQ(match.record, &kRyPrtModule.records[29]);
  // The length 11 covers 7 base arcs, 8.2 and 1.10, leaving the two index arcs.
  EXPECT_EQ(match.length, 11u);
}

}  // namespace
}  // namespace zp
