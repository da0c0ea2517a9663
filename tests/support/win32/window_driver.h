// Driving real windows of another process (or of the test's own threads) from a test:
// finding them, reading control and list texts, asking a program for its test-only state
// dump, and saving screenshots of the test bed's screen. Every wait is bounded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/portable/wait_until.h"

namespace zp::test {

// The first visible top-level window of process_id (0: any process) with that class and
// title (either may be null), within timeout_ms; nullptr when none came.
HWND WaitForProcessWindow(DWORD process_id, const char* class_name, const char* title,
                          DWORD timeout_ms);

// Descendant of parent with that control id (searched through nested dialogs), or nullptr.
HWND FindDescendant(HWND parent, int control_id);

std::string TextOf(HWND window);

// A list view of any process: number of items, and the text of item/column.
int ListViewCount(HWND list);
std::string ListViewText(HWND list, int item, int column);
int ListViewSelected(HWND list);
// The width in pixels of text in a list view's font (LVM_GETSTRINGWIDTH), 0 on failure.
int ListViewStringWidth(HWND list, const std::string& text);
// The text of a list box item of any process, and its selected item (-1 when none).
std::string ListBoxText(HWND list, int item);
int ListBoxSelected(HWND list);

// Selects and focuses item of a list view of any process.
bool SelectListViewItem(HWND list, int item);

// Clicks tab index of a tab control of any process, as the user's mouse would.
bool ClickTab(HWND tabs, int index);

// Control control_id of the page a tab sheet shows (pages are the sheet's child dialogs),
// or nullptr when the shown page has none.
HWND ControlOnShownPage(HWND sheet, int control_id);

// Waits up to timeout_ms for a message box of process_id with that caption, puts its text
// in *text (when given), presses button and waits (bounded) until the box is gone. The box,
// or nullptr when none came.
HWND AnswerMessageBox(DWORD process_id, const char* caption, int button, std::string* text,
                      DWORD timeout_ms = kHungMs);

// Sends a state-dump request (apps/ui/win32/state_dump.h) and returns the text the window
// wrote; empty when it did not answer (within kHungMs).
std::string RequestStateDump(HWND window);

// Saves the whole test-bed screen as a PNG (ImageMagick import, run as a host program)
// to build/x64/<folder>/<name>.png; returns the Windows path of the file, or empty when
// the screenshot could not be taken (not under Wine, or no import).
std::string SaveScreenshot(const std::string& folder, const std::string& name);

// The colour of the screen pixel at (x, y), read through the screen's device context.
COLORREF ScreenPixel(int x, int y);

// The pixels of a screen rectangle, row by row (0x00RRGGBB each); empty on failure.
std::vector<uint32_t> ScreenPixels(const RECT& area);

}  // namespace zp::test
