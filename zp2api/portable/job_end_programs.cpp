/*
 * Builds the job-end popup's command line from the library's strings and the notice, and starts
 * that popup or the minimised status monitor through the user session. ShowJobEnd and
 * StartStatusMonitor first check cheap conditions (owner, preference, printer name, system kind,
 * open monitor). Only then do they load strings, resolve the program's path and start the process,
 * and any failed step ends the call without a start.
 */
#include "zp2api/portable/job_end_programs.h"

#include <cstdio>
#include <optional>

#include "base/portable/text_routines.h"
#include "zp2api/portable/polling_interval.h"

namespace zp {
namespace {

// These five lines are loaded in this order and filled with the notice's document, owner, printer,
// server and port.
constexpr uint32_t kDocumentLine = 22;  // "ﾄﾞｷｭﾒﾝﾄ：\t%s\r\n"
constexpr uint32_t kOwnerLine = 23;
constexpr uint32_t kPrinterLine = 24;
constexpr uint32_t kServerLine = 25;
constexpr uint32_t kPortLine = 26;  // "ﾎﾟｰﾄ：\t%s"

// The line with its first "%s" replaced by value (a line without one stays as it is).
std::string FillLine(const std::string& line, const std::string& value) {
  // Only the first "%s" is filled; a second one stays literal.
  size_t at = line.find("%s");
  if (at == std::string::npos) return line;
  return line.substr(0, at) + value + line.substr(at + 2);
}

bool HasPathSeparator(const std::string& text) {
  // A colon counts as a path sign, so "C:x.exe" is used as given, while a bare name is looked up
  // in the library's folder.
  return text.find('\\') != std::string::npos || text.find('/') != std::string::npos ||
         text.find(':') != std::string::npos;
}

}  // namespace

bool JobEndPrograms::IsOwnJob(const std::string& owner) const {
  // An empty owner is never this user's job, even when the computer or user name is empty too.
  if (owner.empty()) return false;
  return EqualNamesIgnoreCase(owner.c_str(), computer_name_.c_str()) ||
         EqualNamesIgnoreCase(owner.c_str(), user_name_.c_str());
}

std::string JobEndPrograms::QuotedProgram(const std::string& command) const {
  std::string path = HasPathSeparator(command) ? command : session_->ProgramPath(command);
  if (path.empty()) return {};
  // A path that already starts with a quote is assumed quoted and is not wrapped again.
  if (path.front() == '"') return path;
  return "\"" + path + "\"";
}

std::string JobEndPrograms::JobEndArguments(const JobEndNotice& notice) {
  std::optional<std::string> message = strings_->Load(notice.message_id);
  std::optional<std::string> lines[5];
  const uint32_t ids[5] = {kDocumentLine, kOwnerLine, kPrinterLine, kServerLine, kPortLine};
  for (int i = 0; i < 5; ++i) {
    lines[i] = strings_->Load(ids[i]);
    // All five lines must load before the message is checked; any failure gives empty arguments,
    // which ShowJobEnd treats as a skip.
    if (!lines[i]) return {};
  }
  if (!message) return {};
  RecordTime now = session_->LocalNow();
  char head[96];
  // The kind leads as a decimal number and a space; kind 1 gives "1 ".
  std::snprintf(head, sizeof head, "%d ", notice.kind);
  char stamp[64];
  // The time follows the message in parentheses with a four-digit year and two-digit fields, then
  // two CRLFs set it apart from the lines.
  std::snprintf(stamp, sizeof stamp, "(%04d/%02d/%02d %02d:%02d:%02d)\r\n\r\n", now.year,
                now.month, now.day, now.hour, now.minute, now.second);
  return std::string(head) + *message + stamp + FillLine(*lines[0], notice.document) +
         FillLine(*lines[1], notice.owner) + FillLine(*lines[2], notice.printer) +
         FillLine(*lines[3], notice.server) + FillLine(*lines[4], notice.port);
}

int JobEndPrograms::ShowJobEnd(const JobEndNotice& notice) {
  if (!IsOwnJob(notice.owner) || !session_->PreferenceOn("PrintedMsg")) return 0;
  if (!session_->StatusMonitorOpen(notice.printer)) return 0;
  std::string arguments = JobEndArguments(notice);
  if (arguments.empty()) return 0;
  std::string program = QuotedProgram(kPopupProgram);
  if (program.empty()) return 0;
  std::string line = program + " " + arguments;
  // The line is cut to at most kJobEndCommandLineMax - 1 bytes without splitting a double-byte
  // character.
  line.resize(Cp932FitLength(line.data(), line.size(), kJobEndCommandLineMax - 1));
  return session_->StartProgram(line, false);
}

int JobEndPrograms::StartStatusMonitor(const std::string& printer,
                                       const std::string& monitor_command) {
  if (!session_->PreferenceOn("PrintingRun") || printer.empty() ||
      system_kind_ == kSystemWindowsNT)
    return 0;
  if (session_->StatusMonitorOpen(printer)) return 0;
  std::string program = QuotedProgram(monitor_command);
  // A command whose path cannot be resolved gives -2, apart from the start's own errors.
  if (program.empty()) return -2;  // the program's file is not found
  int result = session_->StartProgram(program + " " + printer, true);
  // A successful start (1) is reported as 0; negative results pass through.
  return result < 0 ? result : 0;
}

}  // namespace zp
