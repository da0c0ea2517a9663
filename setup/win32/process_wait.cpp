/*
 * Polls Toolhelp process snapshots until no entry's executable name matches the wanted name, or
 * until the limit passes. The name is compared after its last path separator.
 */
#include "setup/win32/process_wait.h"

#include <tlhelp32.h>

#include "base/portable/text_routines.h"

namespace zp::setup {
namespace {

using CreateSnapshot = HANDLE(WINAPI*)(DWORD, DWORD);
using WalkProcesses = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

const char* LastPart(const char* path) {
  const char* last = path;
  // Steps by CP932 characters, so the second byte of a double-byte character, which can equal a
  // backslash, is never taken as a separator. A lead byte just before the terminator counts as one
  // byte. Example: C:\BIN\AGENT.EXE yields AGENT.EXE.
  for (const char* p = path; *p;) {
    const size_t n = Cp932CharLength(p, 2);
    if (n == 1 && (*p == '\\' || *p == '/' || *p == ':')) last = p + 1;
    p += (n == 2 && p[1] != '\0') ? 2 : 1;
  }
  return last;
}

}  // namespace

bool WaitUntilProcessGone(const char* file_name, DWORD limit_ms) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto snapshot = reinterpret_cast<CreateSnapshot>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
  auto first = reinterpret_cast<WalkProcesses>(GetProcAddress(kernel, "Process32First"));
  auto next = reinterpret_cast<WalkProcesses>(GetProcAddress(kernel, "Process32Next"));
  if (!snapshot || !first || !next) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE processes = snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = first(processes, &entry); more && !found; more = next(processes, &entry))
      found = EqualNamesIgnoreCase(LastPart(entry.szExeFile), file_name);
    CloseHandle(processes);
    if (!found) return true;
    // Unsigned tick subtraction keeps the elapsed time right when the counter wraps. With limit_ms
    // 0, only one snapshot is checked.
    if (GetTickCount() - start >= limit_ms) return false;
    Sleep(kProcessWaitPauseMs);
  }
}

}  // namespace zp::setup
