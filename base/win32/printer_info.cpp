/*
 * Deep-copies a spooler PRINTER_INFO_2 into one LocalAlloc block so that a single free releases
 * it. PrinterInfo2Size adds up the record and each present text and device mode. CopyPrinterInfo2
 * allocates that much, copies the record, then appends each piece behind it through a moving
 * cursor and repoints the fields. Size and copy must count the same pieces, since the cursor
 * relies on the size.
 */
#include "base/win32/printer_info.h"

#include <cstring>

namespace zp {
namespace {

// Checks the record size the arithmetic is tested against on 32-bit builds; other builds pass it
// unchecked.
static_assert(sizeof(PRINTER_INFO_2A) == 84 || sizeof(void*) != 4,
              "PRINTER_INFO_2 is 84 bytes on 32-bit Windows");

DWORD TextSize(const char* text) { return text ? static_cast<DWORD>(std::strlen(text) + 1) : 0; }

DWORD DevModeSize(const DEVMODEA* mode) {
  return mode ? static_cast<DWORD>(mode->dmSize) + mode->dmDriverExtra : 0;
}

// Copies text with its NUL to cursor and moves cursor past it. A null text returns null and takes
// no room.
char* AppendText(char*& cursor, const char* text) {
  if (text == nullptr) return nullptr;
  const DWORD size = TextSize(text);
  char* copy = cursor;
  std::memcpy(copy, text, size);
  cursor += size;
  return copy;
}

}  // namespace

DWORD PrinterInfo2Size(const PRINTER_INFO_2A* info) {
  if (info == nullptr) return 0;
  return sizeof(PRINTER_INFO_2A) + TextSize(info->pServerName) + TextSize(info->pPrinterName) +
         TextSize(info->pShareName) + TextSize(info->pPortName) + TextSize(info->pDriverName) +
         TextSize(info->pComment) + TextSize(info->pLocation) + DevModeSize(info->pDevMode) +
         TextSize(info->pSepFile) + TextSize(info->pPrintProcessor) + TextSize(info->pDatatype) +
         TextSize(info->pParameters);
}

PRINTER_INFO_2A* CopyPrinterInfo2(const PRINTER_INFO_2A* info) {
  if (info == nullptr) return nullptr;
  const DWORD size = PrinterInfo2Size(info);
  auto* copy = static_cast<PRINTER_INFO_2A*>(LocalAlloc(LPTR, size));
  if (copy == nullptr) return nullptr;
  *copy = *info;
  char* cursor = reinterpret_cast<char*>(copy + 1);
  copy->pServerName = AppendText(cursor, info->pServerName);
  copy->pPrinterName = AppendText(cursor, info->pPrinterName);
  copy->pShareName = AppendText(cursor, info->pShareName);
  copy->pPortName = AppendText(cursor, info->pPortName);
  copy->pDriverName = AppendText(cursor, info->pDriverName);
  copy->pComment = AppendText(cursor, info->pComment);
  copy->pLocation = AppendText(cursor, info->pLocation);
  if (info->pDevMode != nullptr) {
    const DWORD mode_size = DevModeSize(info->pDevMode);
    std::memcpy(cursor, info->pDevMode, mode_size);
    copy->pDevMode = reinterpret_cast<DEVMODEA*>(cursor);
    cursor += mode_size;
  } else {
    copy->pDevMode = nullptr;
  }
  copy->pSepFile = AppendText(cursor, info->pSepFile);
  copy->pPrintProcessor = AppendText(cursor, info->pPrintProcessor);
  copy->pDatatype = AppendText(cursor, info->pDatatype);
  copy->pParameters = AppendText(cursor, info->pParameters);
  // The security descriptor is not counted in the size, so it is cleared instead of pointing into
  // the caller's memory.
  copy->pSecurityDescriptor = nullptr;
  return copy;
}

void FreeLocalBlock(void* block) {
  if (block) LocalFree(block);
}

char* DuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
  const DWORD size = TextSize(text);
  auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace zp
