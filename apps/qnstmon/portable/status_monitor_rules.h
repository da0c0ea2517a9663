// The status monitor's decisions that need no window: which message a failed first status
// read shows, which pages a printer category gets, which tab the stored page opens, where a
// stored window position lands on the screen, where a second monitor opens beside the first, the stored texts of the window position and
// the column widths, the job lists' state and size texts, the shading of the status
// picture, and when a status change restores or minimises the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zp::qnstmon {

// String id of the message for a negative result of the first status read.
int StatusReadErrorStringId(int result);

struct SheetPages {
  bool device_jobs;  // the printer-side job page is present
  bool fax_title;    // the first tab reads "FAX状態"
};
SheetPages PagesForCategory(int category);

// The stored page index (0 status, 1 spooler jobs, 2 printer-side jobs, 3 port) as the
// first page: above 3 counts as 0.
uint32_t ClampDispPage(uint32_t stored);

struct Rect {
  int left, top, right, bottom;
};
// Moves a stored normal rectangle onto a screen of width x height: left and top at least
// 1, then shifted left or up by what lies past the right or bottom edge.
Rect ClampToScreen(Rect stored, int screen_width, int screen_height);

// Where a monitor window opens among the monitors already open (their rectangles): while its
// top-left corner lies less than a step from an open one's in both directions (it would
// cover that window's caption), it moves a step right and down from that one; a window that
// would then reach past the work area's right or bottom edge goes to the work area's top-left
// corner and goes on from there. The window keeps its size; its place when no place is free.
Rect CascadePlace(Rect window, const std::vector<Rect>& open, Rect work_area, int step);

// The stored window position: "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d,%u".
struct StoredPlacement {
  uint32_t flags, show_command;
  int min_x, min_y, max_x, max_y;
  Rect normal;
  uint32_t topmost;  // 8 topmost, 0 not
};
std::optional<StoredPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const StoredPlacement& placement);

// Four column widths "%u,%u,%u,%u".
struct ColumnWidths {
  uint32_t width[4];
};
std::optional<ColumnWidths> ParseWidths(const std::string& text);
std::string FormatWidths(const ColumnWidths& widths);

// A job's state on the two job pages: icon id (a JobMarkIcon) and the state text's string id
// (0: empty text).
struct JobState {
  int icon_id;
  int text_id;
};
JobState SpoolerJobState(uint32_t status);
JobState PrinterJobState(uint32_t status);

// "%lu B" ... "%lu TB"; for an EMF spooler job "%lu Page".
std::string JobSizeText(uint32_t bytes);
std::string JobPagesText(uint32_t pages);
bool IsEmfDataType(const char* data_type);

// Colour of row y (0 = top) of a shade bitmap h rows high: steepness k, top colour c1,
// bottom colour c2 (0x00BBGGRR); centre_out for the form that is c2 in the middle. Rows are
// drawn in pairs, so row y has the colour of the line drawn nearest to it.
struct Shade {
  uint32_t top_colour, bottom_colour;
  int steepness;
  bool centre_out;
};
Shade ShadeForIcon(int icon_id);
uint32_t ShadeLineColour(const Shade& shade, int height, int distance);

// What a new status's severity icon does to the window.
struct PopupState {
  bool error_shown = false;
};
struct PopupAction {
  bool show_status_page = false;
  bool restore = false;
  bool minimise = false;
};
PopupAction OnSeverity(PopupState* state, int icon_id, bool minimised, bool error_popup,
                       bool minimize, bool dialog_open);

}  // namespace zp::qnstmon
