/*
 * Compares a kept printer with a fresh one and keeps the list sorted by atom; MergeEnumeration in
 * the header uses both. The non-template MergeEnumeration passes a callback that does nothing.
 */
#include "zp2api/portable/printer_list_merge.h"

#include <algorithm>
#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {
namespace {

// The first n characters of a and b, compared without regard to case.
bool SamePrefixIgnoreCase(const std::string& a, const std::string& b, size_t n) {
  // substr clamps n to the string's length, so shorter strings are compared whole. Strings that
  // differ only after n characters count as equal.
  std::string left = a.substr(0, n);
  std::string right = b.substr(0, n);
  return EqualNamesIgnoreCase(left.c_str(), right.c_str());
}

}  // namespace

uint32_t ComparePrinters(const SpoolerPrinter& kept, const SpoolerPrinter& fresh,
                         uint32_t merge_flags) {
  uint32_t flags = 0;
  if (merge_flags & kMergeCompareNames) {
    // Drivers are compared on 31 characters, servers on 15. A change in the monitored mark gives
    // kChangeAdded when fresh is monitored and kChangeGone when it is not.
    if (!SamePrefixIgnoreCase(kept.driver, fresh.driver, 31)) flags |= kChangeDriver;
    if (!SamePrefixIgnoreCase(kept.server, fresh.server, 15)) flags |= kChangeServer;
    if (kept.status != fresh.status) flags |= kChangeSpoolerStatus;
    if (kept.monitored() != fresh.monitored())
      flags |= fresh.monitored() ? kChangeAdded : kChangeGone;
  }
  if (merge_flags & kMergeCompareJobs) {
    // At most one of the two job flags is set; equal counts set neither.
    if (fresh.job_count < kept.job_count) flags |= kChangeJobsDown;
    if (fresh.job_count > kept.job_count) flags |= kChangeJobsUp;
  }
  return flags;
}

size_t FindByAtom(const std::vector<PrinterListEntry>& list, uint16_t atom) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].info.atom == atom) return i;
  // list.size() means the atom is not listed.
  return list.size();
}

void InsertByAtom(std::vector<PrinterListEntry>& list, SpoolerPrinter info) {
  // The new entry goes before the first larger atom, so the list stays ascending. An equal atom is
  // placed after the one already there.
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const PrinterListEntry& e) { return e.info.atom > info.atom; });
  PrinterListEntry entry;
  entry.info = std::move(info);
  entry.flags = kChangeAdded;
  list.insert(at, std::move(entry));
}

uint32_t MergeEnumeration(std::vector<PrinterListEntry>& list, std::vector<SpoolerPrinter> fresh,
                          uint32_t merge_flags) {
  return MergeEnumeration(list, std::move(fresh), merge_flags, [](PrinterListEntry&) {});
}

}  // namespace zp
