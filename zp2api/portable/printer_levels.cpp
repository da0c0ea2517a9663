/*
 * Copies a printer record's values out of shared memory and packs printer entries into a caller's
 * buffer in the level 1, 2 and 3 layouts. ReadPrinterSnapshot turns a record into a
 * PrinterSnapshot. PrinterLevelNeeded and PackPrinterLevel both walk EntryStrings, so the size
 * that is reported and the bytes that are written come from the same list of strings. The buffer
 * holds each entry's fixed part in entry order, then all strings, and the string fields of each
 * fixed part point into that tail.
 */
#include "zp2api/portable/printer_levels.h"

#include <cstring>

#include "base/portable/shared_memory_copy.h"
#include "contracts/portable/client_records.h"

namespace zp {
namespace {

// The strings of one entry at a level, in the order they follow the fixed parts.
std::vector<const std::string*> EntryStrings(uint32_t level, const PrinterEntry& e) {
  // The three list-line strings come first at every level. Levels 2 and 3 append the record's
  // texts, and their positions (index 3 onward) are the indexes that FillShared and
  // PackPrinterLevel read.
  std::vector<const std::string*> s = {&e.line.name, &e.line.driver, &e.line.display};
  if (level == 2) {
    s.insert(s.end(), {&e.record.server_name, &e.record.selected_port, &e.record.monitor_command,
                       &e.record.options_text});
  } else if (level == 3) {
    s.insert(s.end(), {&e.record.server_name, &e.record.selected_port,
                       &e.record.printing_document, &e.record.printing_owner,
                       &e.record.sending_document, &e.record.sending_owner});
  }
  return s;
}

// Writes the strings of an entry at *at and returns their addresses in order.
std::vector<char*> PlaceStrings(uint32_t level, const PrinterEntry& e, uint8_t** at) {
  std::vector<char*> placed;
  for (const std::string* s : EntryStrings(level, e)) {
    char* p = reinterpret_cast<char*>(*at);
    std::memcpy(p, s->data(), s->size());
    // Each string takes its NUL, so a string of 4 characters moves *at forward by 5. The space
    // must have been sized with PrinterLevelNeeded beforehand.
    p[s->size()] = '\0';
    *at += s->size() + 1;
    placed.push_back(p);
  }
  return placed;
}

// The fields levels 2 and 3 share: five texts (s) and the record's numbers.
template <typename Info>
void FillShared(Info* info, const std::vector<char*>& s, const PrinterSnapshot& r) {
  // s must hold at least five pointers in EntryStrings order. reserved_count is always written as
  // 0.
  info->printer_name = s[0];
  info->driver_name = s[1];
  info->display_name = s[2];
  info->server_name = s[3];
  info->selected_port = s[4];
  info->category = r.category;
  info->attributes = r.attributes;
  info->spooler_job_count = r.spooler_job_count;
  info->device_job_count = r.device_job_count;
  info->status_flags = r.status_flags;
  info->error_count_switch = r.error_count_switch;
  info->error_count = r.error_count;
  info->status_code = r.status_code;
  info->reserved_count = 0;
}

}  // namespace

bool ReadPrinterSnapshot(const uint8_t* data, size_t capacity, PrinterSnapshot* out) {
  // A record shorter than kPrinterRecordSize gives false and leaves *out unchanged.
  if (data == nullptr || capacity < kPrinterRecordSize) return false;
  // Another process can write the record, lock or not: the part in front of the job lists
  // and the printer-side job count are copied once, and only the copies are read.
  uint8_t head[kPrinterRecordHeadSize];
  CopyFromShared(head, data, sizeof head);
  uint32_t device_jobs;
  CopyFromShared(&device_jobs, data + offsetof(ZX_PrinterRecord, device_job_count),
                 sizeof device_jobs);
  // Reads through memcpy from the local copy, so an offset need not be aligned for uint32_t.
  const auto word = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, head + offset, sizeof value);
    return value;
  };
  const auto text = [&](size_t offset, size_t size) {
    const char* field = reinterpret_cast<const char*>(head + offset);
    return std::string(field, FieldTextLength(field, size));
  };
#define ZP_HEAD_WORD(field) word(offsetof(ZX_PrinterRecord, field))
#define ZP_HEAD_TEXT(field) \
  text(offsetof(ZX_PrinterRecord, field), sizeof(ZX_PrinterRecord::field))
  // The spooler count is read from head, so its field must lie within the copied head. The device
  // count was copied on its own above.
  static_assert(offsetof(ZX_PrinterRecord, spooler_job_count) + 4 <= sizeof head);
  PrinterSnapshot s;
  s.category = ZP_HEAD_WORD(category);
  s.attributes = ZP_HEAD_WORD(attributes);
  uint32_t jobs = ZP_HEAD_WORD(spooler_job_count);
  // For example, a record claiming more jobs than kMaxSpoolerJobs reports kMaxSpoolerJobs; smaller
  // values pass through unchanged.
  s.spooler_job_count = jobs > kMaxSpoolerJobs ? kMaxSpoolerJobs : jobs;
  s.device_job_count = device_jobs > kMaxDeviceJobs ? kMaxDeviceJobs : device_jobs;
  s.status_flags = ZP_HEAD_WORD(status_flags);
  s.error_count_switch = ZP_HEAD_WORD(error_count_switch);
  s.error_count = ZP_HEAD_WORD(error_count);
  s.status_code = ZP_HEAD_WORD(status_code);
  s.printing_job_id = ZP_HEAD_WORD(printing_job_id);
  s.sending_job_id = ZP_HEAD_WORD(sending_job_id);
  s.server_name = ZP_HEAD_TEXT(server_name);
  s.selected_port = ZP_HEAD_TEXT(selected_port);
  s.monitor_command = ZP_HEAD_TEXT(monitor_command);
  s.options_text = ZP_HEAD_TEXT(options_text);
  s.printing_document = ZP_HEAD_TEXT(printing_document);
  s.printing_owner = ZP_HEAD_TEXT(printing_owner);
  s.sending_document = ZP_HEAD_TEXT(sending_document);
  s.sending_owner = ZP_HEAD_TEXT(sending_owner);
#undef ZP_HEAD_WORD
#undef ZP_HEAD_TEXT
  *out = std::move(s);
  return true;
}

size_t PrinterLevelFixedSize(uint32_t level) {
  switch (level) {
    case 1: return sizeof(ZX_PRINTER_INFO_1);
    case 2: return sizeof(ZX_PRINTER_INFO_2);
    case 3: return sizeof(ZX_PRINTER_INFO_3);
    // PackPrinterLevel treats this 0 as a bad level.
    default: return 0;
  }
}

size_t PrinterLevelNeeded(uint32_t level, const std::vector<PrinterEntry>& entries) {
  size_t needed = 0;
  for (const PrinterEntry& e : entries) {
    needed += PrinterLevelFixedSize(level);
    // Example: at level 1, an entry with name "P1", driver "D" and an empty display adds its fixed
    // size plus 3 + 2 + 1 = 6 bytes.
    for (const std::string* s : EntryStrings(level, e)) needed += s->size() + 1;
  }
  return needed;
}

int PackPrinterLevel(uint32_t level, const std::vector<PrinterEntry>& entries, uint8_t* buffer,
                     size_t size, uint32_t* needed) {
  size_t fixed = PrinterLevelFixedSize(level);
  if (fixed == 0 || needed == nullptr) return kZxBadArgument;
  size_t total = PrinterLevelNeeded(level, entries);
  *needed = static_cast<uint32_t>(total);
  if (size < total) return kZxBufferTooSmall;
  // This is reached only when size covers total. For example, an empty entry list with size 0 and
  // a null buffer gives kZxBadArgument.
  if (buffer == nullptr) return kZxBadArgument;
  // The strings start right after the last fixed part. PlaceStrings moves `strings` forward across
  // entries, so entry i's strings follow entry i-1's.
  uint8_t* strings = buffer + fixed * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const PrinterEntry& e = entries[i];
    std::vector<char*> s = PlaceStrings(level, e, &strings);
    uint8_t* slot = buffer + fixed * i;
    if (level == 1) {
      ZX_PRINTER_INFO_1 info{s[0], s[1], s[2]};
      // The copy is bytewise, so slot need not be aligned for the struct.
      std::memcpy(slot, &info, sizeof info);
    } else if (level == 2) {
      ZX_PRINTER_INFO_2 info{};
      FillShared(&info, s, e.record);
      // Indexes 5 and 6 follow the five shared texts that FillShared took.
      info.monitor_command = s[5];
      info.options_text = s[6];
      std::memcpy(slot, &info, sizeof info);
    } else {
      ZX_PRINTER_INFO_3 info{};
      FillShared(&info, s, e.record);
      // Job ids are numbers from the record, not strings in the tail.
      info.printing_job_id = e.record.printing_job_id;
      info.printing_document = s[5];
      info.printing_owner = s[6];
      info.sending_job_id = e.record.sending_job_id;
      info.sending_document = s[7];
      info.sending_owner = s[8];
      std::memcpy(slot, &info, sizeof info);
    }
  }
  return 0;
}

}  // namespace zp
