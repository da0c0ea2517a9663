// The ZX_ functions that control the spooler straight from the client process (pause,
// resume and purge a printer, control a spooler job, set the default printer) and then
// tell the manager engine by a posted message; cancelling a printer-side job goes to the
// manager engine alone. Every spooler call goes through the spooler seam.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/portable/text_routines.h"
#include "base/win32/os_info.h"
#include "contracts/portable/client_records.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "zp2api/win32/manager_requests.h"
#include "zp2api/win32/zx_exports.h"

using namespace zp;

namespace {

// The access requested for the handle that pauses, resumes or purges a printer.
constexpr DWORD kPrinterFullAccess = 0xF000C;
// Upper bound on how long one hung window can hold the default-printer broadcast.
constexpr DWORD kBroadcastWaitMs = 5000;

// A failure that set no error still yields kZxNoRecord, never 0, because callers read 0 as
// success.
int NegatedLastError() {
  DWORD error = GetLastError();
  return error == 0 ? kZxNoRecord : -static_cast<int>(error);
}

// A spooler printer handle closed on scope exit.
class OpenedPrinter {
 public:
  OpenedPrinter(const char* printer, DWORD access) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    // With access 0 no defaults are passed. On failure the handle is forced to null, so get()
    // reports the failure and the destructor skips ClosePrinter.
    if (!Spooler().OpenPrinterA(const_cast<char*>(printer), &handle_, access ? &defaults : nullptr))
      handle_ = nullptr;
  }
  ~OpenedPrinter() {
    if (handle_ != nullptr) Spooler().ClosePrinter(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The spooler's level-2 information of a job (or printer), read by the two-call protocol.
bool ReadJob(HANDLE printer, DWORD job_id, std::vector<BYTE>* out) {
  DWORD needed = 0;
  // The first call only sizes the buffer. A needed of 0 means nothing can be read, and the error
  // of that call is left for NegatedLastError.
  Spooler().GetJobA(printer, job_id, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  out->assign(needed, 0);
  return Spooler().GetJobA(printer, job_id, 2, out->data(), needed, &needed) != FALSE;
}

bool ReadPrinter(HANDLE printer, DWORD level, std::vector<BYTE>* out) {
  DWORD needed = 0;
  Spooler().GetPrinterA(printer, level, nullptr, 0, &needed);
  if (needed == 0) return false;
  out->assign(needed, 0);
  return Spooler().GetPrinterA(printer, level, out->data(), needed, &needed) != FALSE;
}

// Steps run in order: manager check, command check, open, read the job, change it, post. A failure
// stops the later steps, so a notice goes out only after the spooler accepted the change.
int ControlSpoolerJob(const char* printer, DWORD job_id, DWORD command, DWORD position) {
  HWND manager = FindManagerWindow(false);
  if (manager == nullptr) return kZxManagerNotRunning;
  UINT message;
  DWORD access = PRINTER_ACCESS_USE;
  switch (command) {
    case JOB_CONTROL_CANCEL: message = ZXM_JOB_CANCELLED; break;
    case JOB_CONTROL_RESUME: message = ZXM_JOB_RESUMED; break;
    case JOB_CONTROL_PAUSE: message = ZXM_JOB_PAUSED; break;
    // Command 0 moves the job to position, which needs administer access; position 0 is refused.
    case 0:
      if (position == 0) return kZxBadArgument;
      message = ZXM_JOB_POSITIONED;
      access = PRINTER_ACCESS_ADMINISTER;
      break;
    default: return kZxBadArgument;
  }
  OpenedPrinter handle(printer, access);
  if (handle.get() == nullptr) return NegatedLastError();
  std::vector<BYTE> job;
  if (!ReadJob(handle.get(), job_id, &job)) return NegatedLastError();
  auto* info = reinterpret_cast<JOB_INFO_2A*>(job.data());
  // A job already being deleted is left alone and reported as 0, with no notice posted.
  if (info->Status & JOB_STATUS_DELETING) return 0;
  BOOL done;
  // Repositioning writes back the level-2 record just read with only Position changed. The other
  // commands use SetJob's command form with no record.
  if (command == 0) {
    info->Position = position;
    done = Spooler().SetJobA(handle.get(), job_id, 2, job.data(), 0);
  } else {
    done = Spooler().SetJobA(handle.get(), job_id, 0, nullptr, command);
  }
  if (!done) return NegatedLastError();
  // The job id travels in LPARAM, and the printer name goes into WPARAM as an atom.
  return PostPrinterMessage(manager, message, printer, static_cast<LPARAM>(job_id));
}

// The job comes from ZX_GetJob at level 4. Only a job whose owner equals this computer's name or
// the current user, ignoring case, passes. After that, only cancel is accepted, and it is sent to
// the manager window alone.
int ControlPrinterSideJob(const char* printer, DWORD job_id, DWORD command) {
  HWND manager = FindManagerWindow(false);
  if (manager == nullptr) return kZxManagerNotRunning;
  ZX_DEVJOB_INFO_4 job;
  DWORD needed = 0;
  int result = ZX_GetJob(printer, job_id, 4, reinterpret_cast<BYTE*>(&job), sizeof job, &needed);
  if (result != 0) return result;
  char user[257] = {};
  DWORD user_size = sizeof user;
  // A failed lookup leaves an empty user name, so only the computer name can then match.
  if (!GetUserNameA(user, &user_size)) user[0] = '\0';
  // Terminates the owner inside its own buffer, so the comparisons cannot read past the field.
  job.owner[sizeof job.owner - 1] = '\0';
  if (!EqualNamesIgnoreCase(job.owner, OwnComputerName()) && !EqualNamesIgnoreCase(job.owner, user))
    return kZxOtherUsersJob;
  // Ownership is checked before the command, so another user's job gives kZxOtherUsersJob even for
  // a command that would be refused.
  if (command != JOB_CONTROL_CANCEL) return kZxBadArgument;
  return PostPrinterMessage(manager, ZXM_DEVJOB_CANCEL, printer, static_cast<LPARAM>(job_id));
}

// The driver text of the default-printer entry on the Windows 95 platform: the file name
// of the driver's path, cut at its first dot.
bool Windows95DriverText(HANDLE printer, std::string* text) {
  DWORD needed = 0;
  Spooler().GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed, 0);
  if (!Spooler().GetPrinterDriverA(printer, nullptr, 3, buffer.data(), needed, &needed)) return false;
  const char* path = reinterpret_cast<DRIVER_INFO_3A*>(buffer.data())->pDriverPath;
  if (path == nullptr) path = "";
  // Example: a driver path ending in \DRV.DLL gives DRV; a path with no backslash is used whole.
  const char* name = std::strrchr(path, '\\');
  name = name != nullptr ? name + 1 : path;
  *text = std::string(name, LengthUntilChar(name, '.'));
  return true;
}

}  // namespace

extern "C" {

// The manager check comes before the argument check, so an empty name with no manager gives
// kZxManagerNotRunning. The spooler change is made before the post, so a failed post still leaves
// the printer changed.
int WINAPI ZX_SetPrinter(const char* printer, DWORD command) {
  HWND manager = FindManagerWindow(false);
  if (manager == nullptr) return kZxManagerNotRunning;
  if (printer == nullptr || printer[0] == '\0') return kZxBadArgument;
  OpenedPrinter handle(printer, kPrinterFullAccess);
  if (handle.get() == nullptr) return NegatedLastError();
  if (!Spooler().SetPrinterA(handle.get(), 0, nullptr, command)) return NegatedLastError();
  // Any command other than pause or resume is announced as purged.
  UINT message = command == PRINTER_CONTROL_PAUSE    ? ZXM_PRINTER_PAUSED
                 : command == PRINTER_CONTROL_RESUME ? ZXM_PRINTER_RESUMED
                                                     : ZXM_PRINTER_PURGED;
  return PostPrinterMessage(manager, message, printer, 0);
}

int WINAPI ZX_SetJob(const char* printer, DWORD job_id, DWORD kind, DWORD command, DWORD position) {
  if (printer == nullptr || printer[0] == '\0') return kZxBadArgument;
  // Kinds 0 to 2 are spooler jobs and 4 and 5 are printer-side jobs; 3 and anything above 5 are
  // refused.
  if (kind <= 2) return ControlSpoolerJob(printer, job_id, command, position);
  if (kind == 4 || kind == 5) return ControlPrinterSideJob(printer, job_id, command);
  return kZxBadArgument;
}

int WINAPI ZX_SetDefaultPrinter(const char* printer) {
  if (printer == nullptr || printer[0] == '\0') return kZxBadArgument;
  OpenedPrinter handle(printer, 0);
  if (handle.get() == nullptr) return NegatedLastError();
  std::vector<BYTE> info;
  if (!ReadPrinter(handle.get(), 2, &info)) return NegatedLastError();
  // port points into info, which stays alive until entry is built below.
  const char* port = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pPortName;
  std::string driver = "winspool";
  const char* section = nullptr;
  // On OS type 1 the entry names the driver file instead of winspool, and the broadcast names the
  // windows section. Otherwise section stays null.
  if (GetOSType() == 1) {
    if (!Windows95DriverText(handle.get(), &driver)) return NegatedLastError();
    section = "windows";
  }
  // Example: printer P with port LPT1: gives P,winspool,LPT1:; a missing port leaves the entry
  // ending in a comma.
  std::string entry = std::string(printer) + "," + driver + "," + (port != nullptr ? port : "");
  if (!WriteProfileStringA("windows", "device", entry.c_str())) return NegatedLastError();
  // One hung window must not hold the caller: the change is broadcast with a bounded wait.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(section),
                      SMTO_ABORTIFHUNG, kBroadcastWaitMs, &ignored);
  return 0;
}

}  // extern "C"
