// A minimal printer plug-in for the plug-in loader tests. Built twice: with all four
// exports (test_plugin.def) and with GetStatusMessage only (test_plugin_partial.def).
//   GetStatusMessage: code 1 gives picture 405, icon 502 and its own texts; others 0.
//   PropertySupport: property 0x10003 only.  FindPaperSize: "paper-<code>".
//   KindMailBox: memory / 1024.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "contracts/portable/plugin_exports.h"

extern "C" {

int WINAPI GetStatusMessage(ZX_StatusMessage* record) {
  if (record == nullptr || record->Code != 1) return 0;
  record->BitmapId = 405;
  record->IconId = zp::kSeverityWarning;
  std::strcpy(record->Title, "plug-in title");
  std::strcpy(record->Message, "plug-in message");
  return 1;
}

int WINAPI PropertySupport(const char*, DWORD property) { return property == 0x10003 ? 1 : 0; }

void WINAPI FindPaperSize(DWORD code, char* buffer, int size) {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "paper-%lu", code);
}

int WINAPI KindMailBox(const char*, int memory_kb) { return memory_kb / 1024; }

}  // extern "C"
