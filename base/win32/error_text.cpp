/*
 * Turns a Win32 error number into its one-line system text with the number appended. TraceError
 * prefixes "file:line:" and hands the line to TraceOut, and ShowErrorBox adds the caller's text
 * for a message box.
 */
#include "base/win32/error_text.h"

#include <cstdio>
#include <cstring>

#include "base/portable/error_line.h"
#include "base/portable/text_routines.h"

namespace zp {

char* FormatErrorText(DWORD error, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  char* message = nullptr;
  // The system allocates message, and n is its length. On 0 no text is passed on, so the result is
  // empty.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  FormatErrorLine(n ? message : nullptr, static_cast<int32_t>(error), buffer, size);
  if (message) LocalFree(message);
  return buffer;
}

const char* TraceError(DWORD error, const char* file, int line) {
  thread_local char text[512];
  int n = std::snprintf(text, sizeof(text), "%s:%d:", file ? file : "", line);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, which may exceed 512. Capping used at 511 keeps text +
  // used on the NUL, leaving the error text 1 byte.
  size_t used = static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1;
  FormatErrorText(error, text + used, sizeof(text) - used);
  TraceOut(text);
  return text;
}

int ShowErrorBox(DWORD error, const char* caption, const char* text) {
  char message[512];
  FormatErrorText(error, message, sizeof(message));
  size_t used = std::strlen(message);
  used += CopyTextCut(message + used, sizeof(message) - used, ":\n");
  CopyTextCut(message + used, sizeof(message) - used, text ? text : "");
  return MessageBoxA(nullptr, message, caption, MB_ICONERROR);
}

void TraceOut(const char*) {}

}  // namespace zp
