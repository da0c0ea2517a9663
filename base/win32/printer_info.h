// A spooler PRINTER_INFO_2 deep-copied into one LocalAlloc block, and LocalAlloc texts.
#pragma once

#include <windows.h>
#include <winspool.h>

namespace zp {

// 84 + for each present text its length + 1 + for a present device mode its dmSize +
// dmDriverExtra.
DWORD PrinterInfo2Size(const PRINTER_INFO_2A* info);

// One zeroed LocalAlloc block: the record, then its texts and device mode, each pointed to
// by its field. Absent texts stay null; the security descriptor is not copied (null).
// nullptr when info is null or memory runs out. Free with FreeLocalBlock.
PRINTER_INFO_2A* CopyPrinterInfo2(const PRINTER_INFO_2A* info);

void FreeLocalBlock(void* block);

// LocalAlloc copy of text (nullptr for a null text or without memory).
char* DuplicateText(const char* text);

}  // namespace zp
