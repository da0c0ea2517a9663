// A test-only view of a program's state that another process cannot read itself (menus
// cannot be read across processes under Wine): a test sends WM_COPYDATA with the code
// kStateDumpRequest and a file name; the program writes a text describing its state to
// that file. Programs answer only while the environment variable ZP_UITEST is "1".
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

constexpr ULONG_PTR kStateDumpRequest = 0x5A505344;  // "ZPSD"

bool StateDumpAllowed();

// One line per menu item, indented by depth: "<id>|<text>|<flags>" where flags lists
// "checked", "grayed" and "popup" separated by blanks; separators read "-".
void DescribeMenu(HMENU menu, int depth, std::string* out);

// When data is a state-dump request and dumps are allowed: writes text to the file it
// names and returns true; otherwise false (the message is not a dump request).
bool AnswerStateDump(const COPYDATASTRUCT* data, const std::string& text);

}  // namespace zp::ui
