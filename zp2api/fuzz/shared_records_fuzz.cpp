// Shared records as another process could leave them: the input is read as a list record
// and, padded or cut to a printer record's size, as a printer record; every reader of the
// client API runs over it with buffers of exactly the size it reports, so a read or write
// outside the record or the buffer shows under AddressSanitizer.
//
// For speed the printer record (913,732 bytes) and the output buffers stay allocated
// between inputs: only the bytes an input wrote into the record are cleared after it, and
// an output of n bytes is the last n bytes of a buffer of the largest size with the bytes
// in front of it poisoned, so it has the bounds of an allocation of exactly n bytes.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/client_records.h"
#include "zp2api/portable/job_levels.h"
#include "zp2api/portable/list_record.h"
#include "zp2api/portable/printer_levels.h"

using namespace zp;

namespace {

// An output buffer of exactly size bytes at the end of a kept one of capacity bytes.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t capacity) : bytes_(capacity) {}
  uint8_t* Take(size_t size) {
    if (size > bytes_.size()) bytes_.resize(size);
    front_ = bytes_.size() - size;
    ASAN_POISON_MEMORY_REGION(bytes_.data(), front_);
    return bytes_.data() + front_;
  }
  void Give() { ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), front_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t front_ = 0;
};

// A zeroed printer record; Write puts bytes at an offset and Clear zeroes them again.
class KeptRecord {
 public:
  KeptRecord() : bytes_(kPrinterRecordSize) {}
  uint8_t* data() { return bytes_.data(); }
  void Write(size_t at, const uint8_t* data, size_t size) {
    std::memcpy(bytes_.data() + at, data, size);
    written_.push_back({at, size});
  }
  void Clear() {
    for (const Range& r : written_) std::memset(bytes_.data() + r.at, 0, r.size);
    written_.clear();
  }

 private:
  struct Range {
    size_t at, size;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Range> written_;
};

}  // namespace

// A quarantine of 8 MB instead of 256 MB: freed memory comes back soon, so an input does not
// fault in fresh pages for every allocation; a use of memory freed within the last 8 MB is
// still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ListSnapshot list;
  std::vector<uint8_t> list_image(data, data + size);
  if (!ParseListRecord(list_image.data(), list_image.size(), &list)) list.printers.clear();

  static KeptRecord record;
  static ExactBuffer out(kMaxSpoolerJobs * sizeof(ZX_JOB_INFO_2));
  static ExactBuffer one(sizeof(ZX_JOB_INFO_2));
  // The input lands on the record's head, and its tail again on the job counts and the
  // first entries, so both the texts and the job lists see fuzzed bytes.
  record.Write(0, data, size < kPrinterRecordSize ? size : kPrinterRecordSize);
  size_t half = size / 2;
  if (half > 0) {
    const size_t tail = size - half < 4096 ? size - half : 4096;
    record.Write(offsetof(ZX_PrinterRecord, spooler_job_count), data + half, tail);
    record.Write(offsetof(ZX_PrinterRecord, device_job_count), data + half, tail);
  }

  std::vector<PrinterEntry> entries;
  for (const ListedPrinter& line : list.printers) entries.push_back({line, {}});
  if (entries.empty()) entries.push_back({{"P", "D", "P"}, {}});
  ReadPrinterSnapshot(record.data(), kPrinterRecordSize, &entries[0].record);
  for (uint32_t level = 1; level <= 3; ++level) {
    uint32_t needed = 0;
    PackPrinterLevel(level, entries, nullptr, 0, &needed);
    PackPrinterLevel(level, entries, out.Take(needed), needed, &needed);
    out.Give();
  }
  for (uint32_t level : {1u, 2u, 4u, 5u}) {
    uint32_t needed = 0, returned = 0;
    EnumJobRecords(record.data(), kPrinterRecordSize, level, nullptr, 0, &needed, &returned);
    EnumJobRecords(record.data(), kPrinterRecordSize, level, out.Take(needed), needed, &needed,
                   &returned);
    out.Give();
    uint32_t id = size >= 4 ? LoadLe32(data) : 0;
    const size_t one_size = JobLevelRecordSize(level);
    GetJobRecord(record.data(), kPrinterRecordSize, id, level, one.Take(one_size), one_size,
                 &needed);
    one.Give();
  }
  std::vector<std::string> ports =
      SplitPortList(reinterpret_cast<const char*>(record.data() + offsetof(ZX_PrinterRecord, device_ports)),
                    sizeof(ZX_PrinterRecord::device_ports));
  uint32_t needed = 0, returned = 0;
  const size_t port_bytes = kPortEntrySize * ports.size();
  PackPortNames(ports, out.Take(port_bytes), port_bytes, &needed, &returned);
  out.Give();
  record.Clear();
  return 0;
}
