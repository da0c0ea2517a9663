#include "zp2api/portable/printer_levels.h"

#include <cstring>

#include "contracts/portable/client_records.h"

namespace zp {
namespace {

// The strings of one entry at a level, in the order they follow the fixed parts.
std::vector<const std::string*> EntryStrings(uint32_t level, const PrinterEntry& e) {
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
    p[s->size()] = '\0';
    *at += s->size() + 1;
    placed.push_back(p);
  }
  return placed;
}

// The fields levels 2 and 3 share: five texts (s) and the record's numbers.
template <typename Info>
void FillShared(Info* info, const std::vector<char*>& s, const PrinterSnapshot& r) {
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
  if (data == nullptr || capacity < kPrinterRecordSize) return false;
  // The record is copied field by field, each field once, so a writer that ignores the
  // lock can make the values disagree with each other but never make them unbounded.
  const ZX_PrinterRecord* r = reinterpret_cast<const ZX_PrinterRecord*>(data);
  PrinterSnapshot s;
  s.category = r->category;
  s.attributes = r->attributes;
  uint32_t jobs = r->spooler_job_count;
  s.spooler_job_count = jobs > kMaxSpoolerJobs ? kMaxSpoolerJobs : jobs;
  uint32_t device_jobs = r->device_job_count;
  s.device_job_count = device_jobs > kMaxDeviceJobs ? kMaxDeviceJobs : device_jobs;
  s.status_flags = r->status_flags;
  s.error_count_switch = r->error_count_switch;
  s.error_count = r->error_count;
  s.status_code = r->status_code;
  s.printing_job_id = r->printing_job_id;
  s.sending_job_id = r->sending_job_id;
  s.server_name = FieldText(r->server_name);
  s.selected_port = FieldText(r->selected_port);
  s.monitor_command = FieldText(r->monitor_command);
  s.options_text = FieldText(r->options_text);
  s.printing_document = FieldText(r->printing_document);
  s.printing_owner = FieldText(r->printing_owner);
  s.sending_document = FieldText(r->sending_document);
  s.sending_owner = FieldText(r->sending_owner);
  *out = std::move(s);
  return true;
}

size_t PrinterLevelFixedSize(uint32_t level) {
  switch (level) {
    case 1: return sizeof(ZX_PRINTER_INFO_1);
    case 2: return sizeof(ZX_PRINTER_INFO_2);
    case 3: return sizeof(ZX_PRINTER_INFO_3);
    default: return 0;
  }
}

size_t PrinterLevelNeeded(uint32_t level, const std::vector<PrinterEntry>& entries) {
  size_t needed = 0;
  for (const PrinterEntry& e : entries) {
    needed += PrinterLevelFixedSize(level);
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
  if (buffer == nullptr) return kZxBadArgument;
  uint8_t* strings = buffer + fixed * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const PrinterEntry& e = entries[i];
    std::vector<char*> s = PlaceStrings(level, e, &strings);
    uint8_t* slot = buffer + fixed * i;
    if (level == 1) {
      ZX_PRINTER_INFO_1 info{s[0], s[1], s[2]};
      std::memcpy(slot, &info, sizeof info);
    } else if (level == 2) {
      ZX_PRINTER_INFO_2 info{};
      FillShared(&info, s, e.record);
      info.monitor_command = s[5];
      info.options_text = s[6];
      std::memcpy(slot, &info, sizeof info);
    } else {
      ZX_PRINTER_INFO_3 info{};
      FillShared(&info, s, e.record);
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
