/*
 * Reads and writes the monitor's per-user settings. The global preferences come from the fixed
 * key, and the per-printer values come from PrinterKey's subkey. Every call goes straight to the
 * registry, and the status_monitor_rules helpers do the parsing and formatting.
 */
#include "apps/qnstmon/win32/stmon_settings.h"

#include <windows.h>

#include "apps/ui/win32/registry_text.h"

namespace zp::qnstmon {
namespace {

constexpr char kPreferenceKey[] = "Software\\Kelvo\\Zerapath\\QNstmon";

bool ReadOnOff(const char* name) {
  std::string text;
  // A missing or unreadable value counts as on; only a case-insensitive "off" turns it off, so
  // "OFF" gives false and "no" gives true.
  if (!zp::ui::ReadRegistryText(HKEY_CURRENT_USER, kPreferenceKey, name, 260, &text)) return true;
  return lstrcmpiA(text.c_str(), "off") != 0;
}

const char* WidthsName(JobPageKind kind) {
  // Any kind other than kSpooler reads and writes "WidthP3".
  return kind == JobPageKind::kSpooler ? "WidthP2" : "WidthP3";
}

}  // namespace

std::string PrinterKey(const std::string& printer) {
  // Only the leading pair of backslashes is dropped: "\\\\srv\\q" becomes "srv\\q", and its inner
  // backslash makes a nested subkey.
  std::string name = printer.compare(0, 2, "\\\\") == 0 ? printer.substr(2) : printer;
  return std::string(kPreferenceKey) + "\\" + name;
}

bool ReadErrorPopup() { return ReadOnOff("ErrorPopup"); }
bool ReadMinimize() { return ReadOnOff("Minimize"); }

uint32_t ReadDispPage() {
  DWORD page = 0;
  // A missing value gives page 0; a stored one is passed through ClampDispPage.
  if (!zp::ui::ReadRegistryDword(HKEY_CURRENT_USER, kPreferenceKey, "DispPage", &page)) return 0;
  return ClampDispPage(page);
}

std::optional<StoredPlacement> ReadWindowPos(const std::string& printer) {
  std::string text;
  // An empty stored text counts as no position, just like a failed read.
  if (!zp::ui::ReadRegistryText(HKEY_CURRENT_USER, PrinterKey(printer).c_str(), "WindowPos", 260,
                                &text) || text.empty())
    return std::nullopt;
  return ParseWindowPos(text);
}

void WriteWindowPos(const std::string& printer, const StoredPlacement& placement) {
  zp::ui::WriteRegistryText(HKEY_CURRENT_USER, PrinterKey(printer).c_str(), "WindowPos",
                            FormatWindowPos(placement));
}

std::optional<ColumnWidths> ReadWidths(const std::string& printer, JobPageKind kind) {
  std::string text;
  if (!zp::ui::ReadRegistryText(HKEY_CURRENT_USER, PrinterKey(printer).c_str(), WidthsName(kind),
                                260, &text))
    return std::nullopt;
  return ParseWidths(text);
}

void WriteWidths(const std::string& printer, JobPageKind kind, const ColumnWidths& widths) {
  zp::ui::WriteRegistryText(HKEY_CURRENT_USER, PrinterKey(printer).c_str(), WidthsName(kind),
                            FormatWidths(widths));
}

}  // namespace zp::qnstmon
