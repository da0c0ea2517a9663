// The job entries of a printer record as the job tracking writes them: a spooler job's
// level-2 values converted into a spooler job entry, and the agent's 132-byte printer-side
// job record (level 4) converted into a printer-side job entry; and the record's printing
// and sending job. Texts are cut to their
// fields at a character boundary; documents lose their broken double-byte characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "contracts/portable/job_status.h"
#include "zp2api/portable/shared_records.h"

namespace zp {

// A spooler job's level-2 values as the spooler gives them (texts in code page 932, the
// submitted time already in local time).
struct SpoolerJobValues {
  uint32_t id = 0;
  std::string printer, machine, user, document, notify, data_type, driver;
  uint32_t status = 0, priority = 0, position = 0, total_pages = 0, pages_printed = 0;
  uint32_t start_time = 0, until_time = 0, size = 0, elapsed_time = 0;
  RecordTime submitted{};
};

// text without broken double-byte characters: a lead byte followed by a valid trail byte
// is kept with it; a lead byte followed by anything else is dropped and the next byte is
// looked at by itself.
std::string RemoveBrokenDoubleBytes(const std::string& text);

SpoolerJobEntry MakeSpoolerJobEntry(const SpoolerJobValues& job);

// The agent's level-4 job record (kAgentJobRecordSize bytes) as a printer-side entry of
// port; to_local converts the record's two times.
inline constexpr size_t kAgentJobRecordSize = 132;
DeviceJobEntry MakeDeviceJobEntry(const uint8_t* record, const std::string& port,
                                  const std::function<RecordTime(const RecordTime&)>& to_local);

// Copies text into a record field of size bytes, cut at a character boundary, the rest
// zeroed.
void StoreFieldText(char* field, size_t size, const std::string& text);

// The record's status flag of a job printing on the printer.
inline constexpr uint32_t kPrintingOnPrinterFlag = 0x400;

// The record's printing and sending job: the job's id, document and owner (the texts of
// fields of document_size and owner_size bytes, cut to the record's fields), or none.
void SetPrintingJob(ZX_PrinterRecord& r, uint32_t id, const char* document, size_t document_size,
                    const char* owner, size_t owner_size);
void SetSendingJob(ZX_PrinterRecord& r, uint32_t id, const char* document, size_t document_size,
                   const char* owner, size_t owner_size);
void ClearPrintingJob(ZX_PrinterRecord& r);
void ClearSendingJob(ZX_PrinterRecord& r);

}  // namespace zp
