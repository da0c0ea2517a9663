// What the printer list remembers per user, as binary values (32-bit little-endian
// numbers) under HKEY_CURRENT_USER\Software\Kelvo\Zerapath\QNlist: in the key Settings the
// window position, the column widths, the sort order, the view mode, the automatic
// arrangement and which bars are shown; in the key of each printer (PrinterSettingsKey)
// the place of its icon. A value that is missing, of another type or of another size than
// its layout, or out of its range, leaves the default. Write failures are ignored.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/qnlist/portable/printer_list_rules.h"

namespace zp::qnlist {

inline constexpr char kListSettingsKey[] = "Software\\Kelvo\\Zerapath\\QNlist";
inline constexpr int kColumnCount = 6;

struct ListViewSettings {
  int32_t widths[kColumnCount] = {100, 100, 100, 100, 100, 100};
  int32_t sort_column = 0;  // 0 to 5
  bool descending = false;
  int32_t view_mode = 1;    // 0 large icons, 1 report, 2 small icons, 3 list
  bool auto_arrange = true;
};

// Reads exactly count numbers of value name in key (below the list's key); false
// otherwise, with values untouched.
bool ReadSettingNumbers(const std::string& key, const char* name, int32_t* values, size_t count);
void WriteSettingNumbers(const std::string& key, const char* name, const int32_t* values,
                         size_t count);

bool ReadWindowPos(StoredRect* rect);
void WriteWindowPos(const StoredRect& rect);

ListViewSettings ReadListViewSettings();
void WriteSortAndView(const ListViewSettings& settings);
void WriteWidths(const ListViewSettings& settings);
void WriteAutoArrange(const ListViewSettings& settings);

bool ReadItemPosition(const std::string& printer, POINT* at);
void WriteItemPosition(const std::string& printer, POINT at);

// The bars shown, one flag per bar in the frame's order (the toolbars, then the status
// bar); shown comes sized to the frame's bars and stays untouched when no value of that
// many bars is stored.
bool ReadBarsShown(std::vector<bool>* shown);
void WriteBarsShown(const std::vector<bool>& shown);

}  // namespace zp::qnlist
