// What the status monitor's frame shares with its pages: the client API table, the
// monitored printer's name, the status snapshot the frame keeps, the program's message
// boxes, and the messages between frame and pages. Everything runs on the one
// user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "contracts/win32/zp2api.h"
#include "apps/ui/win32/message_boxes.h"

namespace zp::qnstmon {

// The printer's status as the pages show it.
struct StatusSnapshot {
  char job_name[517];
  char server_name[16];
  char port_name[39];
  int32_t error_count_flag;
  int32_t error_count;
  int32_t bitmap_id;
  DWORD status_flags;
  DWORD status_detail;
  int32_t icon_id;
  char title[4097];
  char message[4097];
};

struct MonitorContext {
  ZX_MonitoringFunctions table = {};
  std::string printer;
  StatusSnapshot snapshot = {};
  zp::ui::MessageBoxes boxes;
  HWND frame = nullptr;
  HINSTANCE instance = nullptr;
};

// Page messages, sent by the frame to its pages.
constexpr UINT SMM_REFRESH = 0x1500;
constexpr UINT SMM_JOB_ADDED = 0x1510;
constexpr UINT SMM_JOB_DELETED = 0x1511;
constexpr UINT SMM_JOB_CHANGED = 0x1512;
constexpr UINT SMM_DEVJOB_ADDED = 0x1520;
constexpr UINT SMM_DEVJOB_DELETED = 0x1521;
constexpr UINT SMM_DEVJOB_CHANGED = 0x1522;
// From the sheet and the job pages to the frame: WPARAM control id, LPARAM NMHDR*.
constexpr UINT SMM_TAB_NOTIFY = 0x1400;

// Draws icon centred in an owner-drawn control of the pages.
void DrawCentredIcon(const DRAWITEMSTRUCT* item, HICON icon);

}  // namespace zp::qnstmon
