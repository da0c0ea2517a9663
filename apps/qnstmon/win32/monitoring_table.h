// The status monitor's view of the client API library: the 28-slot monitoring function
// table that ZP2api's ZX_GetMonitoringFunctions fills, and the records the monitor reads
// through it (printer level 3, spooler job level 2, printer-side job level 4, the status
// message record of the printer plug-ins). The monitor reaches ZP2api only through this
// table, so a test can hand it a scripted library with the same export.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "contracts/portable/plugin_exports.h"

namespace zp::qnstmon {

// Printer record, level 3: fixed part (120 bytes in the 32-bit build) with its strings in
// the same buffer.
struct ZX_PRINTER_INFO_3 {
  char* printer_name;
  char* driver_name;
  char* display_name;
  char* server_name;
  char* selected_port;
  uint32_t category;
  uint32_t attributes;
  uint32_t spooler_job_count;
  uint32_t printer_job_count;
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

static_assert(sizeof(void*) != 4 || sizeof(ZX_PRINTER_INFO_3) == 120);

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
  SYSTEMTIME submitted;
  uint32_t elapsed_time;
  uint32_t pages_printed;
};
static_assert(sizeof(ZX_JOB_INFO_2) == 1156);
static_assert(offsetof(ZX_JOB_INFO_2, status) == 1104);
static_assert(offsetof(ZX_JOB_INFO_2, submitted) == 1132);

struct ZX_DEVJOB_INFO_4 {
  uint32_t job_id;
  char machine_name[16];
  char owner[129];
  char document[517];
  char data_type[66];
  uint32_t state;       // job state (status flags)
  uint32_t zero;
  uint32_t position;
  uint32_t further[3];  // the third is the job's size
  SYSTEMTIME times[2];
};
static_assert(sizeof(ZX_DEVJOB_INFO_4) == 788);
static_assert(offsetof(ZX_DEVJOB_INFO_4, state) == 732);

// The status message record is the plug-ins' contract (contracts/portable/plugin_exports.h).
using ZX_StatusMessage = ::ZX_StatusMessage;

using ZX_RequestNotifyFn = int(WINAPI*)(const char* printer, HWND window);
using ZX_CancelNotifyFn = void(WINAPI*)(const char* printer, HWND window);
using ZX_MakeStringFromWPARAMFn = int(WINAPI*)(WPARAM* wparam, char* buffer, int* size);
using ZX_GetPrinterFn = int(WINAPI*)(const char* printer, int level, void* buffer, int size,
                                     int* needed);
using ZX_GetStatusFn = int(WINAPI*)(const char* printer, uint32_t* flags, uint32_t* code);
using ZX_EnumPortsFn = int(WINAPI*)(const char* printer, int level, void* buffer, int size,
                                    int* needed, int* returned);
using ZX_SelectPortFn = int(WINAPI*)(const char* printer, const char* port);
using ZX_EnumJobsFn = int(WINAPI*)(const char* printer, int level, void* buffer, int size,
                                   int* needed, int* returned);
using ZX_GetJobFn = int(WINAPI*)(const char* printer, uint32_t job_id, int level, void* buffer,
                                 int size, int* needed);
using ZX_SetJobFn = int(WINAPI*)(const char* printer, uint32_t job_id, int kind, int command,
                                 int position);
using ZX_FindResourceDllFn = int(WINAPI*)(const char* printer);
using ZX_GetPrinterCategoryFn = int(WINAPI*)(const char* printer);
using ZX_GetStatusMessageFn = int(WINAPI*)(const char* printer, ZX_StatusMessage* record);
using ZX_GetBitmapDataFn = HBITMAP(WINAPI*)(const char* printer, int bitmap_id);
using ZX_GetIconDataFn = HICON(WINAPI*)(const char* printer, int icon_id);
using ZX_AnyFn = void (*)();

// The table in slot order; slots the monitor does not call keep a generic type.
struct ZX_MonitoringFunctions {
  ZX_AnyFn relay_message;                      // 0
  ZX_RequestNotifyFn request_notify;           // 1
  ZX_AnyFn request_read_property;              // 2
  ZX_MakeStringFromWPARAMFn make_string_from_wparam;  // 3
  ZX_CancelNotifyFn cancel_notify;             // 4
  ZX_AnyFn make_error_string;                  // 5
  ZX_AnyFn output_string;                      // 6
  ZX_AnyFn message_box;                        // 7
  ZX_AnyFn os_type;                            // 8
  ZX_AnyFn enum_printers;                      // 9
  ZX_GetPrinterFn get_printer;                 // 10
  ZX_AnyFn set_printer;                        // 11
  ZX_GetStatusFn get_status;                   // 12
  ZX_AnyFn get_job_count;                      // 13
  ZX_EnumPortsFn enum_ports;                   // 14
  ZX_SelectPortFn select_port;                 // 15
  ZX_AnyFn get_port_name;                      // 16
  ZX_EnumJobsFn enum_jobs;                     // 17
  ZX_GetJobFn get_job;                         // 18
  ZX_SetJobFn set_job;                         // 19
  ZX_AnyFn get_default_printer;                // 20
  ZX_AnyFn set_default_printer;                // 21
  ZX_FindResourceDllFn find_resource_dll;      // 22
  ZX_GetPrinterCategoryFn get_printer_category;  // 23
  ZX_GetStatusMessageFn get_status_message;    // 24
  ZX_GetBitmapDataFn get_bitmap_data;          // 25
  ZX_GetIconDataFn get_icon_data;              // 26
  ZX_AnyFn get_icon_data_qnlist;               // 27
};
static_assert(sizeof(ZX_MonitoringFunctions) == 28 * sizeof(void*));

using ZX_GetMonitoringFunctionsFn = int(WINAPI*)(ZX_MonitoringFunctions* table);

// Window messages between the manager engine and the monitor.
constexpr UINT ZXN_CLOSE = 0x1401;
constexpr UINT ZXN_PRINTER_RENAMED = 0x1403;
constexpr UINT ZXN_STATUS_CHANGED = 0x1404;
constexpr UINT ZXN_DEVICE_CHANGED = 0x1405;
constexpr UINT ZXN_DRIVER_CHANGED = 0x1406;
constexpr UINT ZXN_PRINTER_CHANGED = 0x1407;
constexpr UINT ZXN_JOB_ADDED = 0x1408;
constexpr UINT ZXN_JOB_DELETED = 0x1409;
constexpr UINT ZXN_JOB_CHANGED = 0x140A;
constexpr UINT ZXN_DEVJOB_ADDED = 0x140E;
constexpr UINT ZXN_DEVJOB_DELETED = 0x140F;
constexpr UINT ZXN_DEVJOB_CHANGED = 0x1410;
constexpr UINT ZXN_PORT_CHANGED = 0x1416;

}  // namespace zp::qnstmon
