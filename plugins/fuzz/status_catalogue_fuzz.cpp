// Status records from arbitrary bytes through the three family catalogues: codes, flags,
// warnings and job names of any length (with or without a terminator) must never read or
// write outside the record, and the outputs are always terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/portable/family_catalogues.h"
#include "plugins/portable/status_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp::catalogues;
  static const zp::TableStringSource zems4(kZems4Strings, kZems4StringCount);
  static const zp::TableStringSource vk(kVkStrings, kVkStringCount);
  static const zp::TableStringSource zems3(kZems3Strings, kZems3StringCount);
  if (size < 10) return 0;
  ZX_StatusMessage record;
  std::memset(&record, 0x7F, sizeof(record));
  std::memcpy(&record.Code, data, 4);
  std::memcpy(&record.Flags, data + 4, 4);
  record.Warnings = data[8];
  const size_t job = size - 10 < sizeof(record.JobName) ? size - 10 : sizeof(record.JobName);
  std::memcpy(record.JobName, data + 10, job);  // no terminator when the job fills the field
  const uint8_t family = data[9] % 3;
  const zp::Catalogue& catalogue =
      family == 0 ? kZems4Catalogue : family == 1 ? kVkCatalogue : kZems3Catalogue;
  const zp::StringSource& strings = family == 0 ? static_cast<const zp::StringSource&>(zems4)
                                    : family == 1 ? static_cast<const zp::StringSource&>(vk)
                                                  : static_cast<const zp::StringSource&>(zems3);
  if (zp::StatusCatalogue(catalogue, strings, &record) != 1) std::abort();
  if (std::memchr(record.Title, 0, sizeof(record.Title)) == nullptr) std::abort();
  if (std::memchr(record.Message, 0, sizeof(record.Message)) == nullptr) std::abort();
  return 0;
}
