/*
 * Opens a local parallel port outside the spooler by defining a second DOS name for the port's
 * device and opening that name. It then passes reads, writes and control codes to the handle.
 * Open, Close and the destructor share alias_ and target_. The alias is recorded only when its
 * definition succeeds, and is removed by exact match when the port closes or fails to open. Each
 * transfer reports the byte count and the last error beside its success flag.
 */
#include "porthelper/win32/device_port.h"

#include <cstdio>

#include "base/portable/dos_device_target.h"
#include "platform/local_port/local_port_standin.h"

namespace zp::porthelper {
namespace {

constexpr char kAliasPrefix[] = "NONSPOOLED_";

HANDLE OpenDevice(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

DevicePort::~DevicePort() {
  uint32_t ignored;
  Close(&ignored);
}

bool DevicePort::Open(const std::string& name, int32_t* mode, int32_t* result,
                      uint32_t* error) {
  char targets[1040] = {};
  // The buffer is zero-filled and the call gets two bytes less, so the NUL-separated target list
  // always ends in two NULs.
  const DWORD length = QueryDosDeviceA(name.c_str(), targets, sizeof targets - 2);
  if (length == 0) {
    *error = GetLastError();
    printf("QueryDosDevice return FALSE %lu \n", static_cast<unsigned long>(*error));
    *result = kOpenNameNotFound;
    return false;
  }
  bool redirected = false;
  // An empty target from ChoosePortTarget is refused as not found before any name is defined.
  const std::string target = ChoosePortTarget(targets, length, name, &redirected);
  if (target.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    *result = kOpenNameNotFound;
    return false;
  }
  const std::string alias = kAliasPrefix + name;
  // alias_ is set only on success, so RemoveAlias never removes a name this port did not define.
  if (DefineDosDeviceA(DDD_RAW_TARGET_PATH, alias.c_str(), target.c_str())) {
    alias_ = alias;
    target_ = target;
  }
  char answer[1040] = {};
  // Looking up the new alias only traces a failure; the open goes on regardless.
  if (!QueryDosDeviceA(alias.c_str(), answer, sizeof answer - 2))
    printf("QueryDosDevice %s return FALSE %lu \n", alias.c_str(), GetLastError());

  const std::string path = "\\\\.\\" + alias;
  int32_t opened_mode = kOpenModeReadWrite;
  // Read-write is tried first and write-only second; opened_mode reports which one held.
  HANDLE h = OpenDevice(path, GENERIC_READ | GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) {
    opened_mode = kOpenModeWriteOnly;
    h = OpenDevice(path, GENERIC_WRITE);
  }
  DWORD failure = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h == INVALID_HANDLE_VALUE) {
    RemoveAlias();
    // The stand-in: the port by its own name, never when that name leads to the spooler.
    if (!redirected && (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND)) {
      opened_mode = kOpenModeReadWrite;
      h = OpenPortByName(name.c_str());
      if (h == INVALID_HANDLE_VALUE) failure = GetLastError();
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    printf("CreateFile %s return FALSE %lu \n", path.c_str(), static_cast<unsigned long>(failure));
    *error = failure;
    *result = kOpenDeviceFailed;
    return false;
  }
  handle_ = h;
  *mode = opened_mode;
  // Time-outs are in ms. A read ends after a 100 ms gap between bytes, or after 10 ms per byte
  // plus 500, so a 512-byte read waits at most 5620 ms. A 1024-byte write gets 10 × 1024 + 3500 =
  // 13740 ms.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = 100;
  timeouts.ReadTotalTimeoutMultiplier = 10;
  timeouts.ReadTotalTimeoutConstant = 500;
  timeouts.WriteTotalTimeoutMultiplier = 10;
  timeouts.WriteTotalTimeoutConstant = 3500;
  *error = SetCommTimeouts(h, &timeouts) ? 0 : GetLastError();
  // A failed SetCommTimeouts still returns true and keeps the handle, leaving the error in *error
  // for the caller.
  return true;
}

bool DevicePort::Close(uint32_t* error) {
  bool ok = true;
  // *error is written only when a handle was open; the alias is removed either way.
  if (handle_ != INVALID_HANDLE_VALUE) {
    ok = CloseHandle(handle_) != FALSE;
    *error = ok ? 0 : GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
  }
  RemoveAlias();
  return ok;
}

void DevicePort::RemoveAlias() {
  if (alias_.empty()) return;
  // The exact-match flag with the stored target removes only this name-to-target definition.
  DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE,
                   alias_.c_str(), target_.c_str());
  alias_.clear();
  target_.clear();
}

bool DevicePort::Read(void* buffer, uint32_t size, uint32_t* count, uint32_t* error) {
  DWORD n = 0;
  // The call is synchronous and bounded by the time-outs set at open; *count holds the bytes moved
  // even when it fails.
  const BOOL ok = ReadFile(handle_, buffer, size, &n, nullptr);
  *count = n;
  *error = ok ? 0 : GetLastError();
  return ok != FALSE;
}

bool DevicePort::Write(const void* data, uint32_t size, uint32_t* count, uint32_t* error) {
  DWORD n = 0;
  const BOOL ok = WriteFile(handle_, data, size, &n, nullptr);
  *count = n;
  *error = ok ? 0 : GetLastError();
  return ok != FALSE;
}

bool DevicePort::Control(uint32_t code, const void* in, uint32_t in_size, void* out,
                         uint32_t out_size, uint32_t* count, uint32_t* error) {
  DWORD n = 0;
  const BOOL ok = DeviceIoControl(handle_, code, const_cast<void*>(in), in_size, out, out_size,
                                  &n, nullptr);
  *count = n;
  *error = ok ? 0 : GetLastError();
  return ok != FALSE;
}

}  // namespace zp::porthelper
