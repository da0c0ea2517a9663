// Error texts from the system's message table, the trace sink and the error message box.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zp {

// "text (error)" from the system's message for error; the empty text when the system has
// none or size is below its length + 14. Returns buffer.
char* FormatErrorText(DWORD error, char* buffer, size_t size);

// "file:line:" followed by FormatErrorText, handed to TraceOut. Returns that text (a
// per-thread buffer of 512 bytes, valid until the thread's next call).
const char* TraceError(DWORD error, const char* file, int line);

// The error's text, ":\n" and text (cut to fit 512 bytes), in an error message box with
// no owner and the given caption. Returns the message box result.
int ShowErrorBox(DWORD error, const char* caption, const char* text);

// The trace sink. The system keeps no traces: it discards the text.
void TraceOut(const char* text);

}  // namespace zp
