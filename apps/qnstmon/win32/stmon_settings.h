// The status monitor's settings in HKEY_CURRENT_USER\Software\Kelvo\Zerapath\QNstmon: the
// preferences ErrorPopup, Minimize and DispPage (written by the manager's settings), and per
// printer (a subkey named by the printer, two leading backslashes dropped) the window
// position and the job lists' column widths. Nothing is cached; failures give defaults.
#pragma once

#include <optional>
#include <string>

#include "apps/qnstmon/portable/status_monitor_rules.h"

namespace zp::qnstmon {

bool ReadErrorPopup();
bool ReadMinimize();
uint32_t ReadDispPage();

std::optional<StoredPlacement> ReadWindowPos(const std::string& printer);
void WriteWindowPos(const std::string& printer, const StoredPlacement& placement);

enum class JobPageKind { kSpooler, kPrinter };
std::optional<ColumnWidths> ReadWidths(const std::string& printer, JobPageKind kind);
void WriteWidths(const std::string& printer, JobPageKind kind, const ColumnWidths& widths);

// The per-printer key below HKEY_CURRENT_USER.
std::string PrinterKey(const std::string& printer);

}  // namespace zp::qnstmon
