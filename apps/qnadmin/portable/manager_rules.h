// The manager tray program's rules that need no window: where the printer menu breaks into
// columns, where a tray menu is placed, the settings' stamp and the reset decision after a
// newer installation, and the mapping between the polling level and its track bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zp::qnadmin {

struct ScreenRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The height a menu may take above or below the notification area: the screen height minus
// the area's bottom when the area lies in the upper half of the screen (its bottom
// there), else its top.
int32_t AvailableMenuHeight(int32_t screen_height, const ScreenRect& area);

// For each menu item (index from 0), whether it starts a new column: an item breaks when
// (its index - the index that started the current column) * item_height is greater than
// the available height; the next column counts from the item after the breaking one.
std::vector<bool> MenuColumnBreaks(int32_t item_count, int32_t item_height,
                                   int32_t available_height);

// Where a tray menu opens: x at the area's right edge (its left edge when that lies in the
// left half of the screen); y at the area's top with the menu's bottom there, or at the
// area's bottom with the menu's top there when the area's bottom lies in the upper half.
struct MenuAnchor {
  int32_t x = 0, y = 0;
  bool align_right = true;   // the menu's right edge at x (else its left edge)
  bool align_bottom = true;  // the menu's bottom at y (else its top)
};
MenuAnchor AnchorMenu(int32_t screen_width, int32_t screen_height, const ScreenRect& area);

// "%.4d%.2d%.2d%.2d%.2d%.2d": the LastUpdate and InstallDate format.
std::string FormatUpdateStamp(int year, int month, int day, int hour, int minute, int second);

// Whether the settings are reset after a newer installation: both stamps present and at most
// 14 characters, and LastUpdate earlier than InstallDate (compared without regard to case).
bool SettingsOlderThanInstall(const std::optional<std::string>& last_update,
                              const std::optional<std::string>& install_date);

// The track bar runs from position 1 (longest interval, level 5) to 5 (level 1).
inline int TrackPositionOfLevel(uint32_t polling_level) {
  return 6 - static_cast<int>(polling_level);
}
inline uint32_t LevelOfTrackPosition(int position) {
  return static_cast<uint32_t>(6 - position);
}

}  // namespace zp::qnadmin
