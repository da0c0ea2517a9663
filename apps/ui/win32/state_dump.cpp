/*
 * Lets a test read a window's state through WM_COPYDATA. DescribeMenu turns a menu tree into
 * indented lines, and AnswerStateDump writes such a text to the file that the request names. Both
 * depend on the ZP_UITEST variable, which is read again for each request.
 */
#include "apps/ui/win32/state_dump.h"

#include <cstdio>
#include <cstring>

namespace zp::ui {

bool StateDumpAllowed() {
  char value[8] = "";
  DWORD length = GetEnvironmentVariableA("ZP_UITEST", value, sizeof value);
  // Only the exact value "1" passes. The returned length excludes the terminator, so "10" gives 2,
  // and a value too long for the buffer returns its needed size, which is not 1 either.
  return length == 1 && value[0] == '1';
}

void DescribeMenu(HMENU menu, int depth, std::string* out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256] = "";
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = sizeof text;
    // An item that cannot be read produces no line at all, not even indentation.
    if (!GetMenuItemInfoA(menu, i, TRUE, &info)) continue;
    out->append(static_cast<size_t>(depth) * 2, ' ');
    if (info.fType & MFT_SEPARATOR) {
      out->append("-\n");
      continue;
    }
    char line[400];
    // Popups print id 0, and each flag keeps a trailing blank. A checked item 301 at depth 1 reads
    // "  301|text|checked ", and a popup at depth 0 reads "0|text|popup".
    snprintf(line, sizeof line, "%u|%s|%s%s%s\n", info.hSubMenu ? 0u : info.wID, text,
             (info.fState & MFS_CHECKED) ? "checked " : "",
             (info.fState & MFS_GRAYED) ? "grayed " : "", info.hSubMenu ? "popup" : "");
    out->append(line);
    if (info.hSubMenu) DescribeMenu(info.hSubMenu, depth + 1, out);
  }
}

bool AnswerStateDump(const COPYDATASTRUCT* data, const std::string& text) {
  if (!data || data->dwData != kStateDumpRequest || !StateDumpAllowed()) return false;
  // The name must be non-empty and at most MAX_PATH bytes. strnlen stops at its NUL, or at cbData
  // when the sender sent none.
  if (!data->lpData || data->cbData == 0 || data->cbData > MAX_PATH) return false;
  std::string path(static_cast<const char*>(data->lpData),
                   strnlen(static_cast<const char*>(data->lpData), data->cbData));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace zp::ui
