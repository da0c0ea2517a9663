#include "zp2api/portable/job_levels.h"

#include <cstring>
#include <optional>

#include "base/portable/shared_memory_copy.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"

namespace zp {
namespace {

template <size_t N, size_t M>
void CopyField(char (&out)[N], const char (&field)[M]) {
  CopyFieldText(out, N, field, M);
}

// The fields both spooler job levels have.
template <typename Info>
void CopySpoolerFields(Info* info, const SpoolerJobEntry& e) {
  info->job_id = e.job_id;
  CopyField(info->printer_name, e.printer_name);
  CopyField(info->machine_name, e.machine_name);
  CopyField(info->user_name, e.user_name);
  CopyField(info->document, e.document);
  CopyField(info->data_type, e.data_type);
  info->status = e.status;
  info->priority = e.priority;
  info->position = e.position;
  info->total_pages = e.total_pages;
  info->pages_printed = e.pages_printed;
  info->submitted = e.submitted;
}

// The record of level for a spooler entry, written over the caller's bytes at slot so that
// bytes after each text's NUL keep what the caller's buffer held.
void WriteSpoolerJob(uint32_t level, const SpoolerJobEntry& e, uint8_t* slot) {
  if (level == 1) {
    ZX_JOB_INFO_1 info;
    std::memcpy(&info, slot, sizeof info);
    CopySpoolerFields(&info, e);
    std::memcpy(slot, &info, sizeof info);
  } else {
    ZX_JOB_INFO_2 info;
    std::memcpy(&info, slot, sizeof info);
    CopySpoolerFields(&info, e);
    CopyField(info.notify_name, e.notify_name);
    CopyField(info.driver_name, e.driver_name);
    info.start_time = e.start_time;
    info.until_time = e.until_time;
    info.size = e.size;
    info.elapsed_time = e.elapsed_time;
    std::memcpy(slot, &info, sizeof info);
  }
}

// The fields both printer-side job levels have.
template <typename Info>
void CopyDeviceFields(Info* info, const DeviceJobEntry& e) {
  info->job_id = e.job_id;
  CopyField(info->owner, e.owner);
  CopyField(info->document, e.document);
  CopyField(info->data_type, e.data_type);
}

void WriteDeviceJob(uint32_t level, const DeviceJobEntry& e, uint8_t* slot) {
  if (level == 4) {
    ZX_DEVJOB_INFO_4 info;
    std::memcpy(&info, slot, sizeof info);
    CopyDeviceFields(&info, e);
    CopyField(info.machine_name, e.machine_name);
    std::memcpy(info.values, e.values, sizeof info.values);
    std::memcpy(info.times, e.times, sizeof info.times);
    std::memcpy(slot, &info, sizeof info);
  } else {
    ZX_DEVJOB_INFO_5 info;
    std::memcpy(&info, slot, sizeof info);
    CopyDeviceFields(&info, e);
    CopyField(info.port_name, e.port_name);
    info.job_state = e.values[kDeviceJobStateValue];
    std::memcpy(info.further, e.values + 3, sizeof info.further);
    info.first_time = e.times[0];
    std::memcpy(slot, &info, sizeof info);
  }
}

bool SpoolerLevel(uint32_t level) { return level == 1 || level == 2; }

// The number of entries of each kind, from one copy of the record's count, bounded by the
// record's room.
uint32_t SpoolerJobCount(const ZX_PrinterRecord* r) {
  uint32_t count;
  CopyFromShared(&count, &r->spooler_job_count, sizeof count);
  return count > kMaxSpoolerJobs ? kMaxSpoolerJobs : count;
}

uint32_t DeviceJobCount(const ZX_PrinterRecord* r) {
  uint32_t count;
  CopyFromShared(&count, &r->device_job_count, sizeof count);
  return count > kMaxDeviceJobs ? kMaxDeviceJobs : count;
}

// The selected port's text, from one copy of the record's field.
void SelectedPort(const ZX_PrinterRecord* r, char (&port)[sizeof r->selected_port]) {
  char selected[sizeof r->selected_port];
  CopyFromShared(selected, r->selected_port, sizeof selected);
  CopyField(port, selected);
}

bool OnPort(const DeviceJobEntry& e, const char* port) {
  char entry_port[sizeof e.port_name];
  CopyField(entry_port, e.port_name);
  return std::strcmp(entry_port, port) == 0;
}

// The number of printer-side entries on the selected port, from one copy of each entry's
// port.
uint32_t CountDeviceJobs(const ZX_PrinterRecord* r) {
  char port[sizeof r->selected_port];
  SelectedPort(r, port);
  const uint32_t count = DeviceJobCount(r);
  uint32_t listed = 0;
  for (uint32_t k = 0; k < count; ++k) {
    DeviceJobEntry e;  // only its port is copied
    CopyFromShared(e.port_name, r->device_jobs[k].port_name, sizeof e.port_name);
    if (OnPort(e, port)) ++listed;
  }
  return listed;
}

// Each printer-side entry on the selected port, copied once, to take, until take returns
// false.
template <typename Take>
void ForEachDeviceJob(const ZX_PrinterRecord* r, Take take) {
  char port[sizeof r->selected_port];
  SelectedPort(r, port);
  const uint32_t count = DeviceJobCount(r);
  for (uint32_t k = 0; k < count; ++k) {
    DeviceJobEntry e;
    CopyFromShared(&e, &r->device_jobs[k], sizeof e);
    if (OnPort(e, port) && !take(e)) return;
  }
}

// The printer-side entries on the selected port, each copied once, into listed (emptied
// first).
void ListDeviceJobs(const ZX_PrinterRecord* r, std::vector<DeviceJobEntry>* listed) {
  listed->clear();
  ForEachDeviceJob(r, [&](const DeviceJobEntry& e) {
    listed->push_back(e);
    return true;
  });
}

// The first entry of level with the job id, copied out of the record once: a spooler entry,
// or a printer-side entry on the selected port.
struct FoundJob {
  std::optional<SpoolerJobEntry> spooler;
  std::optional<DeviceJobEntry> device;
};

FoundJob FindJob(const ZX_PrinterRecord* r, uint32_t level, uint32_t job_id) {
  FoundJob found;
  if (SpoolerLevel(level)) {
    const uint32_t count = SpoolerJobCount(r);
    for (uint32_t k = 0; k < count && !found.spooler; ++k) {
      SpoolerJobEntry e;
      CopyFromShared(&e, &r->spooler_jobs[k], sizeof e);
      if (e.job_id == job_id) found.spooler = e;
    }
  } else {
    ForEachDeviceJob(r, [&](const DeviceJobEntry& e) {
      if (e.job_id != job_id) return true;
      found.device = e;
      return false;
    });
  }
  return found;
}

}  // namespace

size_t JobLevelRecordSize(uint32_t level) {
  switch (level) {
    case 1: return sizeof(ZX_JOB_INFO_1);
    case 2: return sizeof(ZX_JOB_INFO_2);
    case 4: return sizeof(ZX_DEVJOB_INFO_4);
    case 5: return sizeof(ZX_DEVJOB_INFO_5);
    default: return 0;
  }
}

int EnumJobRecords(const uint8_t* record, size_t capacity, uint32_t level, uint8_t* buffer,
                   size_t size, uint32_t* needed, uint32_t* returned) {
  if (needed == nullptr || returned == nullptr) return kZxBadArgument;
  *needed = 0;
  *returned = 0;
  size_t record_size = JobLevelRecordSize(level);
  if (record_size == 0) return kZxBadArgument;
  if (record == nullptr || capacity < kPrinterRecordSize) return kZxNoRecord;
  const auto* r = reinterpret_cast<const ZX_PrinterRecord*>(record);
  if (SpoolerLevel(level)) {
    // Every spooler entry is listed: the count alone gives the size, and each entry is
    // copied once, straight into its record of the caller's buffer.
    const uint32_t count = SpoolerJobCount(r);
    const size_t total = record_size * count;
    *needed = static_cast<uint32_t>(total);
    if (total == 0) return 0;
    if (size < total) return kZxBufferTooSmall;
    if (buffer == nullptr) return kZxBadArgument;
    for (uint32_t k = 0; k < count; ++k) {
      SpoolerJobEntry e;
      CopyFromShared(&e, &r->spooler_jobs[k], sizeof e);
      WriteSpoolerJob(level, e, buffer + record_size * k);
    }
    *returned = count;
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    // A size query: only each entry's port is copied, once, to count the listed entries.
    const size_t total = record_size * CountDeviceJobs(r);
    *needed = static_cast<uint32_t>(total);
    if (total == 0) return 0;
    return size < total ? kZxBufferTooSmall : kZxBadArgument;
  }
  // The printer-side entries on the selected port, each copied once into this thread's
  // list, which keeps its room from call to call (up to 500 entries of 824 bytes).
  thread_local std::vector<DeviceJobEntry> listed;
  ListDeviceJobs(r, &listed);
  const size_t total = record_size * listed.size();
  *needed = static_cast<uint32_t>(total);
  if (total == 0) return 0;
  if (size < total) return kZxBufferTooSmall;
  for (size_t i = 0; i < listed.size(); ++i)
    WriteDeviceJob(level, listed[i], buffer + record_size * i);
  *returned = static_cast<uint32_t>(listed.size());
  return 0;
}

int GetJobRecord(const uint8_t* record, size_t capacity, uint32_t job_id, uint32_t level,
                 uint8_t* buffer, size_t size, uint32_t* needed) {
  if (needed == nullptr) return kZxBadArgument;
  *needed = 0;
  size_t record_size = JobLevelRecordSize(level);
  if (record_size == 0) return kZxBadArgument;
  if (record == nullptr || capacity < kPrinterRecordSize) return kZxNoRecord;
  const FoundJob found =
      FindJob(reinterpret_cast<const ZX_PrinterRecord*>(record), level, job_id);
  if (!found.spooler && !found.device) return kZxBadArgument;
  *needed = static_cast<uint32_t>(record_size);
  if (size < record_size) return kZxBufferTooSmall;
  if (buffer == nullptr) return kZxBadArgument;
  if (found.spooler)
    WriteSpoolerJob(level, *found.spooler, buffer);
  else
    WriteDeviceJob(level, *found.device, buffer);
  return 0;
}

std::vector<std::string> SplitPortList(const char* field, size_t field_size) {
  std::vector<std::string> names;
  size_t length = FieldTextLength(field, field_size);
  size_t start = 0;
  while (start <= length) {
    size_t stop = start;
    while (stop < length && field[stop] != ',') ++stop;
    size_t n = stop - start;
    if (n > 0) {
      n = Cp932FitLength(field + start, n, kPortEntrySize - 1);
      names.emplace_back(field + start, n);
    }
    start = stop + 1;
  }
  return names;
}

int PackPortNames(const std::vector<std::string>& names, uint8_t* buffer, size_t size,
                  uint32_t* needed, uint32_t* returned) {
  if (needed == nullptr || returned == nullptr) return kZxBadArgument;
  size_t total = kPortEntrySize * names.size();
  *needed = static_cast<uint32_t>(total);
  *returned = 0;
  if (total == 0) return 0;
  if (size < total) return kZxBufferTooSmall;
  if (buffer == nullptr) return kZxBadArgument;
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t* slot = buffer + kPortEntrySize * i;
    std::memset(slot, 0, kPortEntrySize);
    std::memcpy(slot, names[i].data(), names[i].size() < kPortEntrySize ? names[i].size()
                                                                         : kPortEntrySize - 1);
  }
  *returned = static_cast<uint32_t>(names.size());
  return 0;
}

}  // namespace zp
