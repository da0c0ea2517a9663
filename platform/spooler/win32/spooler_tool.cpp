// spooler_tool: drives the stand-in spooler's shared state for tests and the demo, and
// shows what a program sees through the spooler seam.
//
//   spooler_tool install | uninstall  (names standin_spooler.dll beside the tool in the
//                                       registry value that the seam reads, or removes it)
//   spooler_tool reset
//   spooler_tool add-port NAME [MONITOR [DESCRIPTION [TYPE]]]
//   spooler_tool remove-port NAME | rename-port NAME NEW | set-port NAME FIELD VALUE
//   spooler_tool add-printer NAME DRIVER PORTS [SHARE]
//   spooler_tool connect \\SERVER\PRINTER DRIVER PORT [SHARE]
//   spooler_tool remove-printer NAME | rename-printer NAME NEW
//   spooler_tool set-printer NAME FIELD VALUE
//   spooler_tool default PRINTER  (the user's default printer, kept in the profile as on NT;
//                                  removing or renaming the printer follows it)
//   spooler_tool add-job PRINTER DOCUMENT [USER [SIZE [PAGES [\\MACHINE]]]]  (prints the id)
//   spooler_tool set-job PRINTER ID FIELD VALUE | advance-job PRINTER ID
//   spooler_tool fail FUNCTION ERROR [COUNT] | broadcasts on|off
//   spooler_tool dump | show PRINTER
//
// A text argument written "hex:8140..." is taken as those bytes (documents with any code
// page 932 bytes, broken ones included). The exit code is 0, or the Win32 error, which a
// shell on Linux sees modulo 256 (1801 as 9); the message on stderr names the whole number.
// A command line the tool cannot take says what is wrong with it (an unknown command or
// field, with the fields it takes, a missing or extra argument, a number that is none or
// lies outside 0 to 4294967295) and exits with ERROR_INVALID_PARAMETER. Without arguments
// the tool lists its commands on standard output and exits with 0.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/spooler/win32/spooler_seam.h"
#include "platform/spooler/win32/standin_broadcasts.h"
#include "platform/spooler/win32/standin_state_access.h"
#include "base/win32/registry_values.h"

namespace zp {
namespace {

bool DecodeText(const char* arg, std::string* out) {
  if (std::strncmp(arg, "hex:", 4) != 0) {
    *out = arg;
    return true;
  }
  out->clear();
  for (const char* p = arg + 4; *p; p += 2) {
    char pair[3] = {p[0], p[1], 0};
    char* end = nullptr;
    if (!p[1]) return false;
    unsigned long v = std::strtoul(pair, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

bool Number(const char* text, uint32_t* value) { return ParseStandInNumber(text, value); }

std::string UserName() {
  char user[257];
  DWORD size = sizeof(user);
  return GetUserNameA(user, &size) ? user : "";
}

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof(name);
  return std::string("\\\\") + (GetComputerNameA(name, &size) ? name : "");
}

void Dump(const SpoolerState& s) {
  std::printf("broadcasts %s\n", s.broadcasts ? "on" : "off");
  for (const StandInPort& p : s.ports)
    if (p.in_use)
      std::printf("port \"%s\" monitor \"%s\" description \"%s\" type 0x%x\n", p.name, p.monitor,
                  p.description, p.type);
  for (const StandInPrinter& p : s.printers) {
    if (!p.id) continue;
    std::printf(
        "printer \"%s\" server \"%s\" share \"%s\" ports \"%s\" driver \"%s\" attributes 0x%x "
        "status 0x%x access 0x%x jobs %u properties %u\n",
        p.name, p.server, p.share, p.ports, p.driver, p.attributes, p.status, p.allowed_access,
        StandInJobCount(s, p.id), p.properties_shown);
    uint16_t order[kMaxStandInJobs];
    size_t count = StandInJobsInOrder(s, p.id, order);
    for (size_t i = 0; i < count; ++i) {
      const StandInJob& j = s.jobs[order[i]];
      std::printf(
          "  job %u position %u status 0x%x user \"%s\" document \"%s\" size %u pages %u/%u\n",
          j.id, static_cast<unsigned>(i + 1), j.status, j.user, j.document, j.size,
          j.pages_printed, j.total_pages);
    }
  }
  for (const InjectedFailure& f : s.failures)
    if (f.count) std::printf("fail %s error %u count %u\n", f.function, f.error, f.count);
}

// What a program of the system sees through the seam.
int Show(const char* printer) {
  const SpoolerFunctions& spl = Spooler();
  HANDLE h = nullptr;
  if (!spl.OpenPrinterA(const_cast<char*>(printer), &h, nullptr)) return GetLastError();
  DWORD needed = 0;
  spl.GetPrinterA(h, 2, nullptr, 0, &needed);
  std::string buffer(needed ? needed : 1, '\0');
  if (!spl.GetPrinterA(h, 2, reinterpret_cast<BYTE*>(&buffer[0]), needed, &needed)) {
    DWORD error = GetLastError();
    spl.ClosePrinter(h);
    return error;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2A*>(&buffer[0]);
  std::printf("printer \"%s\" status 0x%lx attributes 0x%lx jobs %lu\n", info->pPrinterName,
              static_cast<unsigned long>(info->Status),
              static_cast<unsigned long>(info->Attributes),
              static_cast<unsigned long>(info->cJobs));
  spl.ClosePrinter(h);
  return 0;
}

// The user's default printer: [windows] "device" of the profile, "printer,winspool,port".
std::string DefaultPrinter() {
  char device[4096];
  GetProfileStringA("windows", "device", "", device, sizeof(device));
  std::string text = device;
  return text.substr(0, text.find(','));
}

// Makes the printer the default as NT writes it: "printer,winspool,first port".
bool WriteDefaultPrinter(const StandInPrinter& p) {
  std::string ports = p.ports;
  std::string device = std::string(p.name) + ",winspool," + ports.substr(0, ports.find(','));
  return WriteProfileStringA("windows", "device", device.c_str()) != FALSE;
}

// The default printer follows a rename (new_name) and goes with its removed printer.
// true when it changed.
bool FollowDefaultPrinter(const SpoolerState& s, const std::string& name,
                          const std::string* new_name) {
  if (name.empty() || lstrcmpiA(DefaultPrinter().c_str(), name.c_str()) != 0) return false;
  if (!new_name) return WriteProfileStringA("windows", "device", nullptr) != FALSE;
  int p = FindStandInPrinter(s, new_name->c_str());
  return p >= 0 && WriteDefaultPrinter(s.printers[p]);
}

// Names the stand-in library beside this program in the machine-wide value.
int Install() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ERROR_BAD_PATHNAME;
  std::string library(path, n);
  library = library.substr(0, library.rfind('\\') + 1) + "standin_spooler.dll";
  return WriteRegistryValue(HKEY_LOCAL_MACHINE, kSpoolerLibraryKey, kSpoolerLibraryValue, REG_SZ,
                            library.c_str(), static_cast<DWORD>(library.size() + 1));
}

int Uninstall() {
  LONG error = DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSpoolerLibraryKey, kSpoolerLibraryValue);
  return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

// The commands whose first argument names a printer that must exist.
bool NamesPrinter(const std::string& cmd) {
  static const char* const kCommands[] = {"add-job",        "set-job",        "advance-job",
                                          "set-printer",    "remove-printer", "rename-printer",
                                          "default"};
  for (const char* c : kCommands)
    if (cmd == c) return true;
  return false;
}

// What is wrong, in words, when a command names a printer or a job that does not exist;
// empty for the other errors, which are told by their number.
std::string MissingObject(const SpoolerState& s, const std::string& cmd, const std::string* a,
                          uint32_t id) {
  if (!NamesPrinter(cmd)) return "";
  int p = FindStandInPrinter(s, a[0].c_str());
  if (p < 0) return "no printer named \"" + a[0] + "\"";
  if ((cmd == "set-job" || cmd == "advance-job") && FindStandInJob(s, s.printers[p].id, id) < 0)
    return "no job " + std::to_string(id) + " on \"" + a[0] + "\"";
  return "";
}

void ReportError(const std::string& cmd, const std::string& missing, uint32_t error) {
  if (missing.empty())
    std::fprintf(stderr, "spooler_tool %s: error %u\n", cmd.c_str(), error);
  else
    std::fprintf(stderr, "spooler_tool %s: %s (error %u)\n", cmd.c_str(), missing.c_str(), error);
}

// Each command and its arguments; those in brackets may be left out. A command with a
// FIELD argument takes the fields of its list.
struct CommandForm {
  const char* name;
  const char* arguments;
  const char* note;
  const StandInField* fields;
};
constexpr CommandForm kCommands[] = {
    {"install", "", "", nullptr},
    {"uninstall", "", "", nullptr},
    {"reset", "", "", nullptr},
    {"dump", "", "", nullptr},
    {"show", "PRINTER", "", nullptr},
    {"add-port", "NAME [MONITOR [DESCRIPTION [TYPE]]]", "", nullptr},
    {"remove-port", "NAME", "", nullptr},
    {"rename-port", "NAME NEW", "", nullptr},
    {"set-port", "NAME FIELD VALUE", "", kStandInPortFields},
    {"add-printer", "NAME DRIVER PORTS [SHARE]", "", nullptr},
    {"connect", "\\\\SERVER\\PRINTER DRIVER PORT [SHARE]", "", nullptr},
    {"remove-printer", "NAME", "", nullptr},
    {"rename-printer", "NAME NEW", "", nullptr},
    {"set-printer", "NAME FIELD VALUE", "", kStandInPrinterFields},
    {"default", "PRINTER", "", nullptr},
    {"add-job", "PRINTER DOCUMENT [USER [SIZE [PAGES [\\\\MACHINE]]]]", "prints the job's id",
     nullptr},
    {"set-job", "PRINTER ID FIELD VALUE", "", kStandInJobFields},
    {"advance-job", "PRINTER ID", "", nullptr},
    {"fail", "FUNCTION ERROR [COUNT]", "", nullptr},
    {"broadcasts", "on|off", "", nullptr},
};

const CommandForm* FindCommand(const std::string& name) {
  for (const CommandForm& form : kCommands)
    if (name == form.name) return &form;
  return nullptr;
}

// The names of a form's arguments, in order, and how many of them must be given.
std::vector<std::string> ArgumentNames(const CommandForm& form, size_t* needed) {
  std::vector<std::string> names;
  *needed = 0;
  bool optional = false;
  std::string word;
  for (const char* p = form.arguments;; ++p) {
    if (*p == '[') optional = true;
    if (*p == ' ' || *p == '[' || *p == ']' || !*p) {
      if (!word.empty()) {
        names.push_back(word);
        if (!optional) ++*needed;
        word.clear();
      }
      if (!*p) break;
      continue;
    }
    word.push_back(*p);
  }
  return names;
}

// The names of a list's fields, a space between them.
std::string FieldNames(const StandInField* fields) {
  std::string names;
  for (; fields->name; ++fields) names += std::string(names.empty() ? "" : " ") + fields->name;
  return names;
}

void ListCommands(FILE* to) {
  std::fputs("usage: spooler_tool COMMAND ARGS...\n", to);
  for (const CommandForm& form : kCommands) {
    std::fprintf(to, "  %s%s%s\n", form.name, *form.arguments ? " " : "", form.arguments);
    if (*form.note) std::fprintf(to, "    %s\n", form.note);
    if (form.fields) std::fprintf(to, "    fields: %s\n", FieldNames(form.fields).c_str());
  }
  std::fputs(
      "  a text written hex:8140... stands for those bytes; a number is 0 to 4294967295\n"
      "  (decimal, a leading 0 too: 010 is ten; or hexadecimal written 0x...)\n"
      "exit code: 0, or the Win32 error (a Linux shell sees it modulo 256: 1801 as 9;\n"
      "the message on stderr names the whole number)\n",
      to);
}

// What is wrong with a command line, told on stderr; ERROR_INVALID_PARAMETER.
int Refuse(const std::string& cmd, const std::string& what) {
  const CommandForm* form = FindCommand(cmd);
  if (form)
    std::fprintf(stderr, "spooler_tool %s: %s (usage: spooler_tool %s%s%s)\n", cmd.c_str(),
                 what.c_str(), form->name, *form->arguments ? " " : "", form->arguments);
  else
    std::fprintf(stderr, "spooler_tool: %s; spooler_tool without arguments lists the commands\n",
                 what.c_str());
  return ERROR_INVALID_PARAMETER;
}

// The arguments that are numbers, by their names in the forms.
bool IsNumberArgument(const std::string& name) {
  static const char* const kNumbers[] = {"TYPE", "SIZE", "PAGES", "ID", "ERROR", "COUNT"};
  for (const char* number : kNumbers)
    if (name == number) return true;
  return false;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    ListCommands(stdout);
    return 0;
  }
  std::string cmd = argv[1];
  const CommandForm* form = FindCommand(cmd);
  if (!form) return Refuse(cmd, "no command \"" + cmd + "\"");
  size_t needed = 0;
  const std::vector<std::string> names = ArgumentNames(*form, &needed);
  const size_t given = static_cast<size_t>(argc - 2);
  if (given < needed) {
    std::string missing = names[given];
    for (size_t i = given + 1; i < needed; ++i) missing += " " + names[i];
    return Refuse(cmd, (needed - given > 1 ? "the arguments " : "the argument ") + missing +
                           (needed - given > 1 ? " are missing" : " is missing"));
  }
  if (given > names.size())
    return Refuse(cmd, "too many arguments: " + std::to_string(given) + " given, " +
                           (names.empty() ? std::string("it takes none")
                                          : "at most " + std::to_string(names.size())));
  const StandInField* field = nullptr;
  for (size_t i = 0; i < given; ++i) {
    uint32_t number = 0;
    if (IsNumberArgument(names[i]) && !Number(argv[i + 2], &number))
      return Refuse(cmd, names[i] + " must be a number from 0 to 4294967295, not \"" +
                             argv[i + 2] + "\"");
    if (names[i] == "FIELD") {
      field = FindStandInField(form->fields, argv[i + 2]);
      if (!field)
        return Refuse(cmd, std::string("no field \"") + argv[i + 2] + "\"; the fields: " +
                               FieldNames(form->fields));
    }
    if (names[i] == "VALUE" && field && field->number && !Number(argv[i + 2], &number))
      return Refuse(cmd, std::string("the value of ") + field->name +
                             " must be a number from 0 to 4294967295, not \"" + argv[i + 2] +
                             "\"");
  }
  if (cmd == "broadcasts" && std::strcmp(argv[2], "on") != 0 && std::strcmp(argv[2], "off") != 0)
    return Refuse(cmd, std::string("on or off, not \"") + argv[2] + "\"");
  if (cmd == "show") {
    int error = Show(argv[2]);
    if (error == static_cast<int>(kErrorInvalidPrinterName))
      ReportError(cmd, std::string("no printer named \"") + argv[2] + "\"",
                  static_cast<uint32_t>(error));
    return error;
  }
  if (cmd == "install") return Install();
  if (cmd == "uninstall") return Uninstall();

  std::string a[6];
  for (int i = 2; i < argc && i < 8; ++i)
    if (!DecodeText(argv[i], &a[i - 2]))
      return Refuse(cmd, std::string("\"") + argv[i] + "\" is no text: hex: needs pairs of hex digits");
  int n = argc - 2;
  uint32_t error = 0;
  bool devices_changed = false, jobs_changed = false, default_changed = false;
  uint32_t jobs_left = 0;
  std::string missing;
  bool broadcasts;
  {
    SpoolerStateLock lock;
    // A state that is not ours (ERROR_INVALID_DATA) can still be reset.
    if (lock.error() && !(cmd == "reset" && lock.error() == ERROR_INVALID_DATA))
      return lock.error();
    SpoolerState& s = lock.state();
    uint32_t number = 0, id = 0;
    if (cmd == "reset") {
      devices_changed = true;
      InitSpoolerState(s);
    } else if (cmd == "dump") {
      Dump(s);
    } else if (cmd == "add-port") {
      uint32_t type = PORT_TYPE_WRITE;
      if (n >= 4) Number(a[3].c_str(), &type);
      error = AddStandInPort(s, a[0].c_str(), n >= 2 ? a[1].c_str() : "Local Port",
                             n >= 3 ? a[2].c_str() : "Local Port", type);
    } else if (cmd == "remove-port") {
      error = RemoveStandInPort(s, a[0].c_str());
    } else if (cmd == "rename-port") {
      error = RenameStandInPort(s, a[0].c_str(), a[1].c_str());
    } else if (cmd == "add-printer") {
      error = AddStandInPrinter(s, a[0].c_str(), "", n >= 4 ? a[3].c_str() : "", a[2].c_str(),
                                a[1].c_str());
      devices_changed = true;
    } else if (cmd == "connect") {
      // \\server\printer: the server is the part before the printer's name.
      const std::string& name = a[0];
      size_t slash = name.size() > 2 && name.compare(0, 2, "\\\\") == 0 ? name.find('\\', 2)
                                                                         : std::string::npos;
      if (slash == std::string::npos || slash + 1 >= name.size()) return ERROR_INVALID_NAME;
      std::string share = n >= 4 ? a[3] : name.substr(slash + 1);
      error = AddStandInPrinter(s, name.c_str(), name.substr(0, slash).c_str(), share.c_str(),
                                a[2].c_str(), a[1].c_str());
      devices_changed = true;
    } else if (cmd == "remove-printer") {
      error = RemoveStandInPrinter(s, a[0].c_str());
      devices_changed = true;
      default_changed = !error && FollowDefaultPrinter(s, a[0], nullptr);
    } else if (cmd == "rename-printer") {
      error = RenameStandInPrinter(s, a[0].c_str(), a[1].c_str());
      devices_changed = true;
      default_changed = !error && FollowDefaultPrinter(s, a[0], &a[1]);
    } else if (cmd == "default") {
      int p = FindStandInPrinter(s, a[0].c_str());
      if (p < 0) error = kErrorInvalidPrinterName;
      else if (!WriteDefaultPrinter(s.printers[p])) error = GetLastError();
      else default_changed = true;
    } else if (cmd == "set-port") {
      error = SetStandInPortField(s, a[0].c_str(), a[1].c_str(), a[2].c_str());
    } else if (cmd == "set-printer") {
      error = SetStandInPrinterField(s, a[0].c_str(), a[1].c_str(), a[2].c_str());
    } else if (cmd == "add-job") {
      std::string user = n >= 3 ? a[2] : UserName();
      std::string machine = n >= 6 ? a[5] : MachineName();
      NewStandInJob job{};
      job.document = a[1].c_str();
      job.user = user.c_str();
      job.machine = machine.c_str();
      if (n >= 4) Number(a[3].c_str(), &job.size);
      if (n >= 5) Number(a[4].c_str(), &job.total_pages);
      job.status = kJobStatusSpooling;
      SYSTEMTIME now;
      GetSystemTime(&now);
      const WORD t[8] = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                         now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
      for (int i = 0; i < 8; ++i) job.submitted[i] = t[i];
      error = AddStandInJob(s, a[0].c_str(), job, &id);
      if (!error) std::printf("%u\n", id);
      jobs_changed = !error;
      int p = FindStandInPrinter(s, a[0].c_str());
      if (p >= 0) jobs_left = StandInJobCount(s, s.printers[p].id);
    } else if (cmd == "set-job") {
      Number(a[1].c_str(), &id);
      error = SetStandInJobField(s, a[0].c_str(), id, a[2].c_str(), a[3].c_str());
    } else if (cmd == "advance-job") {
      Number(a[1].c_str(), &id);
      bool removed = false;
      error = AdvanceStandInJob(s, a[0].c_str(), id, &removed);
      jobs_changed = removed;
      int p = FindStandInPrinter(s, a[0].c_str());
      if (p >= 0) jobs_left = StandInJobCount(s, s.printers[p].id);
    } else if (cmd == "fail") {
      uint32_t count = 1;
      Number(a[1].c_str(), &number);
      if (n >= 3) Number(a[2].c_str(), &count);
      error = InjectStandInFailure(s, a[0].c_str(), number, count);
    } else if (cmd == "broadcasts") {
      s.broadcasts = a[0] == "on";
    }
    if (error) missing = MissingObject(s, cmd, a, id);
    broadcasts = s.broadcasts != 0;
  }
  if (error) {
    ReportError(cmd, missing, error);
    return static_cast<int>(error);
  }
  if (broadcasts && devices_changed) BroadcastIniChange("devices");
  if (broadcasts && default_changed) BroadcastIniChange("windows");
  if (broadcasts && jobs_changed) BroadcastJobStatus(jobs_left);
  return 0;
}

}  // namespace
}  // namespace zp

int main(int argc, char** argv) { return zp::Run(argc, argv); }
