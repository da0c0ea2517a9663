// The printer list's decisions that need no window: the state image and status text of a
// printer from its status flags, the column texts it sorts by, what a manager notice does
// to the list, the checks of the control commands and their error texts, the clamping of
// a stored window position, the settings key of a printer, the refresh limit, the default
// printer's name and the fitting of the report's columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp::qnlist {

// Images 0-5 are the local printers' state icons from kListIconLocalFirst (530), images 6-11
// the other printers' icons from kListIconNetworkFirst (560), in this order.
inline constexpr int kStateImageCount = 12;
int StateIconId(int image);
// The state image of a printer with these status flags; local: attribute bit 0x40 set.
int StateImage(uint32_t status_flags, bool local);
// The string id of the status text of these status flags.
int StatusTextId(uint32_t status_flags);

// Sort keys: the column's text, the job count as "%05d" for column 4.
std::string JobCountText(uint32_t count);
std::string JobCountSortKey(uint32_t count);

// What a manager notice does to the list. The end of a printer's monitoring (ZXN_CLOSE)
// removes its item as its removal does; any other notice about a printer without an item
// adds it, since the list hears only of printers it is registered with.
enum class ListUpdate { kRebuild, kInsert, kDelete, kReread, kNothing };
// message: the notice; named: a printer name came with it; listed: the printer has an
// item; built: the list was built once.
ListUpdate UpdateForNotice(uint32_t message, bool named, bool listed, bool built);

// The fields whose change makes a printer's item change.
struct ListedFields {
  std::string server, port, options;
  uint32_t status_flags;
  uint32_t job_count;
};
bool ItemChanged(const ListedFields& before, const ListedFields& now);

// Printer commands of ZX_SetPrinter.
enum class PrinterCommand { kPause = 1, kResume = 2, kPurge = 3 };
// A printer whose status was read: whether the command is sent to it.
bool CommandApplies(PrinterCommand command, uint32_t status_flags);
// The string id of the message for a negative ZX_SetPrinter result.
int SetPrinterErrorTextId(int result, PrinterCommand command);

// A stored window rectangle fitted to a screen of width x height: left and top at least
// 1, moved left and up (keeping the size) when it reaches past the right or bottom edge.
struct StoredRect {
  int32_t left, top, right, bottom;
};
StoredRect FitToScreen(StoredRect rect, int32_t width, int32_t height);

// The settings key of a printer: "Settings-" and the name without its leading
// backslashes (\\server\printer gives the nested key Settings-server\printer).
std::string PrinterSettingsKey(const std::string& printer);

// The refresh command rebuilds the list only when more than 9 seconds have passed since
// the last rebuild (times in whole seconds).
bool RefreshAllowed(int64_t last_rebuild, int64_t now);

// A report column fitted to its texts (widths in pixels in the list's font). A column that
// no row has a text in is as wide as its title; one whose widest cell does not fit grows to
// it, the first column no wider than the list (limit, 0: none); a column whose texts fit
// keeps the width it has, so a width the user gave it stays.
struct ColumnTexts {
  int32_t title_width;  // the column title's text
  int32_t text_width;   // the widest cell's text; 0 when every cell is empty
  int32_t cell_extra;   // what a cell adds to its text: margins, the first column's icon
  int32_t title_extra;  // what the header adds to the title: its margins
};
int32_t FittedColumnWidth(const ColumnTexts& texts, int32_t current, int32_t limit);

// The limit that FittedColumnWidth gets for column of a report whose columns are widths
// wide, in a list list_width wide: the room from the column's left edge to the list's right
// edge, so that a column grows no further than the window (the first column: the list's
// width); 1 when the columns before it leave none (the column keeps its width); 0 (none)
// while the list has no width.
int32_t ColumnWidthLimit(const std::vector<int32_t>& widths, size_t column, int32_t list_width);

// The printer name of the default-printer text "printer,driver,port".
std::string DefaultPrinterName(const std::string& text);

}  // namespace zp::qnlist
