/*
 * Window-free rules for the printer list: status flags map to an image and a text id through
 * ordered tables, notices map to a list update, and small helpers clamp a window, build keys and
 * fit report columns. StateImage and StatusTextId share FirstMatch, so the row order in each table
 * is the priority among flags set together; StateIconId then turns an image into an icon resource
 * id.
 */
#include "apps/qnlist/portable/printer_list_rules.h"

#include <cstdio>

#include "contracts/portable/client_records.h"
#include "contracts/portable/plugin_exports.h"
#include "contracts/portable/status_codes.h"

namespace zp::qnlist {
namespace {

struct FlagRow {
  uint32_t mask;
  int value;
};

// First matching row wins; a word matching none gets the last value.
int FirstMatch(const FlagRow* rows, size_t count, uint32_t flags, int otherwise) {
  // Rows are tested in order against any shared bit, so a row covering several flags matches when
  // any one of them is set.
  for (size_t i = 0; i < count; ++i)
    if (flags & rows[i].mask) return rows[i].value;
  return otherwise;
}

}  // namespace

int StateIconId(int image) {
  // An out-of-range image gives 0 rather than an id past either icon range.
  if (image < 0 || image >= kStateImageCount) return 0;
  return image < 6 ? kListIconLocalFirst + image : kListIconNetworkFirst + image - 6;
}

int StateImage(uint32_t status_flags, bool local) {
  static constexpr FlagRow kRows[] = {
      {kStatusPaused, 4},
      {kStatusError | kStatusNotAvailable, 3},
      {kStatusWarmingUp | kStatusInitializing | kStatusProcessing, 1},
      {kStatusOffline, 5},
      {kStatusWarning, 2},
      {kStatusPaperOut | kStatusPrinting, 0},
      {kStatusPowerSave, 1},
      {kStatusWaiting, 0},
  };
  // Flags that match no row give image 3; paused and offline together give 4, because the paused
  // row comes first. Non-local printers use the same image shifted by 6.
  const int image = FirstMatch(kRows, sizeof kRows / sizeof kRows[0], status_flags, 3);
  return local ? image : image + 6;
}

int StatusTextId(uint32_t status_flags) {
  static constexpr FlagRow kRows[] = {
      {kStatusPaused, 51214},
      {kStatusError | kStatusNotAvailable, 51212},
      {kStatusProcessing, 51232},
      {kStatusWarmingUp | kStatusInitializing, 51210},
      {kStatusOffline, 51216},
      {kStatusWarning, 51224},
      {kStatusPaperOut | kStatusPrinting, 51213},
      {kStatusPowerSave, 51219},
      {kStatusWaiting, 51211},
  };
  // No matching row gives 51215. The row order differs from StateImage's table, so processing and
  // warming up share an image but not a text.
  return FirstMatch(kRows, sizeof kRows / sizeof kRows[0], status_flags, 51215);
}

std::string JobCountText(uint32_t count) {
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(count));
  return text;
}

std::string JobCountSortKey(uint32_t count) {
  char text[16];
  // Zero-padding to five digits makes string order match numeric order up to 99999: 00009 sorts
  // before 00010.
  snprintf(text, sizeof text, "%05d", static_cast<int>(count));
  return text;
}

ListUpdate UpdateForNotice(uint32_t message, bool named, bool listed, bool built) {
  // Until the list has been built, or when the notice names no printer, only a full rebuild can
  // place the change.
  if (!built || !named) return ListUpdate::kRebuild;
  switch (message) {
    case ZXN_PRINTER_ADDED:
      return listed ? ListUpdate::kNothing : ListUpdate::kInsert;
    // The printer is gone, or its monitoring ended because the manager stops: a row left
    // behind would never change again.
    case ZXN_PRINTER_RENAMED:
    case ZXN_CLOSE:
      return listed ? ListUpdate::kDelete : ListUpdate::kNothing;
  }
  // The list registered for all printers hears only of printers it is registered with: a
  // notice about one without a row means its addition was missed (a rescan added it while
  // the list's registration still waited in the manager's queue).
  if (!listed) return ListUpdate::kInsert;
  switch (message) {
    case ZXN_STATUS_CHANGED:
    case ZXN_DEVICE_CHANGED:
    case ZXN_PRINTER_CHANGED:
    case ZXN_JOB_ADDED:
    case ZXN_JOB_DELETED:
    case ZXN_OPTIONS_CHANGED:
    case ZXN_PORT_CHANGED:
      // These notices are reread for a listed printer; any other notice leaves its row alone.
      return ListUpdate::kReread;
    default:
      return ListUpdate::kNothing;
  }
}

bool ItemChanged(const ListedFields& before, const ListedFields& now) {
  return before.server != now.server || before.port != now.port ||
         before.status_flags != now.status_flags || before.job_count != now.job_count ||
         before.options != now.options;
}

bool CommandApplies(PrinterCommand command, uint32_t status_flags) {
  const bool paused = (status_flags & kStatusPaused) != 0;
  if (command == PrinterCommand::kPause) return !paused;
  if (command == PrinterCommand::kResume) return paused;
  return true;
}

int SetPrinterErrorTextId(int result, PrinterCommand command) {
  switch (result) {
    case -1801: return 32126;
    case -10001: return 32123;
    case -14: return 32127;
    case -1151: return 32125;
    case -2: return 32122;
    case -5:
      return command == PrinterCommand::kPause    ? 32119
             : command == PrinterCommand::kResume ? 32120
                                                  : 32121;
    default: return 32118;
  }
}

StoredRect FitToScreen(StoredRect rect, int32_t width, int32_t height) {
  if (rect.left <= 0) rect.left = 1;
  if (rect.top <= 0) rect.top = 1;
  if (rect.right > width) {
    // The rectangle shifts by the excess and keeps its width: a right edge of 1200 on a 1024
    // screen moves left from 900 to 724.
    rect.left -= rect.right - width;
    rect.right = width;
  }
  if (rect.bottom > height) {
    rect.top -= rect.bottom - height;
    rect.bottom = height;
  }
  return rect;
}

std::string PrinterSettingsKey(const std::string& printer) {
  size_t start = printer.find_first_not_of('\\');
  return "Settings-" + (start == std::string::npos ? std::string() : printer.substr(start));
}

// The test is strictly greater: 9 seconds after a rebuild is refused, 10 is allowed.
bool RefreshAllowed(int64_t last_rebuild, int64_t now) { return now - last_rebuild > 9; }

std::string DefaultPrinterName(const std::string& text) { return text.substr(0, text.find(',')); }

int32_t FittedColumnWidth(const ColumnTexts& texts, int32_t current, int32_t limit) {
  const int32_t title = texts.title_width + texts.title_extra;
  // A column with no cell text fits its title, whether that narrows or widens it.
  if (texts.text_width <= 0) return title;
  int32_t needed = texts.text_width + texts.cell_extra;
  if (needed < title) needed = title;
  if (current >= needed) return current;
  // Growth stops at the limit but never below the current width: text 900+28 with limit 580 gives
  // 580 from a width of 100, and keeps 700 when the column is already 700.
  if (limit > 0 && needed > limit) needed = limit > current ? limit : current;
  return needed;
}

int32_t ColumnWidthLimit(const std::vector<int32_t>& widths, size_t column, int32_t list_width) {
  if (list_width <= 0) return 0;
  int32_t room = list_width;
  for (size_t before = 0; before < column && before < widths.size(); ++before)
    room -= widths[before];
  // Room of 0 or less becomes 1, which FittedColumnWidth's limit > current test turns into keeping
  // the current width.
  return room > 0 ? room : 1;
}

}  // namespace zp::qnlist
