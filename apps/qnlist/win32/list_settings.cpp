/*
 * Reads and writes the printer list's remembered settings as arrays of 32-bit numbers in
 * REG_BINARY values under the current user's list key. Every reader goes through
 * ReadSettingNumbers, which fills a scratch vector and copies it out only when the value exists,
 * is binary and holds exactly count numbers, so a failed read leaves the caller's defaults. The
 * typed helpers pick the subkey (Settings, or a printer's own key) and the value name, and
 * ReadListViewSettings adds range checks on top.
 */
#include "apps/qnlist/win32/list_settings.h"

#include "base/win32/registry_values.h"

namespace zp::qnlist {
namespace {

// Turns a subkey name into its path below kListSettingsKey, e.g. "Settings" becomes the list key
// followed by \Settings.
std::string FullKey(const std::string& key) { return std::string(kListSettingsKey) + "\\" + key; }

constexpr char kSettings[] = "Settings";

}  // namespace

bool ReadSettingNumbers(const std::string& key, const char* name, int32_t* values, size_t count) {
  std::vector<int32_t> read(count);
  // size goes in as the buffer's byte count and comes back as the stored value's size, which must
  // then equal count times four bytes.
  DWORD type = 0, size = static_cast<DWORD>(count * sizeof(int32_t));
  if (ReadRegistryValue(HKEY_CURRENT_USER, FullKey(key).c_str(), name, &type, read.data(),
                        &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size != count * sizeof(int32_t))
    return false;
  for (size_t i = 0; i < count; ++i) values[i] = read[i];
  return true;
}

void WriteSettingNumbers(const std::string& key, const char* name, const int32_t* values,
                         size_t count) {
  WriteRegistryValue(HKEY_CURRENT_USER, FullKey(key).c_str(), name, REG_BINARY, values,
                     static_cast<DWORD>(count * sizeof(int32_t)));
}

bool ReadWindowPos(StoredRect* rect) {
  int32_t values[4];
  // Four numbers in the order left, top, right, bottom; a value of any other length gives false.
  if (!ReadSettingNumbers(kSettings, "WindowPos", values, 4)) return false;
  *rect = {values[0], values[1], values[2], values[3]};
  return true;
}

void WriteWindowPos(const StoredRect& rect) {
  const int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  WriteSettingNumbers(kSettings, "WindowPos", values, 4);
}

ListViewSettings ReadListViewSettings() {
  ListViewSettings settings;
  int32_t widths[kColumnCount];
  // Each value is read on its own, so a bad SortColumn does not cost the stored widths.
  if (ReadSettingNumbers(kSettings, "Width", widths, kColumnCount))
    for (int i = 0; i < kColumnCount; ++i) settings.widths[i] = widths[i];
  int32_t sort[2];
  // The direction is taken only together with a valid column: a stored {9, 1} keeps both column 0
  // and ascending.
  if (ReadSettingNumbers(kSettings, "SortColumn", sort, 2) && sort[0] >= 0 &&
      sort[0] < kColumnCount) {
    settings.sort_column = sort[0];
    settings.descending = sort[1] != 0;
  }
  int32_t value;
  // 0 to 3 are the list control's LVS_ICON, LVS_REPORT, LVS_SMALLICON and LVS_LIST view values.
  if (ReadSettingNumbers(kSettings, "ViewState", &value, 1) && value >= 0 && value <= 3)
    settings.view_mode = value;
  if (ReadSettingNumbers(kSettings, "AutoArrange", &value, 1)) settings.auto_arrange = value != 0;
  return settings;
}

void WriteSortAndView(const ListViewSettings& settings) {
  const int32_t sort[2] = {settings.sort_column, settings.descending ? 1 : 0};
  WriteSettingNumbers(kSettings, "SortColumn", sort, 2);
  WriteSettingNumbers(kSettings, "ViewState", &settings.view_mode, 1);
}

void WriteWidths(const ListViewSettings& settings) {
  WriteSettingNumbers(kSettings, "Width", settings.widths, kColumnCount);
}

void WriteAutoArrange(const ListViewSettings& settings) {
  const int32_t value = settings.auto_arrange ? 1 : 0;
  WriteSettingNumbers(kSettings, "AutoArrange", &value, 1);
}

bool ReadItemPosition(const std::string& printer, POINT* at) {
  int32_t values[2];
  // Stored under the printer's own key from PrinterSettingsKey, not under Settings.
  if (!ReadSettingNumbers(PrinterSettingsKey(printer), "ItemPosition", values, 2)) return false;
  *at = {values[0], values[1]};
  return true;
}

void WriteItemPosition(const std::string& printer, POINT at) {
  const int32_t values[2] = {static_cast<int32_t>(at.x), static_cast<int32_t>(at.y)};
  WriteSettingNumbers(PrinterSettingsKey(printer), "ItemPosition", values, 2);
}

bool ReadBarsShown(std::vector<bool>* shown) {
  std::vector<int32_t> values(shown->size());
  // The count comes from the vector's size, so five flags stored are refused when four are asked
  // for.
  if (!ReadSettingNumbers(kSettings, "BarsShown", values.data(), values.size())) return false;
  for (size_t i = 0; i < values.size(); ++i) (*shown)[i] = values[i] != 0;
  return true;
}

void WriteBarsShown(const std::vector<bool>& shown) {
  std::vector<int32_t> values;
  for (bool s : shown) values.push_back(s ? 1 : 0);
  WriteSettingNumbers(kSettings, "BarsShown", values.data(), values.size());
}

}  // namespace zp::qnlist
