// The ZX_ helpers that need no shared record: error texts, the message box, the system
// family and the user's default printer.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/win32/error_text.h"
#include "base/win32/os_info.h"
#include "contracts/portable/client_records.h"
#include "zp2api/win32/zx_exports.h"

using namespace zp;

namespace {
constexpr int kMessageBoxText = 516;
constexpr DWORD kDefaultPrinterText = 4096;
}  // namespace

extern "C" {

// Negative codes are Win32 error numbers negated, so -5 gives the text of error 5. A missing
// buffer, a length of zero or less, or a code of zero or more gives 0, and the buffer is emptied
// whenever it can hold a byte. Otherwise the result is the text's length.
int WINAPI ZX_MakeErrorString(int code, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  buffer[0] = '\0';
  if (code >= 0) return 0;
  FormatErrorText(static_cast<DWORD>(-code), buffer, static_cast<size_t>(length));
  return static_cast<int>(std::strlen(buffer));
}

void __cdecl ZX_OutputString(const char*, ...) {}

int __cdecl ZX_MessageBox(HWND window, const char* caption, UINT type, const char* format, ...) {
  if (window == nullptr || format == nullptr) return 2;
  char text[kMessageBoxText];
  va_list args;
  va_start(args, format);
  // Text longer than 515 characters is cut, and vsnprintf still ends the buffer with a terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return MessageBoxA(window, text, caption, type);
}

int WINAPI ZX_OSType() { return GetOSType(); }

int WINAPI ZX_GetDefaultPrinter(char* buffer, DWORD size, DWORD* needed) {
  if (needed == nullptr) return kZxBadArgument;
  char text[kDefaultPrinterText];
  DWORD length = GetProfileStringA("windows", "device", "", text, sizeof text);
  *needed = length + 1;
  if (size < length + 1) return kZxBufferTooSmall;
  if (buffer == nullptr) return kZxBadArgument;
  std::memcpy(buffer, text, length + 1);
  return 0;
}

}  // extern "C"
