// The ZX_ functions that reach the manager engine by posting to the manager window, and
// the decoding of the printer name a notice carries.
#include <windows.h>

#include "contracts/portable/client_records.h"
#include "zp2api/win32/manager_requests.h"
#include "zp2api/win32/zx_exports.h"

using namespace zp;

extern "C" {

// A null or empty printer posts the bare mark, which registers window for no single name. This is
// the only call here that passes true to FindManagerWindow.
int WINAPI ZX_RequestNotify(const char* printer, HWND window) {
  if (window == nullptr) return kZxBadArgument;
  HWND manager = FindManagerWindow(true);
  if (manager == nullptr) return kZxManagerNotRunning;
  return PostPrinterMessage(manager, ZXM_REGISTER, printer, reinterpret_cast<LPARAM>(window));
}

// Best effort: with no manager window, or when the post fails, nothing is reported to the caller.
void WINAPI ZX_CancelNotify(const char* printer, HWND window) {
  if (window == nullptr) return;
  HWND manager = FindManagerWindow(false);
  if (manager != nullptr)
    PostPrinterMessage(manager, ZXM_UNREGISTER, printer, reinterpret_cast<LPARAM>(window));
}

int WINAPI ZX_RequestReadProperty(const char* printer) {
  if (printer == nullptr || printer[0] == '\0') return kZxBadArgument;
  HWND manager = FindManagerWindow(false);
  if (manager == nullptr) return kZxManagerNotRunning;
  return PostPrinterMessage(manager, ZXM_READ_PROPERTY, printer, 0);
}

int WINAPI ZX_MakeStringFromWPARAM(WPARAM* wparam, char* buffer, int* size) {
  if (wparam == nullptr || buffer == nullptr || size == nullptr || *size <= 0) return 0;
  WPARAM value = *wparam;
  // Only the low 16 bits hold the atom; the kZxAtomMark bit decides below whether this call
  // deletes it.
  ATOM atom = static_cast<ATOM>(value & 0xFFFF);
  int result = 1;
  buffer[0] = '\0';
  if (atom != 0) {
    UINT length = GlobalGetAtomNameA(atom, buffer, *size);
    // GlobalGetAtomNameA returns the copied length, or 0 on failure. The terminator goes right
    // after the text, or at the last byte should length reach *size.
    buffer[length < static_cast<UINT>(*size) ? length : *size - 1] = '\0';
    *size = static_cast<int>(length);
    result = static_cast<int>(length);
    if (value & kZxAtomMark) GlobalDeleteAtom(atom);
  } else {
    *size = 0;
  }
  *wparam = 0;
  return result;
}

}  // extern "C"
