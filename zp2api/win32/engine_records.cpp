/*
 * Keeps the manager engine's shared records in mapped files: one printer record per monitored
 * printer, and the list record of all published printers. ZMapRecordStore::Update copies the
 * record's typed fields into a MonitorRecord under the write lock, lets the caller change them and
 * writes them all back; UpdateWhole gives the caller the raw record under the same lock.
 * CreatePrinterRecord makes a zero-filled record file named after the printer and fills it from
 * the spooler and the driver. WriteList builds the list image and copies it into its file,
 * creating or growing it first.
 */
#include "zp2api/win32/engine_records.h"

#include <cstring>

#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "zp2api/portable/list_record.h"
#include "zp2api/portable/shared_records.h"
#include "zp2api/win32/win32_engine_host.h"

namespace zp {
namespace {

template <size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
  // The whole field is zeroed first, so no bytes of a longer earlier text remain after the new
  // one.
  std::memset(field, 0, N);
  CopyTextCut(field, N, text.c_str());
}

// The data area under the write lock, when it holds a whole printer record.
ZX_PrinterRecord* LockRecord(ZMapFile& file) {
  void* data = file.LockToWrite();
  if (data == nullptr) return nullptr;
  // A file too small for a record is released before returning null, so a failing caller never
  // holds the lock.
  if (file.Capacity() < kPrinterRecordSize) {
    file.UnlockToWrite(data);
    return nullptr;
  }
  return static_cast<ZX_PrinterRecord*>(data);
}

}  // namespace

bool ZMapRecordStore::Update(const std::function<void(MonitorRecord&)>& change) {
  ZX_PrinterRecord* record = LockRecord(*file_);
  if (record == nullptr) return false;
  MonitorRecord fields;
  fields.server_name = FieldText(record->server_name);
  fields.selected_port = FieldText(record->selected_port);
  fields.device_ports = FieldText(record->device_ports);
  fields.category = record->category;
  fields.attributes = record->attributes;
  fields.status_flags = record->status_flags;
  fields.error_count = record->error_count;
  fields.status_code = record->status_code;
  fields.options_text = FieldText(record->options_text);
  // The count used for clearing is capped at kMaxDeviceJobs, so the clear never runs past the job
  // table even when the stored count is larger.
  const uint32_t jobs_in_use =
      record->device_job_count < kMaxDeviceJobs ? record->device_job_count : kMaxDeviceJobs;
  // The caller sees the stored count, not the capped one.
  fields.device_job_count = record->device_job_count;
  change(fields);
  SetFieldText(record->server_name, fields.server_name);
  SetFieldText(record->selected_port, fields.selected_port);
  SetFieldText(record->device_ports, fields.device_ports);
  record->category = fields.category;
  record->attributes = fields.attributes;
  record->status_flags = fields.status_flags;
  record->error_count = fields.error_count;
  record->status_code = fields.status_code;
  SetFieldText(record->options_text, fields.options_text);
  // Job entries are cleared only when the change brought the count to 0; any other count leaves
  // the entries as they were.
  if (fields.device_job_count == 0 && jobs_in_use != 0)
    std::memset(record->device_jobs, 0, jobs_in_use * sizeof(DeviceJobEntry));
  record->device_job_count = fields.device_job_count;
  file_->UnlockToWrite(record);
  return true;
}

bool ZMapRecordStore::UpdateWhole(const std::function<void(ZX_PrinterRecord&)>& change) {
  ZX_PrinterRecord* record = LockRecord(*file_);
  if (record == nullptr) return false;
  change(*record);
  file_->UnlockToWrite(record);
  return true;
}

int ZMapRecordPublisher::CreatePrinterRecord(const SpoolerPrinter& printer,
                                             std::shared_ptr<MonitorRecordStore>* store) {
  auto file = std::make_shared<ZMapFile>();
  // Each record file has the fixed record size; an error from Create is returned unchanged.
  int result = file->Create(printer.name.c_str(), kPrinterRecordSize);
  if (result != 0) return result;
  const uint32_t category = DriverCategory(printer.driver);
  const bool counts_errors = DriverCountsErrors(printer.driver);
  ZX_PrinterRecord* record = LockRecord(*file);
  // If the lock cannot be had, kZxNoRecord is returned and the file is dropped with its shared
  // pointer.
  if (record == nullptr) return kZxNoRecord;
  // Fields not set below, such as ports, status code and job tables, start as zero.
  std::memset(record, 0, kPrinterRecordSize);
  record->data_size = kPrinterRecordSize;
  SetFieldText(record->server_name, printer.server);
  record->category = category;
  record->attributes = printer.attributes;
  record->status_flags = printer.status;
  record->error_count_switch = counts_errors ? 1 : 0;
  SetFieldText(record->monitor_command, printer.monitor_command);
  file->UnlockToWrite(record);
  *store = std::make_shared<ZMapRecordStore>(std::move(file));
  return 0;
}

void ZMapRecordPublisher::WriteList(const std::vector<PublishedPrinter>& lines,
                                    WindowId manager_window) {
  std::vector<ListedPrinter> printers;
  std::vector<uint16_t> atoms;
  for (const PublishedPrinter& line : lines) {
    printers.push_back(ListedPrinter{line.name, line.driver, line.display});
    atoms.push_back(line.atom);
  }
  // The atoms are kept in the same order as the printers they belong to.
  std::vector<uint8_t> image = BuildListRecord(
      printers, static_cast<uint32_t>(manager_window), &atoms);
  if (!list_created_) {
    // The first write creates the file at the image's exact size; after a failure list_created_
    // stays false, so the next write tries again.
    if (list_.Create(kListRecordName, image.size()) != 0) return;
    list_created_ = true;
  } else if (list_.Capacity() < image.size() && list_.Resize(image.size()) != 0) {
    return;
  }
  void* data = list_.LockToWrite();
  if (data == nullptr) return;
  // The capacity is checked again under the lock; if it is still too small, nothing is copied.
  if (list_.Capacity() >= image.size()) std::memcpy(data, image.data(), image.size());
  list_.UnlockToWrite(data);
}

}  // namespace zp
