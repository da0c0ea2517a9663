/*
 * Builds, once per process, the table of spooler functions that the rest of the system calls.
 * Spooler() keeps a function-local static that BindFromRegistry fills: it reads the machine-wide
 * library value and hands it to BindSpoolerFunctions. An empty or missing value selects the
 * Windows spooler; otherwise the absolute-path library is loaded and all eleven exports are bound.
 * On any failure the table holds stubs that report the error saved in g_bind_error.
 */
#include "platform/spooler/win32/spooler_seam.h"

#include "base/portable/path_form.h"
#include "base/win32/registry_values.h"

namespace zp {

const char kSpoolerLibraryKey[] = "SOFTWARE\\Kelvo\\Zerapath";
const char kSpoolerLibraryValue[] = "SpoolerLibrary";

namespace {

// The error of the last failed binding; the unbound table reports it from every call.
volatile DWORD g_bind_error = ERROR_MOD_NOT_FOUND;

BOOL Fail() {
  SetLastError(g_bind_error);
  return FALSE;
}

// The handle is cleared so that a caller checking it after the failure sees no printer.
BOOL WINAPI UnboundOpenPrinterA(LPSTR, LPHANDLE handle, LPPRINTER_DEFAULTSA) {
  if (handle) *handle = nullptr;
  return Fail();
}
BOOL WINAPI UnboundClosePrinter(HANDLE) { return Fail(); }
BOOL WINAPI UnboundGetPrinterA(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) { return Fail(); }
BOOL WINAPI UnboundSetPrinterA(HANDLE, DWORD, LPBYTE, DWORD) { return Fail(); }
BOOL WINAPI UnboundEnumPrintersA(DWORD, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) {
  return Fail();
}
BOOL WINAPI UnboundEnumPortsA(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) { return Fail(); }
BOOL WINAPI UnboundEnumJobsA(HANDLE, DWORD, DWORD, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) {
  return Fail();
}
BOOL WINAPI UnboundGetJobA(HANDLE, DWORD, DWORD, LPBYTE, DWORD, LPDWORD) { return Fail(); }
BOOL WINAPI UnboundSetJobA(HANDLE, DWORD, DWORD, LPBYTE, DWORD) { return Fail(); }
BOOL WINAPI UnboundGetPrinterDriverA(HANDLE, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD) {
  return Fail();
}
BOOL WINAPI UnboundPrinterProperties(HWND, HANDLE) { return Fail(); }

// The initializers are positional and must follow SpoolerFunctions' member order.
const SpoolerFunctions kUnbound = {
    UnboundOpenPrinterA, UnboundClosePrinter,     UnboundGetPrinterA, UnboundSetPrinterA,
    UnboundEnumPrintersA, UnboundEnumPortsA,      UnboundEnumJobsA,   UnboundGetJobA,
    UnboundSetJobA,       UnboundGetPrinterDriverA, UnboundPrinterProperties,
};

const SpoolerFunctions kWindowsSpooler = {
    ::OpenPrinterA, ::ClosePrinter, ::GetPrinterA, ::SetPrinterA,       ::EnumPrintersA,
    ::EnumPortsA,   ::EnumJobsA,    ::GetJobA,     ::SetJobA,           ::GetPrinterDriverA,
    ::PrinterProperties,
};

// The slot is written only when the export exists; the cast assumes the export has the spooler's
// signature.
template <typename F>
bool Bind(HMODULE module, const char* name, F* slot) {
  FARPROC proc = GetProcAddress(module, name);
  if (!proc) return false;
  *slot = reinterpret_cast<F>(proc);
  return true;
}

SpoolerFunctions BindFromRegistry() {
  char library[MAX_PATH];
  // One byte is held back so the terminator written below always fits, even for a value stored
  // without its NUL.
  DWORD type = 0, size = sizeof(library) - 1;
  SpoolerFunctions table;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kSpoolerLibraryKey, kSpoolerLibraryValue, &type,
                        library, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    // A missing value or one of another type binds the Windows spooler through the empty name.
    library[0] = '\0';
  } else {
    library[size] = '\0';
  }
  // The result can be ignored: on an error the table already holds the failing stubs.
  BindSpoolerFunctions(library, &table);
  return table;
}

}  // namespace

DWORD BindSpoolerFunctions(const char* library, SpoolerFunctions* table) {
  if (!library || !*library) {
    *table = kWindowsSpooler;
    return 0;
  }
  DWORD error = 0;
  HMODULE module = nullptr;
  // A relative or bare name is refused so that LoadLibraryA never searches for it.
  if (ClassifyPath(library) != PathForm::kAbsolute) {
    error = ERROR_INVALID_NAME;  // never through the search path
  } else if (!(module = LoadLibraryA(library))) {
    // If the loader left no error, ERROR_MOD_NOT_FOUND still makes the failure visible.
    error = GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND;
  }
  SpoolerFunctions bound = kUnbound;
  // The && chain stops at the first missing export, leaving the later slots unbound.
  if (module &&
      !(Bind(module, "OpenPrinterA", &bound.OpenPrinterA) &&
        Bind(module, "ClosePrinter", &bound.ClosePrinter) &&
        Bind(module, "GetPrinterA", &bound.GetPrinterA) &&
        Bind(module, "SetPrinterA", &bound.SetPrinterA) &&
        Bind(module, "EnumPrintersA", &bound.EnumPrintersA) &&
        Bind(module, "EnumPortsA", &bound.EnumPortsA) &&
        Bind(module, "EnumJobsA", &bound.EnumJobsA) && Bind(module, "GetJobA", &bound.GetJobA) &&
        Bind(module, "SetJobA", &bound.SetJobA) &&
        Bind(module, "GetPrinterDriverA", &bound.GetPrinterDriverA) &&
        Bind(module, "PrinterProperties", &bound.PrinterProperties))) {
    error = ERROR_PROC_NOT_FOUND;
    bound = kUnbound;  // the library stays loaded: its handle may be shared with others
  }
  if (error) {
    // g_bind_error is shared by every unbound table in the process, so the most recent failure
    // decides what all stubs report.
    g_bind_error = error;
    *table = kUnbound;
    return error;
  }
  *table = bound;
  return 0;
}

const SpoolerFunctions& Spooler() {
  // Bound once per process; the C++ run time makes the first use thread-safe.
  static const SpoolerFunctions table = BindFromRegistry();
  return table;
}

}  // namespace zp
