// Shared records as another process could leave them: the input is read as a list record
// and, padded or cut to a printer record's size, as a printer record; every reader of the
// client API runs over it with buffers of exactly the size it reports, so a read or write
// outside the record or the buffer shows under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/portable/byte_io.h"
#include "zp2api/portable/job_levels.h"
#include "zp2api/portable/list_record.h"
#include "zp2api/portable/printer_levels.h"

using namespace zp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ListSnapshot list;
  std::vector<uint8_t> list_image(data, data + size);
  if (!ParseListRecord(list_image.data(), list_image.size(), &list)) list.printers.clear();

  static std::vector<uint8_t> record(kPrinterRecordSize);
  std::memset(record.data(), 0, record.size());
  // The input lands on the record's head, and its tail again on the job counts and the
  // first entries, so both the texts and the job lists see fuzzed bytes.
  std::memcpy(record.data(), data, size < kPrinterRecordSize ? size : kPrinterRecordSize);
  size_t half = size / 2;
  if (half > 0) {
    std::memcpy(record.data() + offsetof(ZX_PrinterRecord, spooler_job_count), data + half,
                size - half < 4096 ? size - half : 4096);
    std::memcpy(record.data() + offsetof(ZX_PrinterRecord, device_job_count), data + half,
                size - half < 4096 ? size - half : 4096);
  }

  std::vector<PrinterEntry> entries;
  for (const ListedPrinter& line : list.printers) entries.push_back({line, {}});
  if (entries.empty()) entries.push_back({{"P", "D", "P"}, {}});
  ReadPrinterSnapshot(record.data(), record.size(), &entries[0].record);
  for (uint32_t level = 1; level <= 3; ++level) {
    uint32_t needed = 0;
    PackPrinterLevel(level, entries, nullptr, 0, &needed);
    std::vector<uint8_t> out(needed);
    PackPrinterLevel(level, entries, out.data(), out.size(), &needed);
  }
  for (uint32_t level : {1u, 2u, 4u, 5u}) {
    uint32_t needed = 0, returned = 0;
    EnumJobRecords(record.data(), record.size(), level, nullptr, 0, &needed, &returned);
    std::vector<uint8_t> out(needed);
    EnumJobRecords(record.data(), record.size(), level, out.data(), out.size(), &needed,
                   &returned);
    uint32_t id = size >= 4 ? LoadLe32(data) : 0;
    std::vector<uint8_t> one(JobLevelRecordSize(level));
    GetJobRecord(record.data(), record.size(), id, level, one.data(), one.size(), &needed);
  }
  std::vector<std::string> ports =
      SplitPortList(reinterpret_cast<const char*>(record.data() + offsetof(ZX_PrinterRecord, device_ports)),
                    sizeof(ZX_PrinterRecord::device_ports));
  uint32_t needed = 0, returned = 0;
  std::vector<uint8_t> out(kPortEntrySize * ports.size());
  PackPortNames(ports, out.data(), out.size(), &needed, &returned);
  return 0;
}
