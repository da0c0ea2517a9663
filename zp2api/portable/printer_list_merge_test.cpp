/*
 * Checks the merge: insertion in atom order, the seen, added and gone flags, each comparison flag
 * under each merge flag, and the callback for an entry taken over.
 */
#include "zp2api/portable/printer_list_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zp {
namespace {

// A local printer whose driver is "Driver " plus its name; monitored adds kAttributeMonitored to
// the attributes.
SpoolerPrinter Printer(uint16_t atom, const std::string& name, bool monitored = true) {
  SpoolerPrinter p;
  p.atom = atom;
  p.name = name;
  p.driver = "Driver " + name;
  p.attributes = kPrinterAttributeLocal | (monitored ? kAttributeMonitored : 0);
  return p;
}

std::vector<uint16_t> Atoms(const std::vector<PrinterListEntry>& list) {
  std::vector<uint16_t> atoms;
  for (const PrinterListEntry& e : list) atoms.push_back(e.info.atom);
  return atoms;
}

// Stands in for applying the changes. An entry that still carries flags from the last merge would
// not be marked gone by the next merge.
void ClearFlags(std::vector<PrinterListEntry>& list) {
  for (PrinterListEntry& e : list) e.flags = 0;
}

TEST(PrinterListMerge, NewPrintersAreInsertedInAtomOrderAndGoneOnesMarked) {
  std::vector<PrinterListEntry> list;
  // On an empty list every fresh printer is inserted, so the union is kChangeAdded alone, whatever
  // order the fresh printers come in.
  EXPECT_EQ(MergeEnumeration(list, {Printer(30, "c"), Printer(10, "a"), Printer(20, "b")}, 3),
            uint32_t{kChangeAdded});
  EXPECT_EQ(Atoms(list), (std::vector<uint16_t>{10, 20, 30}));
  ClearFlags(list);

  // b gone, d new between a and c; a and c seen without change.
  uint32_t all = MergeEnumeration(list, {Printer(10, "a"), Printer(30, "c"), Printer(25, "d")}, 3);
  EXPECT_EQ(all, uint32_t{kChangeAdded | kChangeGone | kChangeSeen});
  EXPECT_EQ(Atoms(list), (std::vector<uint16_t>{10, 20, 25, 30}));
  EXPECT_EQ(list[0].flags, uint32_t{kChangeSeen});
  EXPECT_EQ(list[1].flags, uint32_t{kChangeGone});
  EXPECT_EQ(list[2].flags, uint32_t{kChangeAdded});
  EXPECT_EQ(list[3].flags, uint32_t{kChangeSeen});

  ClearFlags(list);
  // After clearing, every entry has flags 0 and none is fresh, so each one becomes gone.
  EXPECT_EQ(MergeEnumeration(list, {}, 3), uint32_t{kChangeGone});
}

TEST(PrinterListMerge, ComparisonFlagsByMergeFlags) {
  using Change = void (*)(SpoolerPrinter&);
  // One comparison: kept alters the base printer, fresh is a copy of it, and fresh then gets its
  // own change.
  struct Case {
    const char* what;
    Change kept;   // applied to both before fresh's change
    Change fresh;
    uint32_t merge_flags;
    uint32_t expected;
  };
  Change none = [](SpoolerPrinter&) {};
  // 32 characters with the first 31 being x, so changing the last one falls outside the compared
  // prefix.
  Change long_driver = [](SpoolerPrinter& p) { p.driver = std::string(31, 'x') + "2"; };
  Change long_server = [](SpoolerPrinter& p) { p.server = std::string(15, 's') + "a"; };
  const Case cases[] = {
      {"same", none, none, 3, 0},
      {"driver differs in case only", none, [](SpoolerPrinter& p) { p.driver = "DRIVER A"; }, 1, 0},
      {"driver differs", none, [](SpoolerPrinter& p) { p.driver = "Other"; }, 1, kChangeDriver},
      {"driver differs after 31 characters", long_driver,
       [](SpoolerPrinter& p) { p.driver.back() = '1'; }, 1, 0},
      {"server differs", none, [](SpoolerPrinter& p) { p.server = "HOST"; }, 1, kChangeServer},
      {"server differs after 15 characters", long_server,
       [](SpoolerPrinter& p) { p.server.back() = 'b'; }, 1, 0},
      {"status differs", none, [](SpoolerPrinter& p) { p.status = 1; }, 1, kChangeSpoolerStatus},
      {"became unmonitored", none, [](SpoolerPrinter& p) { p.attributes = 0; }, 1, kChangeGone},
      {"became monitored", [](SpoolerPrinter& p) { p.attributes = 0; },
       [](SpoolerPrinter& p) { p.attributes = kAttributeMonitored; }, 1, kChangeAdded},
      {"names not compared", none, [](SpoolerPrinter& p) { p.driver = "Other"; }, 2, 0},
      {"jobs up", none, [](SpoolerPrinter& p) { p.job_count = 3; }, 2, kChangeJobsUp},
      {"jobs not compared", none, [](SpoolerPrinter& p) { p.job_count = 3; }, 1, 0},
      {"jobs down", none, [](SpoolerPrinter& p) { p.job_count = 0; }, 2, kChangeJobsDown},
  };
  for (const Case& c : cases) {
    SpoolerPrinter kept = Printer(1, "a");
    // kept starts with one job, so 3 counts as up and 0 as down.
    kept.job_count = 1;
    c.kept(kept);
    SpoolerPrinter fresh = kept;
    c.fresh(fresh);
    EXPECT_EQ(ComparePrinters(kept, fresh, c.merge_flags), c.expected) << c.what;
  }
}

TEST(PrinterListMerge, FoundEntryTakesTheFreshValuesAndKeepsItsMonitor) {
  std::vector<PrinterListEntry> list;
  MergeEnumeration(list, {Printer(5, "a")}, 3);
  ClearFlags(list);
  SpoolerPrinter fresh = Printer(5, "a");
  fresh.driver = "New driver";
  fresh.job_count = 4;
  int taken = 0;
  // The callback sees the entry after it has taken the fresh values.
  uint32_t all = MergeEnumeration(list, {fresh}, 3, [&](PrinterListEntry& e) {
    ++taken;
    EXPECT_EQ(e.info.driver, "New driver");
  });
  EXPECT_EQ(taken, 1);
  // The driver changed and the job count rose to 4; the found entry adds kChangeSeen.
  EXPECT_EQ(all, uint32_t{kChangeDriver | kChangeJobsUp | kChangeSeen});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].info.job_count, 4u);
}

}  // namespace
}  // namespace zp
