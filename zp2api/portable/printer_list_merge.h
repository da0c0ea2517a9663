// Merging a fresh enumeration of the spooler's printers into the manager engine's list:
// which printers are new, gone, or changed in driver, server, spooler status, monitored
// mark or job count. The list is kept in ascending order of the printers' atoms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zp2api/portable/spooler_printer.h"

namespace zp {

class PrinterMonitor;

// Change flags of a list entry, set by a merge and cleared once it is applied.
enum ChangeFlag : uint32_t {
  kChangeDriver = 0x1,
  kChangeServer = 0x10,
  kChangeSpoolerStatus = 0x100,
  kChangeAdded = 0x1000,       // new, or became monitored
  kChangeGone = 0x2000,        // gone from the spooler, or no longer monitored
  kChangeJobsUp = 0x10000,
  kChangeJobsDown = 0x20000,
  kChangeSeen = 0x100000,
};

// What a merge compares: 1 names, status and marks; 2 job counts.
enum MergeFlag : uint32_t { kMergeCompareNames = 1, kMergeCompareJobs = 2 };

struct PrinterListEntry {
  SpoolerPrinter info;
  uint32_t flags = 0;
  std::shared_ptr<PrinterMonitor> monitor;  // null until the engine starts monitoring
};

// The change flags between an entry's values and the fresh ones, for merge_flags.
uint32_t ComparePrinters(const SpoolerPrinter& kept, const SpoolerPrinter& fresh,
                         uint32_t merge_flags);

// Merges fresh into list (both ascending by atom after the merge; fresh in any order):
// a printer not listed is inserted with kChangeAdded; a listed one takes the fresh values
// and the flags of the comparison | kChangeSeen, and taken_over (may be empty) is called
// for it; every entry whose flags stay 0 gets kChangeGone. Returns the union of the flags.
template <typename TakenOver>
uint32_t MergeEnumeration(std::vector<PrinterListEntry>& list, std::vector<SpoolerPrinter> fresh,
                          uint32_t merge_flags, TakenOver taken_over);
uint32_t MergeEnumeration(std::vector<PrinterListEntry>& list, std::vector<SpoolerPrinter> fresh,
                          uint32_t merge_flags);

// Implementation of the template.
size_t FindByAtom(const std::vector<PrinterListEntry>& list, uint16_t atom);
void InsertByAtom(std::vector<PrinterListEntry>& list, SpoolerPrinter info);

template <typename TakenOver>
uint32_t MergeEnumeration(std::vector<PrinterListEntry>& list, std::vector<SpoolerPrinter> fresh,
                          uint32_t merge_flags, TakenOver taken_over) {
  for (auto at = fresh.rbegin(); at != fresh.rend(); ++at) {
    size_t found = FindByAtom(list, at->atom);
    if (found == list.size()) {
      InsertByAtom(list, std::move(*at));
      continue;
    }
    PrinterListEntry& entry = list[found];
    entry.flags = ComparePrinters(entry.info, *at, merge_flags) | kChangeSeen;
    entry.info = std::move(*at);
    taken_over(entry);
  }
  uint32_t all = 0;
  for (PrinterListEntry& entry : list) {
    if (entry.flags == 0) entry.flags = kChangeGone;
    all |= entry.flags;
  }
  return all;
}

}  // namespace zp
