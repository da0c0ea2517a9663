/*
 * Window-free rules for the tray program, callable with plain numbers. The Win32 frame combines
 * AvailableMenuHeight with MenuColumnBreaks to split the printer menu into columns, and AnchorMenu
 * to place every tray menu. The stamp functions produce and compare the LastUpdate and InstallDate
 * texts that decide a settings reset.
 */
#include "apps/qnadmin/portable/manager_rules.h"

#include <cctype>
#include <cstdio>

namespace zp::qnadmin {

int32_t AvailableMenuHeight(int32_t screen_height, const ScreenRect& area) {
  return area.bottom < screen_height / 2 ? screen_height - area.bottom : area.top;
}

std::vector<bool> MenuColumnBreaks(int32_t item_count, int32_t item_height,
                                   int32_t available_height) {
  std::vector<bool> breaks(item_count > 0 ? static_cast<size_t>(item_count) : 0, false);
  int64_t column_start = 0;
  for (int32_t index = 0; index < item_count; ++index) {
    // Example: with height 10 and 20 available, index 3's offset of 30 exceeds 20, so index 3
    // breaks. The column then restarts at 4, whose offset is 0.
    if ((index - column_start) * static_cast<int64_t>(item_height) > available_height) {
      breaks[static_cast<size_t>(index)] = true;
      column_start = index + 1;
    }
  }
  return breaks;
}

MenuAnchor AnchorMenu(int32_t screen_width, int32_t screen_height, const ScreenRect& area) {
  MenuAnchor anchor;
  if (area.left < screen_width / 2) {
    anchor.x = area.left;
    anchor.align_right = false;
  } else {
    anchor.x = area.right;
  }
  if (area.bottom < screen_height / 2) {
    anchor.y = area.bottom;
    anchor.align_bottom = false;
  } else {
    anchor.y = area.top;
  }
  return anchor;
}

std::string FormatUpdateStamp(int year, int month, int day, int hour, int minute, int second) {
  char text[64];
  // The precision pads each field with zeros, so 2026-1-2 3:04:05 gives 20260102030405, which is
  // 14 characters long, the most SettingsOlderThanInstall accepts.
  std::snprintf(text, sizeof text, "%.4d%.2d%.2d%.2d%.2d%.2d", year, month, day, hour, minute,
                second);
  return text;
}

bool SettingsOlderThanInstall(const std::optional<std::string>& last_update,
                              const std::optional<std::string>& install_date) {
  if (!last_update || !install_date || last_update->size() > 14 || install_date->size() > 14)
    return false;
  const std::string& a = *last_update;
  const std::string& b = *install_date;
  // A character-by-character compare of equal-length digit stamps orders them in time. When one
  // stamp is a prefix of the other, the shorter counts as earlier: "2026" comes before
  // "20261214090000".
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

}  // namespace zp::qnadmin
