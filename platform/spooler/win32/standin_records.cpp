#include "platform/spooler/win32/standin_records.h"

#include <cstring>
#include <string>

namespace zp {

// The spooler's 32-bit records, as the shipping build packs them.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PRINTER_INFO_2A) == 84 && sizeof(PRINTER_INFO_1A) == 16);
static_assert(sizeof(PRINTER_INFO_4A) == 12 && sizeof(PRINTER_INFO_5A) == 20);
static_assert(sizeof(JOB_INFO_1A) == 64 && sizeof(JOB_INFO_2A) == 104);
static_assert(sizeof(PORT_INFO_2A) == 20 && sizeof(DRIVER_INFO_3A) == 40);
#endif

namespace {

// An optional text: empty texts come back as null, as the spooler gives absent values.
const char* Optional(const char* text) { return text && *text ? text : nullptr; }

// Copies the eight stored words into SYSTEMTIME in field order: year, month, day of week, day,
// hour, minute, second, milliseconds.
SYSTEMTIME TimeOf(const uint16_t (&t)[8]) {
  SYSTEMTIME s;
  s.wYear = t[0], s.wMonth = t[1], s.wDayOfWeek = t[2], s.wDay = t[3];
  s.wHour = t[4], s.wMinute = t[5], s.wSecond = t[6], s.wMilliseconds = t[7];
  return s;
}

}  // namespace

// A text of n characters always adds n + 1 to measured_, even while writing; a null text adds
// nothing and takes no space.
LPSTR RecordTexts::Put(const char* text) {
  if (!text) return nullptr;
  DWORD length = static_cast<DWORD>(std::strlen(text)) + 1;
  measured_ += length;
  // While writing, each text goes just below the previous one: with end_ at offset 40, "ab" lands
  // at 37..39 and a following "c" at 35..36.
  if (!end_) return nullptr;
  end_ -= length;
  std::memcpy(end_, text, length);
  return reinterpret_cast<LPSTR>(end_);
}

// The filler must Put exactly the same texts in both passes, because only the measured total keeps
// the texts from running down into the records.
DWORD PackRecords(size_t count, DWORD record_size, const RecordFiller& fill, LPBYTE buffer,
                  DWORD size, DWORD* needed) {
  RecordTexts measure(nullptr);
  for (size_t i = 0; i < count; ++i) fill(measure, i, nullptr);
  // Two 16-byte records whose texts are "ab" and "c" need 2 * 16 + 3 + 2 = 37 bytes.
  DWORD total = static_cast<DWORD>(count) * record_size + measure.measured();
  *needed = total;
  // A null buffer with size 0 is the size query: it ends as ERROR_INSUFFICIENT_BUFFER unless
  // nothing is needed.
  if (!buffer && size != 0) return ERROR_INVALID_USER_BUFFER;
  if (size < total) return ERROR_INSUFFICIENT_BUFFER;
  // Nothing to write, so no memset or pointer arithmetic is done on a buffer that may be null.
  if (total == 0) return 0;
  // Only the fixed records are zeroed. Texts start at buffer + size rather than buffer + total, so
  // any slack lies untouched between the records and the texts.
  std::memset(buffer, 0, count * record_size);
  RecordTexts texts(buffer + size);
  for (size_t i = 0; i < count; ++i) fill(texts, i, buffer + i * record_size);
  return 0;
}

DWORD PrinterInfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1A);
    case 2: return sizeof(PRINTER_INFO_2A);
    case 4: return sizeof(PRINTER_INFO_4A);
    case 5: return sizeof(PRINTER_INFO_5A);
    default: return 0;
  }
}

DWORD PortInfoSize(DWORD level) {
  return level == 1 ? sizeof(PORT_INFO_1A) : level == 2 ? sizeof(PORT_INFO_2A) : 0;
}

DWORD JobInfoSize(DWORD level) {
  return level == 1 ? sizeof(JOB_INFO_1A) : level == 2 ? sizeof(JOB_INFO_2A) : 0;
}

DWORD DriverInfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(DRIVER_INFO_1A);
    case 2: return sizeof(DRIVER_INFO_2A);
    case 3: return sizeof(DRIVER_INFO_3A);
    default: return 0;
  }
}

// Each case puts the same texts whether record is null or not, which keeps the measuring and
// writing passes in step.
void FillPrinterInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPrinter& p,
                     DWORD jobs, const char* own_computer) {
  switch (level) {
    case 1: {
      // The level 1 description joins name, driver and location with commas, for example
      // "P1,Drv,Room 2". It is rebuilt identically on each pass.
      std::string description = std::string(p.name) + "," + p.driver + "," + p.location;
      PRINTER_INFO_1A info = {};
      info.Flags = PRINTER_ENUM_ICON8;
      info.pDescription = texts.Put(description.c_str());
      info.pName = texts.Put(p.name);
      info.pComment = texts.Put(p.comment);
      if (record) std::memcpy(record, &info, sizeof(info));
      break;
    }
    case 2: {
      PRINTER_INFO_2A info = {};
      // Optional turns an empty server or share into null, which takes no buffer bytes; pSepFile
      // and pParameters get a real empty text of one byte each.
      info.pServerName = texts.Put(Optional(p.server));
      info.pPrinterName = texts.Put(p.name);
      info.pShareName = texts.Put(Optional(p.share));
      info.pPortName = texts.Put(p.ports);
      info.pDriverName = texts.Put(p.driver);
      info.pComment = texts.Put(p.comment);
      info.pLocation = texts.Put(p.location);
      info.pSepFile = texts.Put("");
      info.pPrintProcessor = texts.Put(p.print_processor);
      info.pDatatype = texts.Put(p.datatype);
      info.pParameters = texts.Put("");
      info.Attributes = p.attributes;
      info.Priority = p.priority;
      info.DefaultPriority = p.default_priority;
      info.StartTime = p.start_time;
      info.UntilTime = p.until_time;
      info.Status = p.status;
      // The job count comes from the caller; it is not read from p.
      info.cJobs = jobs;
      info.AveragePPM = p.average_ppm;
      if (record) std::memcpy(record, &info, sizeof(info));
      break;
    }
    case 4: {
      // Level 4 names the server of a connection; a local printer has none.
      PRINTER_INFO_4A info = {};
      info.pPrinterName = texts.Put(p.name);
      info.pServerName = texts.Put(Optional(p.server));
      info.Attributes = p.attributes;
      if (record) std::memcpy(record, &info, sizeof(info));
      (void)own_computer;
      break;
    }
    case 5: {
      PRINTER_INFO_5A info = {};
      info.pPrinterName = texts.Put(p.name);
      info.pPortName = texts.Put(p.ports);
      info.Attributes = p.attributes;
      // Fixed timeouts in milliseconds, the same for every printer and not taken from p.
      info.DeviceNotSelectedTimeout = 15000;
      info.TransmissionRetryTimeout = 45000;
      if (record) std::memcpy(record, &info, sizeof(info));
      break;
    }
  }
}

// Any level other than 1 is filled as level 2; PortInfoSize lets only 1 and 2 reach here.
void FillPortInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPort& p) {
  if (level == 1) {
    PORT_INFO_1A info = {};
    info.pName = texts.Put(p.name);
    if (record) std::memcpy(record, &info, sizeof(info));
  } else {
    PORT_INFO_2A info = {};
    info.pPortName = texts.Put(p.name);
    info.pMonitorName = texts.Put(Optional(p.monitor));
    info.pDescription = texts.Put(Optional(p.description));
    info.fPortType = p.type;
    if (record) std::memcpy(record, &info, sizeof(info));
  }
}

// position is the job's 1-based place in the queue, as computed by the caller. Level 2 adds
// notify, processor, parameters, driver, size and timing fields to the level 1 set.
void FillJobInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInJob& j,
                 const StandInPrinter& p, DWORD position) {
  if (level == 1) {
    JOB_INFO_1A info = {};
    info.JobId = j.id;
    info.pPrinterName = texts.Put(p.name);
    info.pMachineName = texts.Put(Optional(j.machine));
    info.pUserName = texts.Put(Optional(j.user));
    info.pDocument = texts.Put(Optional(j.document));
    info.pDatatype = texts.Put(Optional(j.datatype));
    info.pStatus = texts.Put(Optional(j.status_text));
    info.Status = j.status;
    info.Priority = j.priority;
    info.Position = position;
    info.TotalPages = j.total_pages;
    info.PagesPrinted = j.pages_printed;
    info.Submitted = TimeOf(j.submitted);
    if (record) std::memcpy(record, &info, sizeof(info));
  } else {
    JOB_INFO_2A info = {};
    info.JobId = j.id;
    info.pPrinterName = texts.Put(p.name);
    info.pMachineName = texts.Put(Optional(j.machine));
    info.pUserName = texts.Put(Optional(j.user));
    info.pDocument = texts.Put(Optional(j.document));
    info.pNotifyName = texts.Put(Optional(j.notify));
    info.pDatatype = texts.Put(Optional(j.datatype));
    info.pPrintProcessor = texts.Put(Optional(j.print_processor));
    info.pParameters = texts.Put("");
    info.pDriverName = texts.Put(p.driver);
    info.pStatus = texts.Put(Optional(j.status_text));
    info.Status = j.status;
    info.Priority = j.priority;
    info.Position = position;
    info.StartTime = j.start_time;
    info.UntilTime = j.until_time;
    info.TotalPages = j.total_pages;
    info.Size = j.size;
    info.Submitted = TimeOf(j.submitted);
    info.Time = j.elapsed;
    info.PagesPrinted = j.pages_printed;
    if (record) std::memcpy(record, &info, sizeof(info));
  }
}

// Levels 2 and 3 share one DRIVER_INFO_3A. Only level 3 puts the default datatype, so a level 2
// pack never counts bytes for a field it does not copy.
void FillDriverInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPrinter& p,
                    const char* driver_path, const char* environment) {
  switch (level) {
    case 1: {
      DRIVER_INFO_1A info = {};
      info.pName = texts.Put(p.driver);
      if (record) std::memcpy(record, &info, sizeof(info));
      break;
    }
    case 2:
    case 3: {
      DRIVER_INFO_3A info = {};
      // cVersion is 2 for every driver.
      info.cVersion = 2;
      info.pName = texts.Put(p.driver);
      info.pEnvironment = texts.Put(environment);
      // The same path is put three times, so it takes three separate copies in the buffer and is
      // counted three times.
      info.pDriverPath = texts.Put(driver_path);
      info.pDataFile = texts.Put(driver_path);
      info.pConfigFile = texts.Put(driver_path);
      if (level == 3) {
        info.pHelpFile = nullptr;
        info.pDependentFiles = nullptr;
        info.pMonitorName = nullptr;
        info.pDefaultDataType = texts.Put(p.datatype);
      }
      // DRIVER_INFO_2A is the head of DRIVER_INFO_3A.
      if (record) std::memcpy(record, &info, level == 2 ? sizeof(DRIVER_INFO_2A) : sizeof(info));
      break;
    }
  }
}

}  // namespace zp
