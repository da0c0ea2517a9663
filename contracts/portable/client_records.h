// What the client API library ZP2api.dll hands to the programs that call it (the manager,
// the printer list, the status monitor): the printer records of levels 1 to 3, the spooler
// and printer-side job records, the window messages between the manager engine and its
// clients, and the error codes. Part of the library's public interface
// (contracts/win32/zp2api.h); portable, so the library's packing code and its tests build
// natively.
//
// Printer records are a fixed part (32-bit numbers; texts are pointers into the caller's
// buffer) followed by their strings. In the 32-bit build the fixed parts have the sizes the
// programs rely on (12, 64, 120 bytes, asserted below); in the 64-bit build the pointers
// grow and callers use sizeof. Job records are byte images of fixed width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Time in the layout of the platform's SYSTEMTIME (local time).
struct RecordTime {
  uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(RecordTime) == 16);

struct ZX_PRINTER_INFO_1 {
  char* printer_name;
  char* driver_name;
  char* display_name;
};

struct ZX_PRINTER_INFO_2 {
  char* printer_name;
  char* driver_name;
  char* display_name;
  char* server_name;
  char* selected_port;
  uint32_t category;
  uint32_t attributes;
  uint32_t spooler_job_count;
  uint32_t device_job_count;
  uint32_t status_flags;
  uint32_t error_count_switch;
  uint32_t error_count;
  uint32_t status_code;
  uint32_t reserved_count;
  char* monitor_command;
  char* options_text;
};

struct ZX_PRINTER_INFO_3 {
  char* printer_name;
  char* driver_name;
  char* display_name;
  char* server_name;
  char* selected_port;
  uint32_t category;
  uint32_t attributes;
  uint32_t spooler_job_count;
  uint32_t device_job_count;
  uint32_t status_flags;
  uint32_t error_count_switch;
  uint32_t error_count;
  uint32_t status_code;
  uint32_t reserved_count;
  uint32_t reserved[10];
  uint32_t printing_job_id;
  char* printing_document;
  char* printing_owner;
  uint32_t sending_job_id;
  char* sending_document;
  char* sending_owner;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ZX_PRINTER_INFO_1) == 12);
static_assert(sizeof(ZX_PRINTER_INFO_2) == 64);
static_assert(sizeof(ZX_PRINTER_INFO_3) == 120);
#endif

// Spooler job, level 1 (980 bytes).
struct ZX_JOB_INFO_1 {
  uint32_t job_id;
  char printer_name[210];
  char machine_name[16];
  char user_name[129];
  char document[517];
  char data_type[65];
  uint32_t status;
  uint32_t priority;
  uint32_t position;
  uint32_t total_pages;
  uint32_t pages_printed;
  RecordTime submitted;
};
static_assert(sizeof(ZX_JOB_INFO_1) == 980);
static_assert(offsetof(ZX_JOB_INFO_1, data_type) == 876);
static_assert(offsetof(ZX_JOB_INFO_1, status) == 944);
static_assert(offsetof(ZX_JOB_INFO_1, submitted) == 964);

// Spooler job, level 2 (1156 bytes).
struct ZX_JOB_INFO_2 {
  uint32_t job_id;
  char printer_name[210];
  char machine_name[16];
  char user_name[129];
  char document[517];
  char notify_name[129];
  char data_type[65];
  char driver_name[32];
  uint32_t status;
  uint32_t priority;
  uint32_t position;
  uint32_t start_time;
  uint32_t until_time;
  uint32_t total_pages;
  uint32_t size;
  RecordTime submitted;
  uint32_t elapsed_time;
  uint32_t pages_printed;
};
static_assert(sizeof(ZX_JOB_INFO_2) == 1156);
static_assert(offsetof(ZX_JOB_INFO_2, driver_name) == 1070);
static_assert(offsetof(ZX_JOB_INFO_2, status) == 1104);
static_assert(offsetof(ZX_JOB_INFO_2, submitted) == 1132);
static_assert(offsetof(ZX_JOB_INFO_2, pages_printed) == 1152);

// Printer-side job, level 4 (788 bytes).
struct ZX_DEVJOB_INFO_4 {
  uint32_t job_id;
  char machine_name[16];
  char owner[129];
  char document[517];
  char data_type[66];
  uint32_t values[6];  // job state, 0, position, three further values
  RecordTime times[2];
};
static_assert(sizeof(ZX_DEVJOB_INFO_4) == 788);
static_assert(offsetof(ZX_DEVJOB_INFO_4, data_type) == 666);
static_assert(offsetof(ZX_DEVJOB_INFO_4, values) == 732);
static_assert(offsetof(ZX_DEVJOB_INFO_4, times) == 756);
// The printer-side job values (ZX_DEVJOB_INFO_4 values, the record entry's values): the
// job state, 0, the position, then the agent's job values of the control-protocol
// attributes 2004 and 2023 (16 bits on the wire) and, between them, 2006 (32 bits), the
// job's size in bytes.
inline constexpr size_t kDeviceJobStateValue = 0;
inline constexpr size_t kDeviceJobPositionValue = 2;
inline constexpr size_t kDeviceJobSizeValue = 4;

// Printer-side job, level 5 (780 bytes).
struct ZX_DEVJOB_INFO_5 {
  uint32_t job_id;
  char port_name[32];
  char owner[129];
  char document[517];
  char data_type[66];
  uint32_t job_state;
  uint32_t further[3];
  RecordTime first_time;
};
static_assert(sizeof(ZX_DEVJOB_INFO_5) == 780);
static_assert(offsetof(ZX_DEVJOB_INFO_5, data_type) == 682);
static_assert(offsetof(ZX_DEVJOB_INFO_5, job_state) == 748);
static_assert(offsetof(ZX_DEVJOB_INFO_5, first_time) == 764);

// Window messages, all posted. WPARAM carries a printer name as global atom + 0x10000;
// 0x10000 alone names no printer.
enum ZxMessage : uint32_t {
  // To client windows, from the manager engine.
  ZXN_CLOSE = 0x1401,
  ZXN_PRINTER_ADDED = 0x1402,
  ZXN_PRINTER_RENAMED = 0x1403,
  ZXN_STATUS_CHANGED = 0x1404,  // LPARAM: status code
  ZXN_DEVICE_CHANGED = 0x1405,
  ZXN_DRIVER_CHANGED = 0x1406,
  ZXN_PRINTER_CHANGED = 0x1407,
  ZXN_JOB_ADDED = 0x1408,
  ZXN_JOB_DELETED = 0x1409,
  ZXN_JOB_CHANGED = 0x140A,
  ZXN_DEVJOB_ADDED = 0x140E,
  ZXN_DEVJOB_DELETED = 0x140F,
  ZXN_DEVJOB_CHANGED = 0x1410,
  ZXN_OPTIONS_CHANGED = 0x1415,
  ZXN_PORT_CHANGED = 0x1416,
  // To the manager window.
  ZXM_REFRESH_JOBS = 0x140D,
  ZXM_REGISTER = 0x1418,    // LPARAM: window
  ZXM_UNREGISTER = 0x1419,  // LPARAM: window
  ZXM_PRINTER_PAUSED = 0x141A,
  ZXM_PRINTER_RESUMED = 0x141B,
  ZXM_PRINTER_PURGED = 0x141C,
  ZXM_JOB_POSITIONED = 0x141D,  // LPARAM of the job messages: job id
  ZXM_JOB_PAUSED = 0x141E,
  ZXM_JOB_RESUMED = 0x141F,
  ZXM_JOB_CANCELLED = 0x1420,
  ZXM_DEVJOB_PAUSE_OLD = 0x1421,
  ZXM_DEVJOB_RESUME_OLD = 0x1422,
  ZXM_DEVJOB_CANCEL_OLD = 0x1423,
  ZXM_DEVJOB_PAUSE = 0x1424,
  ZXM_DEVJOB_RESUME = 0x1425,
  ZXM_DEVJOB_CANCEL = 0x1426,
  ZXM_READ_PROPERTY = 0x1427,
  ZXM_SELECT_PORT = 0x1428,
  // The manager engine to its own window.
  ZXM_REOPEN_LINK = 0x1429,
  ZXM_RESUBSCRIBE = 0x142A,
  ZXM_FETCH_DEVJOB = 0x142B,
  ZXM_PROPERTY_OPTIONS = 0x142C,  // a property answer's options text waits to be built
};

// The range of the messages above: client processes post the manager window any of them,
// and client windows take the notices from ZXN_CLOSE to ZXN_PORT_CHANGED.
inline constexpr uint32_t kZxFirstMessage = ZXN_CLOSE;
inline constexpr uint32_t kZxLastMessage = 0x142C;
inline constexpr uint32_t kZxLastNotice = ZXN_PORT_CHANGED;

// The WPARAM bit that marks a printer atom (and names no printer when alone).
inline constexpr uint32_t kZxAtomMark = 0x10000;

// Results of the ZX_ functions: 0 or a count on success, else one of these.
enum ZxResult : int {
  kZxOtherUsersJob = -5,
  kZxNotAWindow = -6,
  kZxNoRecord = -14,
  kZxBadArgument = -87,
  kZxBufferTooSmall = -122,
  kZxManagerNotRunning = -1062,
  kZxNotMonitored = -1801,
};

}  // namespace zp
