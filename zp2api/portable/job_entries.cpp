/*
 * Writes job data into the fixed-size, zero-filled fields of the shared printer records. Spooler
 * job values and the agent's 132-byte job records are converted into entries; the agent record is
 * read at fixed offsets with little-endian loads. The record's printing and sending job slots are
 * set or cleared. Every text goes through StoreFieldText, so it is cut at a character boundary and
 * its field's tail is zeroed; documents first lose broken double-byte characters.
 */
#include "zp2api/portable/job_entries.h"

#include <cstring>

#include "base/portable/byte_io.h"
#include "base/portable/text_routines.h"

namespace zp {

std::string RemoveBrokenDoubleBytes(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsCp932LeadByte(c)) {
      kept.push_back(text[i++]);
    } else if (i + 1 < text.size() && IsCp932TrailByte(static_cast<unsigned char>(text[i + 1]))) {
      kept.append(text, i, 2);
      i += 2;
    } else {
      // A lead byte that ends the text or lacks a trail byte is dropped alone; the byte after it
      // is looked at again by itself.
      ++i;
    }
  }
  return kept;
}

void StoreFieldText(char* field, size_t size, const std::string& text) {
  // Zeroing first leaves no old bytes after the copied text.
  std::memset(field, 0, size);
  // Stops at an embedded NUL, as the field would be read.
  CopyTextCut(field, size, text.c_str());
}

SpoolerJobEntry MakeSpoolerJobEntry(const SpoolerJobValues& job) {
  SpoolerJobEntry e;
  // The whole entry is zeroed, so padding and fields not set below hold zeros.
  std::memset(&e, 0, sizeof e);
  e.job_id = job.id;
  StoreFieldText(e.printer_name, sizeof e.printer_name, job.printer);
  StoreFieldText(e.machine_name, sizeof e.machine_name, job.machine);
  StoreFieldText(e.user_name, sizeof e.user_name, job.user);
  // Only the document is cleaned of broken double-byte characters; the other texts are stored as
  // given.
  StoreFieldText(e.document, sizeof e.document, RemoveBrokenDoubleBytes(job.document));
  StoreFieldText(e.notify_name, sizeof e.notify_name, job.notify);
  StoreFieldText(e.data_type, sizeof e.data_type, job.data_type);
  StoreFieldText(e.driver_name, sizeof e.driver_name, job.driver);
  e.status = job.status;
  e.priority = job.priority;
  e.position = job.position;
  e.total_pages = job.total_pages;
  e.pages_printed = job.pages_printed;
  e.submitted = job.submitted;
  e.start_time = job.start_time;
  e.until_time = job.until_time;
  e.size = job.size;
  e.elapsed_time = job.elapsed_time;
  return e;
}

namespace {

std::string RecordText(const uint8_t* record, size_t offset, size_t size) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  // The text ends at the first NUL within size bytes, or at size when there is none.
  return std::string(text, FieldTextLength(text, size));
}

RecordTime RecordTimeAt(const uint8_t* record, size_t offset) {
  const uint8_t* p = record + offset;
  // Eight 16-bit little-endian values make up 16 bytes.
  return RecordTime{LoadLe16(p),      LoadLe16(p + 2),  LoadLe16(p + 4),  LoadLe16(p + 6),
                    LoadLe16(p + 8),  LoadLe16(p + 10), LoadLe16(p + 12), LoadLe16(p + 14)};
}

}  // namespace

DeviceJobEntry MakeDeviceJobEntry(const uint8_t* record, const std::string& port,
                                  const std::function<RecordTime(const RecordTime&)>& to_local) {
  DeviceJobEntry e;
  std::memset(&e, 0, sizeof e);
  // The record holds the id at 0, machine at 4 (16 bytes), owner at 20 (21), document at 41 (35),
  // six values at 76, and two times at 100 and 116, which end at byte 132.
  e.job_id = LoadLe32(record);
  StoreFieldText(e.port_name, sizeof e.port_name, port);
  StoreFieldText(e.machine_name, sizeof e.machine_name, RecordText(record, 4, 16));
  StoreFieldText(e.owner, sizeof e.owner, RecordText(record, 20, 21));
  std::string document = RemoveBrokenDoubleBytes(RecordText(record, 41, 35));
  // A document that is empty after cleaning is stored as "unknown".
  StoreFieldText(e.document, sizeof e.document, document.empty() ? "unknown" : document);
  // The data type is always "RAW" for printer-side entries.
  StoreFieldText(e.data_type, sizeof e.data_type, "RAW");
  for (size_t i = 0; i < 6; ++i) e.values[i] = LoadLe32(record + 76 + 4 * i);
  e.times[0] = to_local(RecordTimeAt(record, 100));
  e.times[1] = to_local(RecordTimeAt(record, 116));
  return e;
}

namespace {

template <size_t N>
void SetText(char (&field)[N], const char* text, size_t size) {
  // The source is read only up to size bytes or its NUL, then cut to the record field's N bytes.
  StoreFieldText(field, N, std::string(text, FieldTextLength(text, size)));
}

}  // namespace

void SetPrintingJob(ZX_PrinterRecord& r, uint32_t id, const char* document, size_t document_size,
                    const char* owner, size_t owner_size) {
  // The printing job's id, document and owner are set together.
  r.printing_job_id = id;
  SetText(r.printing_document, document, document_size);
  SetText(r.printing_owner, owner, owner_size);
}

void SetSendingJob(ZX_PrinterRecord& r, uint32_t id, const char* document, size_t document_size,
                   const char* owner, size_t owner_size) {
  r.sending_job_id = id;
  SetText(r.sending_document, document, document_size);
  SetText(r.sending_owner, owner, owner_size);
}

void ClearPrintingJob(ZX_PrinterRecord& r) {
  // Clearing zeroes the id and both whole text fields.
  r.printing_job_id = 0;
  std::memset(r.printing_document, 0, sizeof r.printing_document);
  std::memset(r.printing_owner, 0, sizeof r.printing_owner);
}

void ClearSendingJob(ZX_PrinterRecord& r) {
  r.sending_job_id = 0;
  std::memset(r.sending_document, 0, sizeof r.sending_document);
  std::memset(r.sending_owner, 0, sizeof r.sending_owner);
}

}  // namespace zp
