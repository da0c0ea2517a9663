// The stand-in spooler's records in the Windows spooler's own ANSI structures of this
// platform, packed into the caller's buffer as the spooler does: the fixed records first,
// one after another, and the texts they point to from the end of the buffer downwards.
// A buffer too small gets nothing but the needed size (the two-call protocol).
#pragma once

#include <windows.h>
#include <winspool.h>

#include <cstddef>
#include <functional>

#include "platform/spooler/portable/standin_state.h"

namespace zp {

// Places texts: counts their bytes while measuring, copies them while writing.
class RecordTexts {
 public:
  explicit RecordTexts(BYTE* end) : end_(end) {}
  // The text's copy in the buffer, or null while measuring; a null text stays null.
  LPSTR Put(const char* text);
  DWORD measured() const { return measured_; }

 private:
  BYTE* end_;  // null while measuring
  DWORD measured_ = 0;
};

// fill(texts, index, record): record is null while measuring.
using RecordFiller = std::function<void(RecordTexts&, size_t, BYTE*)>;

// Packs count records of record_size bytes. 0, or ERROR_INSUFFICIENT_BUFFER when size is
// below the needed size (stored in *needed either way); a null buffer with a nonzero size
// is ERROR_INVALID_USER_BUFFER.
DWORD PackRecords(size_t count, DWORD record_size, const RecordFiller& fill, LPBYTE buffer,
                  DWORD size, DWORD* needed);

// Size of one record of the level, or 0 for a level the call does not know.
DWORD PrinterInfoSize(DWORD level);
DWORD PortInfoSize(DWORD level);
DWORD JobInfoSize(DWORD level);
DWORD DriverInfoSize(DWORD level);

// Fillers for one record each. own_computer is the computer's name without backslashes.
void FillPrinterInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPrinter& p,
                     DWORD jobs, const char* own_computer);
void FillPortInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPort& p);
void FillJobInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInJob& j,
                 const StandInPrinter& p, DWORD position);
void FillDriverInfo(RecordTexts& texts, BYTE* record, DWORD level, const StandInPrinter& p,
                    const char* driver_path, const char* environment);

}  // namespace zp
