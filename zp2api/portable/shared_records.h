// The records that the manager engine publishes in named shared memory (ZMapFile) and
// every client process reads: the list record "Zerapath_EnumPrinters" and one printer
// record per monitored printer, with its spooler and printer-side job entries.
//
// The layouts are fixed to the byte, since several programs read them: little-endian,
// fixed-width, naturally aligned (the offsets below are asserted), texts NUL-terminated
// code page 932 strings zero-padded to their field. Every offset is relative to the data
// area, which follows the mapping's 16-byte header. Any process on the desktop can write
// these records, so readers treat every count and text in them as untrusted: counts are
// clamped to their maximum and every text is read only within its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "contracts/portable/client_records.h"

namespace zp {

// --- the mapping header ---------------------------------------------------------------
// Words of the 16-byte header in front of the data area.
struct ZMapHeader {
  uint32_t mapping_size;    // bytes, header included, a multiple of 4096
  uint32_t creator_process;
  uint32_t creator_thread;
  uint32_t reader_count;    // readers inside the lock now
};
static_assert(sizeof(ZMapHeader) == 16);
inline constexpr size_t kZMapHeaderSize = sizeof(ZMapHeader);
inline constexpr size_t kZMapPageSize = 4096;

// The readers inside the lock, by process, so that a writer can give back the share of a
// reader that died inside it. The table lies at the end of the mapping, after the data
// area; the mapping is sized to hold header, data and table.
struct ZMapReaderSlot {
  uint32_t process_id;  // 0: free
  uint32_t count;       // read locks this process holds
};
inline constexpr size_t kZMapReaderSlots = 32;
inline constexpr size_t kZMapReaderTableSize = kZMapReaderSlots * sizeof(ZMapReaderSlot);

// Mapping size for a data area of data_size bytes: header, data and reader table, rounded
// up to whole pages; 0 when it would not fit in 32 bits.
inline constexpr uint64_t ZMapMappingSize(uint64_t data_size) {
  uint64_t total = data_size + kZMapHeaderSize + kZMapReaderTableSize;
  total = (total + kZMapPageSize - 1) / kZMapPageSize * kZMapPageSize;
  return total > 0xFFFFF000u ? 0 : total;
}

// Data bytes a mapping of mapping_size bytes offers; 0 when it is too small to be one.
inline constexpr size_t ZMapCapacity(size_t mapping_size) {
  return mapping_size < kZMapHeaderSize + kZMapReaderTableSize
             ? 0
             : mapping_size - kZMapHeaderSize - kZMapReaderTableSize;
}

// --- the list record ------------------------------------------------------------------
inline constexpr char kListRecordName[] = "Zerapath_EnumPrinters";
inline constexpr size_t kMaxListedPrinters = 63;
inline constexpr size_t kListAtomSlots = 64;

// Fixed part of the list record; the lines "%s\t%s\t%s\n" (printer, driver, display name)
// and one NUL follow at kListTextOffset.
struct ListRecordHeader {
  uint32_t bytes_used;   // kListTextOffset + total length of the lines + 1
  uint32_t line_count;   // at most kMaxListedPrinters
  uint32_t manager_window;
  uint16_t atoms[kListAtomSlots];  // manager-local atoms; meaningless in other processes
};
inline constexpr size_t kListTextOffset = 140;
static_assert(sizeof(ListRecordHeader) == kListTextOffset);
static_assert(offsetof(ListRecordHeader, manager_window) == 8);
static_assert(offsetof(ListRecordHeader, atoms) == 12);

// --- the printer record ---------------------------------------------------------------
inline constexpr size_t kPrinterNameSize = 210;  // a printer name, NUL included, at most
inline constexpr size_t kMaxSpoolerJobs = 512;
inline constexpr size_t kMaxDeviceJobs = 500;

// A spooler job entry (976 bytes).
struct SpoolerJobEntry {
  uint32_t job_id;
  char printer_name[32];
  char machine_name[16];
  char user_name[129];
  char document[517];
  char notify_name[129];
  char data_type[65];
  char driver_name[32];
  uint32_t status;
  uint32_t priority;
  uint32_t position;
  uint32_t total_pages;
  uint32_t pages_printed;
  RecordTime submitted;
  uint32_t start_time;
  uint32_t until_time;
  uint32_t size;
  uint32_t elapsed_time;
};
static_assert(sizeof(SpoolerJobEntry) == 976);
static_assert(offsetof(SpoolerJobEntry, document) == 181);
static_assert(offsetof(SpoolerJobEntry, driver_name) == 892);
static_assert(offsetof(SpoolerJobEntry, status) == 924);
static_assert(offsetof(SpoolerJobEntry, submitted) == 944);
static_assert(offsetof(SpoolerJobEntry, start_time) == 960);
static_assert(offsetof(SpoolerJobEntry, elapsed_time) == 972);

// A printer-side job entry (824 bytes).
struct DeviceJobEntry {
  uint32_t removal_mark;  // 0 listed, 1 to be removed at the next compaction
  uint32_t job_id;
  char port_name[32];
  char machine_name[16];
  char owner[129];
  char document[517];
  char data_type[66];
  uint32_t values[6];  // job state, 0, position, three further values
  RecordTime times[2];
};
static_assert(sizeof(DeviceJobEntry) == 824);
static_assert(offsetof(DeviceJobEntry, port_name) == 8);
static_assert(offsetof(DeviceJobEntry, owner) == 56);
static_assert(offsetof(DeviceJobEntry, document) == 185);
static_assert(offsetof(DeviceJobEntry, data_type) == 702);
static_assert(offsetof(DeviceJobEntry, values) == 768);
static_assert(offsetof(DeviceJobEntry, times) == 792);

// ZX_PrinterRecord: the data area of one printer's record (913,732 bytes).
struct ZX_PrinterRecord {
  uint32_t data_size;  // kPrinterRecordSize
  char server_name[16];
  char selected_port[32];
  char device_ports[204];  // comma-separated
  uint32_t category;
  uint32_t attributes;
  uint32_t status_flags;
  uint32_t error_count_switch;
  uint32_t error_count;
  uint32_t status_code;
  uint32_t reserved_count;
  uint32_t reserved[10];
  uint32_t printing_job_id;  // job printing on the printer, 0 for none
  char printing_document[517];
  char printing_owner[129];
  uint8_t padding[2];
  uint32_t sending_job_id;  // job being sent to the printer, 0 for none
  char sending_document[517];
  char sending_owner[129];
  char monitor_command[257];
  char options_text[129];
  uint32_t spooler_job_count;
  SpoolerJobEntry spooler_jobs[kMaxSpoolerJobs];
  uint32_t device_job_count;
  DeviceJobEntry device_jobs[kMaxDeviceJobs];
};
inline constexpr size_t kPrinterRecordSize = 913732;
static_assert(sizeof(ZX_PrinterRecord) == kPrinterRecordSize);
static_assert(offsetof(ZX_PrinterRecord, server_name) == 4);
static_assert(offsetof(ZX_PrinterRecord, selected_port) == 20);
static_assert(offsetof(ZX_PrinterRecord, device_ports) == 52);
static_assert(offsetof(ZX_PrinterRecord, category) == 256);
static_assert(offsetof(ZX_PrinterRecord, attributes) == 260);
static_assert(offsetof(ZX_PrinterRecord, status_flags) == 264);
static_assert(offsetof(ZX_PrinterRecord, error_count_switch) == 268);
static_assert(offsetof(ZX_PrinterRecord, error_count) == 272);
static_assert(offsetof(ZX_PrinterRecord, status_code) == 276);
static_assert(offsetof(ZX_PrinterRecord, reserved_count) == 280);
static_assert(offsetof(ZX_PrinterRecord, reserved) == 284);
static_assert(offsetof(ZX_PrinterRecord, printing_job_id) == 324);
static_assert(offsetof(ZX_PrinterRecord, printing_document) == 328);
static_assert(offsetof(ZX_PrinterRecord, printing_owner) == 845);
static_assert(offsetof(ZX_PrinterRecord, sending_job_id) == 976);
static_assert(offsetof(ZX_PrinterRecord, sending_document) == 980);
static_assert(offsetof(ZX_PrinterRecord, sending_owner) == 1497);
static_assert(offsetof(ZX_PrinterRecord, monitor_command) == 1626);
static_assert(offsetof(ZX_PrinterRecord, options_text) == 1883);
static_assert(offsetof(ZX_PrinterRecord, spooler_job_count) == 2012);
static_assert(offsetof(ZX_PrinterRecord, spooler_jobs) == 2016);
static_assert(offsetof(ZX_PrinterRecord, device_job_count) == 501728);
static_assert(offsetof(ZX_PrinterRecord, device_jobs) == 501732);
static_assert(ZMapMappingSize(kPrinterRecordSize) == 917504);

// The part of a printer record in front of the job lists: what the printer levels read.
inline constexpr size_t kPrinterRecordHeadSize = offsetof(ZX_PrinterRecord, spooler_jobs);

// Length of the text in field[0..size): up to its first NUL, at most size - 1 bytes, so a
// field another process left without a NUL is read as cut before its last byte.
size_t FieldTextLength(const char* field, size_t size);

// The text of a record field as a string, read as FieldTextLength reads it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, FieldTextLength(field, N));
}

// Copies the text of a record field into out (out_size bytes, NUL included), bounded by
// both sizes. Returns the bytes copied without the NUL.
size_t CopyFieldText(char* out, size_t out_size, const char* field, size_t field_size);

}  // namespace zp
