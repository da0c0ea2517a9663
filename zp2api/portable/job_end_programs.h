// The programs the job tracking starts for the user: the job-end popup QNstsmsg, with the
// whole notice on its command line, when a job of this user has printed or failed on the
// printer while the printer's status monitor is open; and the status monitor itself,
// minimised, when a job of this user is queued on a printer whose monitor is not open.
// Both follow the user's preferences ("PrintedMsg", "PrintingRun"). Programs are started
// by full path (the library's folder for a bare file name); a start that fails is
// reported to the caller, never waited on beyond the start's own bounded wait.
#pragma once

#include <cstdint>
#include <string>

#include "zp2api/portable/printer_plugin_queries.h"
#include "zp2api/portable/shared_records.h"

namespace zp {

// What the programs need of the user's session.
class UserSession {
 public:
  virtual ~UserSession() = default;
  // A REG_SZ preference of the user's status monitor settings: on when it can be read and
  // is not "off" (any case).
  virtual bool PreferenceOn(const char* value) = 0;
  // Whether a top-level window titled "Zerapath (<printer>)" exists.
  virtual bool StatusMonitorOpen(const std::string& printer) = 0;
  // Starts a process from command_line (normal or minimised window): 1, or -(error).
  virtual int StartProgram(const std::string& command_line, bool minimised) = 0;
  virtual RecordTime LocalNow() = 0;
  // The full path of file in the library's folder; empty when there is none.
  virtual std::string ProgramPath(const std::string& file) = 0;
};

inline constexpr uint32_t kJobPrintedString = 16;  // "印刷を終了しました。"
inline constexpr uint32_t kJobFailedString = 17;   // "印刷に失敗しました。"
inline constexpr size_t kJobEndCommandLineMax = 4096;
inline constexpr char kPopupProgram[] = "QNstsmsg.EXE";

// The parts of a job-end notice.
struct JobEndNotice {
  int kind = 0;
  uint32_t message_id = kJobPrintedString;
  std::string printer, server, port, document, owner;
};

class JobEndPrograms {
 public:
  JobEndPrograms(UserSession* session, LibraryStrings* strings, std::string computer_name,
                 std::string user_name, int system_kind)
      : session_(session),
        strings_(strings),
        computer_name_(std::move(computer_name)),
        user_name_(std::move(user_name)),
        system_kind_(system_kind) {}

  // Whether owner is this computer's name or this user's name (any case).
  bool IsOwnJob(const std::string& owner) const;
  // Starts the popup when the job is this user's, "PrintedMsg" is on, the printer's status
  // monitor is open and the notice's strings load: the start's result, 0 when skipped.
  int ShowJobEnd(const JobEndNotice& notice);
  // The popup's command line after the program's path (kind, message, time, the five
  // lines), or empty when a string does not load.
  std::string JobEndArguments(const JobEndNotice& notice);
  // Starts "<monitor command> <printer>" minimised when "PrintingRun" is on, the printer
  // name is not empty, the system is not Windows NT and the monitor is not open: 0, or
  // -(error) of a failed start.
  int StartStatusMonitor(const std::string& printer, const std::string& monitor_command);

 private:
  std::string QuotedProgram(const std::string& command) const;

  UserSession* session_;
  LibraryStrings* strings_;
  const std::string computer_name_;
  const std::string user_name_;
  const int system_kind_;
};

}  // namespace zp
