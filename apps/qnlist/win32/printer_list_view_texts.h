// What the printer list view's files share: a record's texts, the fields that decide
// whether an item changed, its state image, the column titles, and a text made from a
// resource format with one string argument.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/qnlist/portable/printer_list_rules.h"
#include "apps/qnlist/win32/list_resources.h"
#include "contracts/win32/zp2api.h"

namespace zp::qnlist {

inline constexpr int kColumnTitles[kColumnCount] = {IDS_COLUMN_NAME,   IDS_COLUMN_SERVER,
                                                    IDS_COLUMN_PORT,   IDS_COLUMN_STATUS,
                                                    IDS_COLUMN_JOBS,   IDS_COLUMN_OPTIONS};

// A record's text; an absent one is empty.
inline std::string Text(const char* text) { return text ? text : ""; }

inline ListedFields FieldsOf(const ZX_PRINTER_INFO_2* record) {
  return ListedFields{Text(record->server_name), Text(record->selected_port),
                      Text(record->options_text), record->status_flags,
                      record->spooler_job_count};
}

// The spooler's PRINTER_ATTRIBUTE_LOCAL: a printer of this computer.
inline constexpr uint32_t kPrinterAttributeLocal = 0x40;

inline int ImageOf(const ZX_PRINTER_INFO_2* record) {
  return StateImage(record->status_flags, (record->attributes & kPrinterAttributeLocal) != 0);
}

// format (a resource text with one %s) filled with argument.
inline std::string Format(const std::string& format, const std::string& argument) {
  std::vector<char> text(format.size() + argument.size() + 16);
  snprintf(text.data(), text.size(), format.c_str(), argument.c_str());
  return text.data();
}

}  // namespace zp::qnlist
