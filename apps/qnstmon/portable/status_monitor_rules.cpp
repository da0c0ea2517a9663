/*
 * Turns printer and job facts into the monitor's choices without a window. Status-read results and
 * job status bits become string and icon ids, stored settings texts become structs and back, and
 * rectangles get on-screen and cascaded places. Every function is pure except OnSeverity, which
 * reads and updates the caller's PopupState, so a calm status after an error acts only once. Each
 * Parse and Format pair shares one field order.
 */
#include "apps/qnstmon/portable/status_monitor_rules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "contracts/portable/job_status.h"
#include "contracts/portable/plugin_exports.h"

namespace zp::qnstmon {

// Only the nine listed results have their own message; any other value, zero and positive
// included, gets the general one.
int StatusReadErrorStringId(int result) {
  switch (result) {
    case -1801: return 32874;
    case -10001: return 32873;
    case -1062: return 32876;
    case -1151: return 32872;
    case -1056: return 32875;
    case -122: return 32870;
    case -14: return 32871;
    case -5: return 32868;
    case -2: return 32869;
    default: return 32877;
  }
}

// Categories are compared for equality, not tested as bits: 4 and 64 get the printer-side job page
// and 32 the fax title, while 68 gets neither.
SheetPages PagesForCategory(int category) {
  return {category == 4 || category == 64, category == 32};
}

uint32_t ClampDispPage(uint32_t stored) { return stored > 3 ? 0 : stored; }

// Only left and top move; right and bottom keep their stored values. On 1024 x 768, {900, 600,
// 1300, 885} gives left 900 - 276 = 624 and top 600 - 117 = 483.
Rect ClampToScreen(Rect r, int screen_width, int screen_height) {
  if (r.left < 1) r.left = 1;
  if (r.top < 1) r.top = 1;
  if (r.right > screen_width) r.left -= r.right - screen_width;
  if (r.bottom > screen_height) r.top -= r.bottom - screen_height;
  return r;
}

Rect CascadePlace(Rect window, const std::vector<Rect>& open, Rect work_area, int step) {
  const int width = window.right - window.left, height = window.bottom - window.top;
  auto at = [&](int left, int top) { return Rect{left, top, left + width, top + height}; };
  // Returns the first open rectangle, in vector order, whose corner is within step - 1 pixels in
  // both axes; the next place is taken from that one's corner, not from the current place.
  auto covered = [&](const Rect& r) -> const Rect* {
    for (const Rect& other : open)
      if (std::abs(r.left - other.left) < step && std::abs(r.top - other.top) < step)
        return &other;
    return nullptr;
  };
  Rect place = window;
  bool wrapped = false;
  // Each step moves past one open window, so a free place is found within as many steps as
  // there are open windows, once from the start and once after a wrap.
  for (size_t steps = 0; steps <= 2 * open.size() + 1; ++steps) {
    const Rect* other = covered(place);
    if (!other) return place;
    place = at(other->left + step, other->top + step);
    // With a work area bottom of 740, a step of 22 and a window 285 high, stepping from an open
    // window at top 440 gives a bottom of 747, so the place jumps to the work area's corner; a
    // second overflow ends the search.
    if (place.right > work_area.right || place.bottom > work_area.bottom) {
      if (wrapped) break;
      wrapped = true;
      place = at(work_area.left, work_area.top);
    }
  }
  return window;
}

std::optional<StoredPlacement> ParseWindowPos(const std::string& text) {
  StoredPlacement p{};
  char extra = 0;
  // %c takes one character after the eleventh number, so text that runs on still parses, with
  // either 11 or 12 fields read. Empty input makes sscanf return EOF, which is below 11.
  int n = sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d,%u%c", &p.flags, &p.show_command,
                 &p.min_x, &p.min_y, &p.max_x, &p.max_y, &p.normal.left, &p.normal.top,
                 &p.normal.right, &p.normal.bottom, &p.topmost, &extra);
  if (n < 11) return std::nullopt;
  return p;
}

std::string FormatWindowPos(const StoredPlacement& p) {
  // Eleven 32-bit fields of at most 11 characters each, plus ten commas, come to 131 characters,
  // so the text fits.
  char text[160];
  snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d,%u", p.flags, p.show_command,
           p.min_x, p.min_y, p.max_x, p.max_y, p.normal.left, p.normal.top, p.normal.right,
           p.normal.bottom, p.topmost);
  return text;
}

std::optional<ColumnWidths> ParseWidths(const std::string& text) {
  ColumnWidths w{};
  // Exactly four numbers are required; anything after the fourth is ignored.
  if (sscanf(text.c_str(), "%u,%u,%u,%u", &w.width[0], &w.width[1], &w.width[2], &w.width[3]) !=
      4)
    return std::nullopt;
  return w;
}

std::string FormatWidths(const ColumnWidths& w) {
  char text[64];
  snprintf(text, sizeof text, "%u,%u,%u,%u", w.width[0], w.width[1], w.width[2], w.width[3]);
  return text;
}

// The tests run in priority order and the first set group decides, so a status with several bits
// shows only the earliest match. A status with none of these bits gets the page mark and no text.
JobState SpoolerJobState(uint32_t s) {
  namespace js = zp::job_status;
  if (s & js::kDeleting) return {kJobMarkDeleting, 32881};
  if (s & (js::kError | js::kOffline | js::kPaperOut | js::kUserIntervention))
    return {kJobMarkError, 32882};
  if (s & js::kPaused) return {kJobMarkPaused, 32883};
  if (s & js::kModelDiffers) return {kJobMarkModelDiffers, 32884};
  if (s & js::kModelUnknown) return {kJobMarkModelUnknown, 32885};
  if (s & (js::kRestarted | js::kPrinting)) return {kJobMarkPrinting, 32886};
  if (s & js::kPrinted) return {kJobMarkPrinted, 32887};
  if (s & js::kSpooling) return {kJobMarkSpooling, 32888};
  return {kJobMarkPage, 0};
}

JobState PrinterJobState(uint32_t s) {
  namespace js = zp::job_status;
  if (s & js::kDeleting) return {kJobMarkDeleting, 32881};
  if (s & js::kPrinterError) return {kJobMarkPrinterError, 32889};
  if (s & js::kPrintingOnPrinter) return {kJobMarkPrintingOnPrinter, 32890};
  if (s & js::kPrintedOnPrinter) return {kJobMarkPrintedOnPrinter, 32891};
  if (s & js::kDeleted) return {kJobMarkDeleted, 32892};
  return {kJobMarkOnPrinter, 32893};
}

std::string JobSizeText(uint32_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  unsigned long n = bytes;
  int unit = 0;
  // Each pass divides by 1024 and drops the remainder, so 1536 gives 1 KB and 0xFFFFFFFF gives 3
  // GB.
  while (n >= 1024 && unit < 4) {
    n >>= 10;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof text, "%lu %s", n, kUnits[unit]);
  return text;
}

std::string JobPagesText(uint32_t pages) {
  char text[32];
  snprintf(text, sizeof text, "%lu Page", static_cast<unsigned long>(pages));
  return text;
}

bool IsEmfDataType(const char* data_type) {
  const char* emf = "EMF";
  // Compares up to four characters, the terminator included, ignoring case. "emf" matches at i = 3
  // when both strings reach '\0', "EMF2" fails there on '2', and "EM" fails at i = 2. A mismatch
  // stops the loop, so nothing past the caller's terminator is read.
  for (int i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(data_type[i])) != emf[i]) return false;
    if (!emf[i]) return true;
  }
  return true;
}

Shade ShadeForIcon(int icon_id) {
  if (icon_id == 500 || icon_id == 501 || icon_id == 505) return {0x808000, 0xC0C0C0, 2, false};
  if (icon_id == 504) return {0x0000BB, 0xC0C0C0, 1, true};
  return {0x0080FF, 0x00FFFF, 2, false};
}

uint32_t ShadeLineColour(const Shade& shade, int height, int distance) {
  // A bitmap too low for the curve takes the bottom colour throughout.
  if (height < 2) return shade.bottom_colour;
  // t runs from 0 at distance 0 to 1 at distance height along a logistic curve, rescaled so its
  // ends land exactly on the two colours. A higher steepness makes s smaller and the change
  // sharper around the middle.
  const double s = static_cast<double>(height) / shade.steepness;
  const double m = static_cast<double>(height) / 2;
  auto logistic = [s](double x) { return 1.0 / (1.0 + std::exp(-x / s)); };
  const double lo = logistic(-m);
  const double range = logistic(m) - lo;
  const double t = (logistic(distance - m) - lo) / range;
  uint32_t colour = 0;
  // Each of the three low bytes is mixed on its own, and the cast truncates: with a bottom of
  // 0xC0, a top of 0x00 and t = 0.5, the channel is 192 - 96 = 96.
  for (int shift = 0; shift <= 16; shift += 8) {
    int c1 = (shade.top_colour >> shift) & 0xFF;
    int c2 = (shade.bottom_colour >> shift) & 0xFF;
    int channel = c2 - static_cast<int>((c2 - c1) * t);
    colour |= static_cast<uint32_t>(channel & 0xFF) << shift;
  }
  return colour;
}

PopupAction OnSeverity(PopupState* state, int icon_id, bool minimised, bool error_popup,
                       bool minimize, bool dialog_open) {
  PopupAction action;
  // The first calm id clears error_shown even when an open dialog blocks the minimise, so a later
  // calm status does not minimise. Ids in neither list change nothing.
  if (icon_id == 503 || icon_id == 504) {
    action.show_status_page = true;
    action.restore = minimised && error_popup;
    state->error_shown = true;
  } else if (state->error_shown &&
             (icon_id == 500 || icon_id == 501 || icon_id == 502 || icon_id == 505)) {
    action.minimise = minimize && !dialog_open;
    state->error_shown = false;
  }
  return action;
}

}  // namespace zp::qnstmon
