/*
 * Gives the job tracking its Win32 services. It reads a printer's spooler jobs through the spooler
 * seam, in two passes: the printer record gives the job count, then the jobs are enumerated. It
 * sends the agent's job calls through QNapi's entry-point table, and the asynchronous replies come
 * back to the job tracking of the monitor passed as context. It also covers global atoms and the
 * desktop user's session: registry preferences, the status monitor's window, starting programs,
 * local time and program paths. Failures come back as negative Win32 error codes, or as -6 when
 * the table lacks the needed entry point.
 */
#include "zp2api/win32/job_tracking_win32.h"

#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/portable/text_routines.h"
#include "base/win32/library_folder.h"
#include "base/win32/registry_values.h"
#include "contracts/win32/qnapi_entry_points.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "zp2api/portable/printer_monitor.h"

namespace zp {
namespace {

constexpr char kPreferenceKey[] = "Software\\Kelvo\\Zerapath\\QNstmon";
constexpr DWORD kPreferenceSize = 260;
constexpr DWORD kStartIdleWaitMs = 15000;
// ListJobs asks for up to 500 jobs at level 0 (ids only); ReadJob asks for one job at level 4 (its
// full record).
constexpr uint32_t kEnumJobsCount = 500;
constexpr uint32_t kJobLevelIds = 0;
constexpr uint32_t kJobLevelRecord = 4;
constexpr size_t kAtomNameSize = 293;

// Null spooler strings become empty, since building a std::string from a null pointer is
// undefined.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

QNHandle AsHandle(AgentHandle handle) { return reinterpret_cast<QNHandle>(handle); }

RecordTime FromSystemTime(const SYSTEMTIME& t) {
  return RecordTime{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay,
                    t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// The monitor named by a reply's context, while the reply's handle is still its own.
PrinterMonitor* ReplyMonitor(void* context, QNHandle handle) {
  // A reply is dropped when the context is null, when its handle is no longer the monitor's agent
  // handle, or when the monitor has no job tracking.
  auto* monitor = static_cast<PrinterMonitor*>(context);
  if (monitor == nullptr || handle == nullptr ||
      reinterpret_cast<AgentHandle>(handle) != monitor->agent_handle() ||
      monitor->job_tracking() == nullptr)
    return nullptr;
  return monitor;
}

void WINAPI OnJobList(void* context, QNHandle handle, int32_t status, const char* text,
                      uint32_t count, uint32_t level, const void* records) {
  if (PrinterMonitor* monitor = ReplyMonitor(context, handle))
    monitor->job_tracking()->OnDeviceJobList(*monitor, status, text, count, level,
                                             static_cast<const uint8_t*>(records));
}

void WINAPI OnJobRecord(void* context, QNHandle handle, int32_t status, const char* text,
                        uintptr_t, uintptr_t level, uintptr_t record) {
  if (PrinterMonitor* monitor = ReplyMonitor(context, handle))
    monitor->job_tracking()->OnDeviceJobRecord(*monitor, status, text,
                                               static_cast<uint32_t>(level),
                                               reinterpret_cast<const uint8_t*>(record));
}

// ControlJob's reply path uses this callback with a null context, so set-job replies are
// discarded.
void WINAPI IgnoreSetJobReply(void*, QNHandle, int32_t, const char*, uintptr_t, uintptr_t,
                              uintptr_t, uintptr_t) {}

}  // namespace

RecordTime LocalFromUtc(const RecordTime& utc) {
  SYSTEMTIME in{utc.year, utc.month, utc.day_of_week, utc.day,
                utc.hour, utc.minute, utc.second, utc.milliseconds};
  SYSTEMTIME out{};
  // When conversion fails, the current local time is used instead; milliseconds are then zeroed
  // either way.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &in, &out)) GetLocalTime(&out);
  out.wMilliseconds = 0;
  return FromSystemTime(out);
}

std::string ProcessUserName() {
  // 257 bytes holds the longest Win32 user name (UNLEN, 256) plus its terminator.
  char user[257] = {};
  DWORD size = sizeof user;
  return GetUserNameA(user, &size) ? std::string(user) : std::string();
}

int SpoolerJobReader::ReadJobs(const std::string& printer, std::vector<SpoolerJobValues>* jobs) {
  HANDLE handle = nullptr;
  // The result is the negated Win32 error, with ERROR_INVALID_PRINTER_NAME used when GetLastError
  // reports 0.
  if (!Spooler().OpenPrinterA(const_cast<char*>(printer.c_str()), &handle, nullptr))
    return -static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_INVALID_PRINTER_NAME);
  std::vector<BYTE> info;
  DWORD count = 0;
  // The printer read yields one record and no count, so the lambda sets returned to 1 itself.
  int result = ReadSpoolerRecords(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        *returned = 1;
        return Spooler().GetPrinterA(handle, 2, data, size, needed) != FALSE;
      },
      &info, &count);
  DWORD queued = result == 0 && !info.empty()
                     ? reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->cJobs
                     : 0;
  // The queue length is capped, so a printer reporting more jobs is read only up to
  // kMaxSpoolerJobs.
  if (queued > kMaxSpoolerJobs) queued = kMaxSpoolerJobs;
  std::vector<BYTE> buffer;
  if (result == 0 && queued != 0) {
    result = ReadSpoolerRecords(
        [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
          return Spooler().EnumJobsA(handle, 0, queued, 2, data, size, needed, returned) != FALSE;
        },
        &buffer, &count);
  }
  // The printer is closed before any result is checked, so every path after a successful open
  // closes it.
  Spooler().ClosePrinter(handle);
  if (result < 0) return result;
  // When the enumeration was skipped, count still holds the printer read's 1 and queued is 0, so
  // the loop runs zero times.
  if (count > queued) count = queued;
  // The JOB_INFO_2A string pointers point into buffer, so each string is copied out while buffer
  // is alive.
  const auto* job = reinterpret_cast<const JOB_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    SpoolerJobValues v;
    v.id = job[i].JobId;
    v.printer = Text(job[i].pPrinterName);
    v.machine = Text(job[i].pMachineName);
    v.user = Text(job[i].pUserName);
    v.document = Text(job[i].pDocument);
    v.notify = Text(job[i].pNotifyName);
    v.data_type = Text(job[i].pDatatype);
    v.driver = Text(job[i].pDriverName);
    v.status = job[i].Status;
    v.priority = job[i].Priority;
    v.position = job[i].Position;
    v.total_pages = job[i].TotalPages;
    v.pages_printed = job[i].PagesPrinted;
    v.start_time = job[i].StartTime;
    v.until_time = job[i].UntilTime;
    v.size = job[i].Size;
    v.elapsed_time = job[i].Time;
    // The spooler's Submitted time is UTC; it is stored as local time.
    v.submitted = LocalFromUtc(FromSystemTime(job[i].Submitted));
    jobs->push_back(std::move(v));
  }
  return 0;
}

int QnapiJobAgent::ListJobs(AgentHandle handle, const std::string& port, PrinterMonitor* monitor) {
  if (table_.enum_jobs_async == nullptr) return -6;
  return table_.enum_jobs_async(AsHandle(handle), port.c_str(), 0, kEnumJobsCount, kJobLevelIds,
                                &OnJobList, monitor);
}

int QnapiJobAgent::ReadJob(AgentHandle handle, const std::string& port, uint32_t job,
                          PrinterMonitor* monitor) {
  if (table_.get_job_async == nullptr) return -6;
  return table_.get_job_async(AsHandle(handle), port.c_str(), job, kJobLevelRecord, &OnJobRecord,
                              monitor);
}

int QnapiJobAgent::ControlJob(AgentHandle handle, const std::string& port, uint32_t job,
                          uint32_t command, bool with_reply) {
  // with_reply chooses the asynchronous call, whose reply is ignored; otherwise the synchronous
  // set_job is used.
  if (with_reply) {
    if (table_.set_job_async == nullptr) return -6;
    return table_.set_job_async(AsHandle(handle), port.c_str(), job, 0, nullptr, command,
                                &IgnoreSetJobReply, nullptr);
  }
  if (table_.set_job == nullptr) return -6;
  return table_.set_job(AsHandle(handle), port.c_str(), job, 0, nullptr, command);
}

uintptr_t GlobalJobAtoms::Add(const std::string& name) { return GlobalAddAtomA(name.c_str()); }

std::string GlobalJobAtoms::Take(uintptr_t atom) {
  // Values that are 0 or above 0xFFFF cannot be atoms, so an empty name is returned and nothing is
  // deleted.
  if (atom == 0 || atom > 0xFFFF) return {};
  char name[kAtomNameSize] = {};
  const UINT length = GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name);
  // The atom is deleted after its name is read, so each atom can be taken only once; a failed read
  // gives length 0 and an empty name.
  GlobalDeleteAtom(static_cast<ATOM>(atom));
  return std::string(name, length);
}

bool DesktopUserSession::PreferenceOn(const char* value) {
  char text[kPreferenceSize] = {};
  // The size is one byte short of the buffer, so a value stored without a terminator still ends in
  // zero.
  DWORD type = 0, size = sizeof text - 1;
  if (ReadRegistryValue(HKEY_CURRENT_USER, kPreferenceKey, value, &type, text, &size) != 0 ||
      type != REG_SZ)
    return false;
  // A missing or non-string value counts as off; any REG_SZ text other than "off" (in any case)
  // counts as on.
  return !EqualNamesIgnoreCase(text, "off");
}

bool DesktopUserSession::StatusMonitorOpen(const std::string& printer) {
  const std::string title = "Zerapath (" + printer + ")";
  return FindWindowA(nullptr, title.c_str()) != nullptr;
}

int DesktopUserSession::StartProgram(const std::string& command_line, bool minimised) {
  // CreateProcessA may write into the command line, so it gets a writable, null-terminated copy.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  start.wShowWindow = static_cast<WORD>(minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                      &process))
    return -static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_FILE_NOT_FOUND);
  // Waits at most 15 s for the new program to become idle and ignores the outcome; a successful
  // start returns 1.
  WaitForInputIdle(process.hProcess, kStartIdleWaitMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}

RecordTime DesktopUserSession::LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return FromSystemTime(now);
}

std::string DesktopUserSession::ProgramPath(const std::string& file) {
  const std::string folder = LibraryFolder(own_module_);
  // An empty folder gives an empty path rather than a bare file name.
  return folder.empty() ? std::string() : folder + file;
}

}  // namespace zp
