// The stand-in spooler library: the spooler functions that the system calls, with the
// Windows spooler's signatures and its NT behaviour, over the state that every process of
// the machine shares (standin_state_access.h). The .def file exports them under the
// spooler's names.
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/spooler/win32/standin_broadcasts.h"
#include "platform/spooler/win32/standin_records.h"
#include "platform/spooler/win32/standin_state_access.h"
#include "base/win32/os_info.h"

namespace zp {
namespace {

// Returned when no printer in the state carries the handle's printer id.
const DWORD kErrorPrinterDeleted = 1905;

// A printer handle of this process: the printer's id (stable across renames) and the rights
// OpenPrinter granted.
struct StandInHandle {
  uint32_t printer_id;
  DWORD access;
};

std::mutex g_handles_lock;
// A HANDLE is the address of a StandInHandle of this process, and it is valid only while that
// address is in the set. A closed or unknown value fails the lookup without being dereferenced.
std::set<StandInHandle*> g_handles;

// Copies the handle under the lock, so the caller keeps its id and rights even if ClosePrinter
// deletes the object right after.
bool LookUpHandle(HANDLE handle, StandInHandle* copy) {
  std::lock_guard<std::mutex> guard(g_handles_lock);
  auto it = g_handles.find(static_cast<StandInHandle*>(handle));
  if (it == g_handles.end()) return false;
  *copy = **it;
  return true;
}

// Every exported call sets the last error, ERROR_SUCCESS included.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Gives an empty string when GetUserNameA fails, for example on a name too long for the buffer.
std::string CallerUser() {
  char user[257];
  DWORD size = sizeof(user);
  if (!GetUserNameA(user, &size)) return std::string();
  return user;
}

// "\\name" or "name" equals this computer's name.
bool IsOwnComputer(const char* name) {
  // Strips one leading pair of backslashes; an empty remainder, as in "\\", never matches.
  if (name[0] == '\\' && name[1] == '\\') name += 2;
  return *name && lstrcmpiA(name, OwnComputerName()) == 0;
}

// The printer a name opens: its own name, or "\\this-computer\printer-or-share".
int ResolvePrinter(const SpoolerState& state, const char* name) {
  int index = FindStandInPrinter(state, name);
  // An exact printer name wins, and a name that does not start with two backslashes gets no second
  // try.
  if (index >= 0 || name[0] != '\\' || name[1] != '\\') return index;
  const char* slash = std::strchr(name + 2, '\\');
  // A missing slash or an empty printer part, as in "\\PC1\", names nothing.
  if (!slash || !slash[1]) return -1;
  std::string host(name + 2, slash - (name + 2));
  if (!IsOwnComputer(host.c_str())) return -1;
  index = FindStandInPrinter(state, slash + 1);
  // For "\\PC1\Laser" on computer PC1, a printer named Laser is taken only if it is local. A
  // connection of that name gives -1 without falling back to share names.
  if (index >= 0) return state.printers[index].server[0] ? -1 : index;
  // Otherwise the first local printer whose share name matches, compared case-insensitively.
  for (size_t i = 0; i < kMaxStandInPrinters; ++i) {
    const StandInPrinter& p = state.printers[i];
    if (p.id && !p.server[0] && p.share[0] && lstrcmpiA(p.share, slash + 1) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The spooler's generic mapping for printers.
DWORD MapPrinterAccess(DWORD desired) {
  // Clears the generic bits, adds the printer rights they stand for, then keeps only printer
  // rights. GENERIC_READ alone becomes READ_CONTROL | PRINTER_ACCESS_USE, and 0 (no defaults)
  // becomes PRINTER_ACCESS_USE.
  DWORD mapped = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (desired & GENERIC_ALL) mapped |= PRINTER_ALL_ACCESS;
  if (desired & GENERIC_READ) mapped |= READ_CONTROL | PRINTER_ACCESS_USE;
  if (desired & (GENERIC_WRITE | GENERIC_EXECUTE)) mapped |= PRINTER_ACCESS_USE;
  mapped &= PRINTER_ALL_ACCESS;
  return mapped ? mapped : PRINTER_ACCESS_USE;
}

// Opens the state, takes an injected failure of the call, and finds the handle's printer.
class Call {
 public:
  // Checks run in order and stop at the first error: the handle in this process, the state lock,
  // the injected failure for the function, then the printer by id. An unknown handle therefore
  // fails before the injected-failure check is reached.
  Call(const char* function, HANDLE handle) {
    if (handle && !LookUpHandle(handle, &handle_)) {
      error_ = ERROR_INVALID_HANDLE;
      return;
    }
    if ((error_ = lock_.error())) return;
    if ((error_ = TakeInjectedFailure(lock_.state(), function))) return;
    if (handle) {
      printer_ = FindStandInPrinterById(lock_.state(), handle_.printer_id);
      if (printer_ < 0) error_ = kErrorPrinterDeleted;
    }
  }
  DWORD error() const { return error_; }
  SpoolerState& state() { return lock_.state(); }
  // printer_ stays -1 unless a handle was given and its printer found, so use this only after
  // error() is 0 on a Call with a handle.
  StandInPrinter& printer() { return lock_.state().printers[printer_]; }
  size_t printer_index() const { return static_cast<size_t>(printer_); }
  DWORD access() const { return handle_.access; }

 private:
  // Held for the Call's whole lifetime. Calls that broadcast or take g_handles_lock put the Call
  // in an inner block so this lock is released first.
  SpoolerStateLock lock_;
  StandInHandle handle_{};
  int printer_ = -1;
  DWORD error_ = 0;
};

BOOL Finish(DWORD error) { return error ? Fail(error) : Succeed(); }

// A stored driver path wins. Otherwise the path is built under the system directory for this
// pointer width, with a fixed fallback when GetSystemDirectoryA fails or the result would not fit
// in MAX_PATH.
std::string DriverPath(const StandInPrinter& p) {
  if (p.driver_path[0]) return p.driver_path;
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  std::string path = n && n < MAX_PATH ? system : "C:\\WINDOWS\\SYSTEM32";
#if UINTPTR_MAX == 0xFFFFFFFFu
  return path + "\\spool\\DRIVERS\\W32X86\\2\\UNIDRV.DLL";
#else
  return path + "\\spool\\DRIVERS\\x64\\2\\UNIDRV.DLL";
#endif
}

}  // namespace
}  // namespace zp

using namespace zp;

extern "C" {

BOOL WINAPI StandInOpenPrinterA(LPSTR name, LPHANDLE handle, LPPRINTER_DEFAULTSA defaults) {
  if (!handle) return Fail(ERROR_INVALID_PARAMETER);
  *handle = nullptr;
  // The injected failure is taken before the name is checked, so it wins over a bad name.
  Call call("OpenPrinterA", nullptr);
  if (call.error()) return Fail(call.error());
  if (!name || !*name) return Fail(ERROR_INVALID_PRINTER_NAME);
  int index = ResolvePrinter(call.state(), name);
  if (index < 0) return Fail(ERROR_INVALID_PRINTER_NAME);
  const StandInPrinter& p = call.state().printers[index];
  DWORD access = MapPrinterAccess(defaults ? defaults->DesiredAccess : 0);
  // Any mapped right outside the printer's allowed set refuses the whole open; no part of the
  // request is granted.
  if (access & ~p.allowed_access) return Fail(ERROR_ACCESS_DENIED);
  // The caller's handle is this object's address, which stays registered in g_handles until
  // ClosePrinter.
  auto* h = new (std::nothrow) StandInHandle{p.id, access};
  if (!h) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  {
    std::lock_guard<std::mutex> guard(g_handles_lock);
    g_handles.insert(h);
  }
  *handle = h;
  return Succeed();
}

BOOL WINAPI StandInClosePrinter(HANDLE handle) {
  {
    // The Call is created without the handle, so an injected failure here leaves the handle open.
    // Its block ends before g_handles_lock is taken.
    Call call("ClosePrinter", nullptr);
    if (call.error()) return Fail(call.error());
  }
  std::lock_guard<std::mutex> guard(g_handles_lock);
  auto it = g_handles.find(static_cast<StandInHandle*>(handle));
  // A null, unknown or already closed handle fails with ERROR_INVALID_HANDLE.
  if (!handle || it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
  delete *it;
  g_handles.erase(it);
  return Succeed();
}

BOOL WINAPI StandInGetPrinterA(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size,
                               LPDWORD needed) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  Call call("GetPrinterA", handle);
  if (call.error()) return Fail(call.error());
  // The level is checked after the Call, so a bad handle or an injected failure is reported before
  // a bad level.
  DWORD record_size = PrinterInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
  const StandInPrinter& p = call.printer();
  // The count is taken under the lock, so both packing passes use the same number.
  DWORD jobs = StandInJobCount(call.state(), p.id);
  return Finish(PackRecords(
      1, record_size,
      [&](RecordTexts& texts, size_t, BYTE* record) {
        FillPrinterInfo(texts, record, level, p, jobs);
      },
      buffer, size, needed));
}

BOOL WINAPI StandInSetPrinterA(HANDLE handle, DWORD level, LPBYTE data, DWORD command) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  uint32_t jobs_removed = 0;
  DWORD error;
  bool broadcast;
  {
    Call call("SetPrinterA", handle);
    if (call.error()) return Fail(call.error());
    // Only level 0 with a control command is accepted.
    if (level != 0) return Fail(ERROR_INVALID_LEVEL);
    if (!(call.access() & PRINTER_ACCESS_ADMINISTER)) return Fail(ERROR_ACCESS_DENIED);
    // Commands outside pause..purge are rejected: 0 gives ERROR_INVALID_PARAMETER, any other value
    // ERROR_INVALID_PRINTER_COMMAND.
    if (command < PRINTER_CONTROL_PAUSE || command > PRINTER_CONTROL_PURGE)
      return Fail(command == 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_PRINTER_COMMAND);
    error = ControlStandInPrinter(call.state(), call.printer_index(), command, &jobs_removed);
    // The broadcast setting is read while the lock is held, and the broadcast runs only after the
    // block ends.
    broadcast = call.state().broadcasts != 0;
  }
  // Reports an empty queue, and only when the command removed at least one job.
  if (!error && jobs_removed && broadcast) BroadcastJobStatus(0);
  return Finish(error);
}

BOOL WINAPI StandInEnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer,
                                 DWORD size, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  *returned = 0;
  Call call("EnumPrintersA", nullptr);
  if (call.error()) return Fail(call.error());
  DWORD record_size = PrinterInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
  // The name is checked only with PRINTER_ENUM_NAME. A null or empty name passes, and so does this
  // computer's name with or without backslashes.
  if ((flags & PRINTER_ENUM_NAME) && name && *name && !IsOwnComputer(name))
    return Fail(ERROR_INVALID_NAME);
  // PRINTER_ENUM_NAME lists local printers just as PRINTER_ENUM_LOCAL does.
  bool locals = flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME);
  bool connections = flags & PRINTER_ENUM_CONNECTIONS;
  // Local printers first, then the connections, each in the order they were added.
  const SpoolerState& state = call.state();
  size_t chosen[kMaxStandInPrinters];
  size_t count = 0;
  // Each slot is either local or a connection, so it matches at most one pass, and chosen never
  // exceeds kMaxStandInPrinters entries.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < kMaxStandInPrinters; ++i) {
      const StandInPrinter& p = state.printers[i];
      bool connection = p.server[0] != '\0';
      if (p.id && connection == (pass == 1) && (connection ? connections : locals))
        chosen[count++] = i;
    }
  DWORD error = PackRecords(
      count, record_size,
      [&](RecordTexts& texts, size_t n, BYTE* record) {
        const StandInPrinter& p = state.printers[chosen[n]];
        FillPrinterInfo(texts, record, level, p, StandInJobCount(state, p.id));
      },
      buffer, size, needed);
  // On ERROR_INSUFFICIENT_BUFFER, needed is set but returned stays 0.
  if (!error) *returned = static_cast<DWORD>(count);
  return Finish(error);
}

BOOL WINAPI StandInEnumPortsA(LPSTR name, DWORD level, LPBYTE buffer, DWORD size,
                              LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  *returned = 0;
  Call call("EnumPortsA", nullptr);
  if (call.error()) return Fail(call.error());
  DWORD record_size = PortInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
  // Unlike EnumPrintersA, any non-empty name is checked, whatever the flags.
  if (name && *name && !IsOwnComputer(name)) return Fail(ERROR_INVALID_NAME);
  const SpoolerState& state = call.state();
  size_t chosen[kMaxStandInPorts];
  size_t count = 0;
  for (size_t i = 0; i < kMaxStandInPorts; ++i)
    if (state.ports[i].in_use) chosen[count++] = i;
  DWORD error = PackRecords(
      count, record_size,
      [&](RecordTexts& texts, size_t n, BYTE* record) {
        FillPortInfo(texts, record, level, state.ports[chosen[n]]);
      },
      buffer, size, needed);
  if (!error) *returned = static_cast<DWORD>(count);
  return Finish(error);
}

BOOL WINAPI StandInEnumJobsA(HANDLE handle, DWORD first, DWORD number, DWORD level,
                             LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  *returned = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  Call call("EnumJobsA", handle);
  if (call.error()) return Fail(call.error());
  DWORD record_size = JobInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
  const SpoolerState& state = call.state();
  const StandInPrinter& p = call.printer();
  uint16_t order[kMaxStandInJobs];
  // order receives the printer's job slots in queue order; total is how many there are.
  size_t total = StandInJobsInOrder(state, p.id, order);
  // first and number are clamped to the queue. With 5 jobs, first 3 and number 10 give begin 3 and
  // count 2, which are positions 4 and 5. A first past the end gives count 0 and succeeds.
  size_t begin = first < total ? first : total;
  size_t count = total - begin < number ? total - begin : number;
  DWORD error = PackRecords(
      count, record_size,
      [&](RecordTexts& texts, size_t n, BYTE* record) {
        FillJobInfo(texts, record, level, state.jobs[order[begin + n]], p,
                    static_cast<DWORD>(begin + n + 1));
      },
      buffer, size, needed);
  if (!error) *returned = static_cast<DWORD>(count);
  return Finish(error);
}

BOOL WINAPI StandInGetJobA(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size,
                           LPDWORD needed) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  Call call("GetJobA", handle);
  if (call.error()) return Fail(call.error());
  DWORD record_size = JobInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
  const StandInPrinter& p = call.printer();
  int index = FindStandInJob(call.state(), p.id, job_id);
  // An id not in this printer's queue gives ERROR_INVALID_PARAMETER.
  if (index < 0) return Fail(ERROR_INVALID_PARAMETER);
  const StandInJob& j = call.state().jobs[index];
  DWORD position = StandInJobPosition(call.state(), static_cast<size_t>(index));
  return Finish(PackRecords(
      1, record_size,
      [&](RecordTexts& texts, size_t, BYTE* record) {
        FillJobInfo(texts, record, level, j, p, position);
      },
      buffer, size, needed));
}

BOOL WINAPI StandInSetJobA(HANDLE handle, DWORD job_id, DWORD level, LPBYTE data,
                           DWORD command) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  DWORD error = 0, jobs_left = 0;
  bool removed = false, broadcast;
  {
    Call call("SetJobA", handle);
    if (call.error()) return Fail(call.error());
    // Level 0 is a command alone and needs no data; levels 1 and 2 read Position and Priority from
    // the caller's structure.
    if (level > 2) return Fail(ERROR_INVALID_LEVEL);
    if (level != 0 && !data) return Fail(ERROR_INVALID_PARAMETER);
    SpoolerState& state = call.state();
    uint32_t printer_id = call.printer().id;
    int index = FindStandInJob(state, printer_id, job_id);
    if (index < 0) return Fail(ERROR_INVALID_PARAMETER);
    if (level != 0) {
      // Levels 1 and 2: a new position (0 leaves it) or priority; administrators only.
      DWORD position = level == 1 ? reinterpret_cast<JOB_INFO_1A*>(data)->Position
                                  : reinterpret_cast<JOB_INFO_2A*>(data)->Position;
      DWORD priority = level == 1 ? reinterpret_cast<JOB_INFO_1A*>(data)->Priority
                                  : reinterpret_cast<JOB_INFO_2A*>(data)->Priority;
      // A move is tried only when a position is given and differs from the current one. A failed
      // move skips both the priority change and the command.
      if (position != JOB_POSITION_UNSPECIFIED &&
          position != StandInJobPosition(state, static_cast<size_t>(index)))
        error = MoveStandInJob(state, call.printer_index(), job_id, position, call.access());
      // A priority outside MIN_PRIORITY..MAX_PRIORITY, or equal to the current one, is ignored
      // rather than rejected.
      if (!error && priority >= MIN_PRIORITY && priority <= MAX_PRIORITY &&
          priority != state.jobs[index].priority) {
        if (call.access() & PRINTER_ACCESS_ADMINISTER) state.jobs[index].priority = priority;
        else error = ERROR_ACCESS_DENIED;
      }
    }
    // The command runs after any move or priority change and is passed the handle's rights and the
    // caller's user name.
    if (!error && command != 0)
      error = ControlStandInJob(state, call.printer_index(), job_id, command, call.access(),
                                CallerUser().c_str(), &removed);
    // Counted under the lock, so the broadcast carries the count after this call's changes.
    jobs_left = StandInJobCount(state, printer_id);
    broadcast = state.broadcasts != 0;
  }
  // Sent after the lock is released, and only when a job was removed.
  if (!error && removed && broadcast) BroadcastJobStatus(jobs_left);
  return Finish(error);
}

BOOL WINAPI StandInGetPrinterDriverA(HANDLE handle, LPSTR environment, DWORD level,
                                     LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  Call call("GetPrinterDriverA", handle);
  if (call.error()) return Fail(call.error());
  DWORD record_size = DriverInfoSize(level);
  if (!record_size) return Fail(ERROR_INVALID_LEVEL);
#if UINTPTR_MAX == 0xFFFFFFFFu
  const char* own_environment = "Windows NT x86";
#else
  const char* own_environment = "Windows x64";
#endif
  const StandInPrinter& p = call.printer();
  // The path is built once, outside the filler, so both passes put the same text.
  std::string path = DriverPath(p);
  // A given environment is returned as it is; otherwise this build's own environment is used.
  const char* env = environment && *environment ? environment : own_environment;
  return Finish(PackRecords(
      1, record_size,
      [&](RecordTexts& texts, size_t, BYTE* record) {
        FillDriverInfo(texts, record, level, p, path.c_str(), env);
      },
      buffer, size, needed));
}

BOOL WINAPI StandInPrinterProperties(HWND owner, HANDLE handle) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  Call call("PrinterProperties", handle);
  if (call.error()) return Fail(call.error());
  // No driver user interface here: the call is counted for the tests and succeeds.
  ++call.printer().properties_shown;
  return Succeed();
}

}  // extern "C"
