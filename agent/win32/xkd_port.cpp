/*
 * Opens a local port through a temporary raw DOS alias to the target chosen from the port's
 * QueryDosDevice list. If the alias cannot reach the device, it opens the port by its own name
 * instead. Reads, writes and device controls then pass straight through. Open keeps the port's
 * name in port_, which Control uses for the device id fall-back.
 */
#include "agent/win32/xkd_port.h"

#include "agent/portable/xkd_device_id.h"
#include "platform/local_port/local_port_standin.h"

namespace zp {
namespace {

constexpr char kAliasPrefix[] = "NONSPOOLED_";

HANDLE AsHandle(PortHandle h) { return reinterpret_cast<HANDLE>(h); }

void SetTimeouts(HANDLE h) {
  COMMTIMEOUTS t{};
  // If the current time-outs cannot be read, the port keeps them unchanged and Open still
  // succeeds.
  if (!GetCommTimeouts(h, &t)) return;
  t.WriteTotalTimeoutConstant = 2000;
  t.ReadTotalTimeoutConstant = 1000;
  t.ReadIntervalTimeout = 200;
  SetCommTimeouts(h, &t);
}

// The errors after which the alias is known not to reach the port's device.
bool AliasLeadsNowhere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool XkdPort::Open(const char* name, uint32_t reserved, PortHandle* handle) {
  std::string port = name ? name : "";
  // Only one trailing colon is removed, so "LPT1:" becomes "LPT1"; an empty name or one over 32
  // characters fails with ERROR_INVALID_NAME.
  if (!port.empty() && port.back() == ':') port.pop_back();
  if (port.empty() || port.size() > 32) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  bool redirected = false;
  char targets[1024] = {};
  // One byte is held back so the returned name list always stays NUL-terminated.
  const DWORD length = calls_.query_dos_device(port.c_str(), targets, sizeof(targets) - 1);
  // A failed query keeps its error, which decides below whether the by-name fall-back is tried.
  DWORD error = length ? 0 : GetLastError();
  if (length) {
    // ChoosePortTarget sets redirected, and a redirected port never takes the by-name fall-back.
    const std::string target = ChoosePortTarget(targets, length, port, &redirected);
    const std::string alias = kAliasPrefix + port;
    if (target.empty()) {
      // An empty target is reported as not found, which lets the by-name fall-back run.
      error = ERROR_FILE_NOT_FOUND;
    } else if (!calls_.define_dos_device(DDD_RAW_TARGET_PATH, alias.c_str(), target.c_str())) {
      error = GetLastError();
    } else {
      h = calls_.create_file(("\\\\.\\" + alias).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) error = GetLastError();
      // The handle holds the device; the name was only for the open.
      calls_.define_dos_device(
          DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, alias.c_str(),
          target.c_str());
    }
  }
  // The stand-in: the port by its own name, never when that name leads to the spooler.
  if (h == INVALID_HANDLE_VALUE && !redirected && AliasLeadsNowhere(error)) {
    h = OpenPortByName(port.c_str());
    if (h == INVALID_HANDLE_VALUE) error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE) {
    SetLastError(error);
    return false;
  }
  // Failures of SetEndOfFile and SetTimeouts are ignored; the open still succeeds.
  SetEndOfFile(h);
  SetTimeouts(h);
  port_ = port;
  *handle = reinterpret_cast<PortHandle>(h);
  return true;
}

bool XkdPort::Close(PortHandle handle) {
  // A zero handle is skipped, and Close reports true in every case.
  if (handle) CloseHandle(AsHandle(handle));
  return true;
}

bool XkdPort::Read(PortHandle handle, void* buffer, uint32_t size, uint32_t* count) {
  DWORD n = 0;
  const BOOL ok = ReadFile(AsHandle(handle), buffer, size, &n, nullptr);
  *count = n;
  return ok != FALSE;
}

bool XkdPort::Write(PortHandle handle, const void* data, uint32_t size, uint32_t* count) {
  DWORD n = 0;
  const BOOL ok = WriteFile(AsHandle(handle), data, size, &n, nullptr);
  *count = n;
  return ok != FALSE;
}

bool XkdPort::Control(PortHandle handle, uint32_t code, const void* in, uint32_t in_size,
                      void* out, uint32_t out_size, uint32_t* count) {
  DWORD n = 0;
  const BOOL ok = DeviceIoControl(AsHandle(handle), code, const_cast<void*>(in), in_size, out,
                                  out_size, &n, nullptr);
  *count = n;
  if (ok) return true;
  const DWORD error = GetLastError();
  if (code == kQueryDeviceIdControl && error == ERROR_NOT_SUPPORTED &&
      StandInDeviceId(port_.c_str(), static_cast<char*>(out), out_size, count))
    return true;
  SetLastError(error);
  return false;
}

}  // namespace zp
