// A client API library for the status monitor's tests: ZX_GetMonitoringFunctions fills the
// table with functions that answer from a script, an INI file named by the environment
// variable ZP_STMON_SCRIPT and read again on every call, and log the calls that change
// something to the file named by ZP_STMON_LOG. Pictures and icons are drawn here, each in
// a colour of its id.
//
// Script: [printer] name, server, port, ports (comma-separated), category, status_result,
// find_resource, status_flags, status_code, error_switch, error_count, printing_document,
// options (the options text of the level-2 record);
// [message] bitmap, icon, title, message; [jobs] and [devjobs] count and job1..jobN, each
// "id,position,status,size,pages,data type,owner,document", and arrives_after_size, a job
// of the same form that joins the list at the first size call of ZX_EnumJobs (a call
// without a buffer) after it was written: a job the spooler adds between the two calls.
// [list] names: the printers ZX_EnumPrinters lists (comma-separated; without it, the
// [printer] one); each of them answers as the [printer] one does, under its own name.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "contracts/win32/zp2api.h"

using namespace zp;

namespace {

// The variable is read on every call, so a test can switch scripts between calls; an unset
// variable gives an empty path.
std::string Script() {
  char path[MAX_PATH] = "";
  GetEnvironmentVariableA("ZP_STMON_SCRIPT", path, sizeof path);
  return path;
}

// The INI file is read again on each lookup, so script edits show at the next call. Values are cut
// to 1023 characters, and a missing key gives the fallback.
std::string Text(const char* section, const char* key, const char* fallback = "") {
  char value[1024] = "";
  GetPrivateProfileStringA(section, key, fallback, value, sizeof value, Script().c_str());
  return value;
}

int Number(const char* section, const char* key, int fallback = 0) {
  std::string text = Text(section, key, "");
  // Base 0 accepts hex such as 0x80000000. "-1801" wraps in strtoul, and the cast back to int,
  // with Windows' 32-bit unsigned long, gives -1801 again. Empty text gives the fallback, but text
  // that is not a number gives 0.
  return text.empty() ? fallback : static_cast<int>(strtoul(text.c_str(), nullptr, 0));
}

void Log(const char* format, ...) {
  char path[MAX_PATH] = "";
  // Without ZP_STMON_LOG nothing is written. With it, the file is opened for append on every line,
  // so earlier lines stay; lines are cut at 599 characters.
  if (!GetEnvironmentVariableA("ZP_STMON_LOG", path, sizeof path)) return;
  char line[600];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (FILE* file = fopen(path, "a")) {
    fprintf(file, "%s\n", line);
    fclose(file);
  }
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= makes a trailing comma yield a final empty part: "a,b," gives a, b and "", and empty
  // text gives one "".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

std::vector<std::string> Printers() {
  const std::string names = Text("list", "names");
  // Without [list] names, the one [printer] name is the only printer.
  return names.empty() ? std::vector<std::string>{Text("printer", "name")} : Split(names);
}

bool IsPrinter(const char* printer) {
  if (!printer) return false;
  for (const std::string& name : Printers())
    if (lstrcmpiA(printer, name.c_str()) == 0) return true;
  return false;
}

struct Job {
  uint32_t id, position, status, size, pages;
  std::string data_type, owner, document;
};

// The arrives_after_size job of each section once a size call has let it in.
std::map<std::string, std::string> arrived;

void AddJob(const std::string& line, std::vector<Job>* jobs) {
  std::vector<std::string> f = Split(line);
  // A line with fewer than eight fields adds no job; this includes a missing jobN key, which reads
  // as empty text. A document that holds a comma keeps only the part before it.
  if (f.size() < 8) return;
  jobs->push_back({static_cast<uint32_t>(strtoul(f[0].c_str(), nullptr, 0)),
                   static_cast<uint32_t>(strtoul(f[1].c_str(), nullptr, 0)),
                   static_cast<uint32_t>(strtoul(f[2].c_str(), nullptr, 0)),
                   static_cast<uint32_t>(strtoul(f[3].c_str(), nullptr, 0)),
                   static_cast<uint32_t>(strtoul(f[4].c_str(), nullptr, 0)), f[5], f[6], f[7]});
}

std::vector<Job> Jobs(const char* section) {
  std::vector<Job> jobs;
  int count = Number(section, "count");
  for (int i = 1; i <= count; ++i) {
    char key[16];
    snprintf(key, sizeof key, "job%d", i);
    AddJob(Text(section, key), &jobs);
  }
  const std::string late = Text(section, "arrives_after_size");
  // The late job joins only while the script's current text equals the text stored by the last
  // size call, so editing that line holds the job back until another size call.
  if (!late.empty() && arrived[section] == late) AddJob(late, &jobs);
  return jobs;
}

// Level 2 fills the spooler record and every other level the device record, matching RecordSize.
// Pages go only into the level-2 record, and each string is cut to its field and terminated.
void Fill(const Job& job, DWORD level, BYTE* out) {
  if (level == 2) {
    ZX_JOB_INFO_2 record = {};
    record.job_id = job.id;
    record.position = job.position;
    record.status = job.status;
    record.size = job.size;
    record.total_pages = job.pages;
    lstrcpynA(record.data_type, job.data_type.c_str(), sizeof record.data_type);
    lstrcpynA(record.user_name, job.owner.c_str(), sizeof record.user_name);
    lstrcpynA(record.document, job.document.c_str(), sizeof record.document);
    memcpy(out, &record, sizeof record);
  } else {
    ZX_DEVJOB_INFO_4 record = {};
    record.job_id = job.id;
    record.values[kDeviceJobStateValue] = job.status;
    record.values[kDeviceJobPositionValue] = job.position;
    record.values[kDeviceJobSizeValue] = job.size;
    lstrcpynA(record.data_type, job.data_type.c_str(), sizeof record.data_type);
    lstrcpynA(record.owner, job.owner.c_str(), sizeof record.owner);
    lstrcpynA(record.document, job.document.c_str(), sizeof record.document);
    memcpy(out, &record, sizeof record);
  }
}

DWORD RecordSize(DWORD level) {
  return level == 2 ? sizeof(ZX_JOB_INFO_2) : sizeof(ZX_DEVJOB_INFO_4);
}

COLORREF ColourOf(int id) {
  // Each channel is the id times a factor, mod 200, plus 30, so it lies in 30..229; id 500 gives
  // 130 in all three.
  return RGB((id * 53) % 200 + 30, (id * 97) % 200 + 30, (id * 31) % 200 + 30);
}

int WINAPI RequestNotify(const char* printer, HWND window) {
  // Always returns 1 and keeps no registration; only the log records the call.
  Log("RequestNotify %s", printer ? printer : "(all)");
  return 1;
}
void WINAPI CancelNotify(const char* printer, HWND window) {
  Log("CancelNotify %s", printer ? printer : "(all)");
}
// The low 16 bits of *wparam are an atom whose name is copied into buffer, up to *size characters,
// and bit 0x10000 deletes the atom after the read. A zero atom returns 1 but leaves an empty
// buffer and *size 0. *wparam is cleared, so a repeat call with it reads nothing.
int WINAPI MakeStringFromWPARAM(WPARAM* wparam, char* buffer, int* size) {
  buffer[0] = '\0';
  int length = 0;
  if (*wparam & 0xFFFF) {
    length = GlobalGetAtomNameA(static_cast<ATOM>(*wparam & 0xFFFF), buffer, *size);
    if (*wparam & 0x10000) GlobalDeleteAtom(static_cast<ATOM>(*wparam & 0xFFFF));
  } else {
    length = 1;
  }
  *size = (*wparam & 0xFFFF) ? length : 0;
  *wparam = 0;
  return length;
}

// Level 2 and 3 records, the strings after the fixed part.
template <typename Record>
int FillPrinter(const char* printer, BYTE* buffer, DWORD size, DWORD* needed) {
  // The fourth string is the printing document of level 3, the options text of level 2.
  const std::string strings[] = {
      printer, Text("printer", "server"), Text("printer", "port"),
      Text("printer", std::is_same_v<Record, ZX_PRINTER_INFO_3> ? "printing_document" : "options")};
  // The size is the fixed record plus each string and its terminator. Printer "P1", server "",
  // port "LPT1" and an empty fourth string give sizeof(Record) + 3 + 1 + 5 + 1.
  DWORD total = sizeof(Record);
  for (const std::string& s : strings) total += static_cast<DWORD>(s.size()) + 1;
  *needed = total;
  // The size check comes before the null check, so a size call with no buffer and size 0 gets -122
  // with *needed set; a null buffer with a large size gets -87.
  if (size < total) return -122;
  if (!buffer) return -87;
  auto* info = reinterpret_cast<Record*>(buffer);
  memset(info, 0, sizeof *info);
  // The strings are packed right after the fixed part, and the record's pointers point into the
  // caller's buffer, so they are valid only as long as that buffer is.
  char* at = reinterpret_cast<char*>(buffer) + sizeof *info;
  char* placed[4];
  for (int i = 0; i < 4; ++i) {
    placed[i] = at;
    memcpy(at, strings[i].c_str(), strings[i].size() + 1);
    at += strings[i].size() + 1;
  }
  info->printer_name = placed[0];
  info->server_name = placed[1];
  info->selected_port = placed[2];
  info->category = Number("printer", "category");
  info->status_flags = Number("printer", "status_flags");
  info->status_code = Number("printer", "status_code");
  info->error_count_switch = Number("printer", "error_switch");
  info->error_count = Number("printer", "error_count");
  if constexpr (std::is_same_v<Record, ZX_PRINTER_INFO_3>)
    info->printing_document = placed[3];
  else
    info->options_text = placed[3];
  return 0;
}

int WINAPI GetPrinter(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  if (!IsPrinter(printer)) return -1801;
  // Any level other than 2 gets the level-3 record.
  if (level == 2) return FillPrinter<ZX_PRINTER_INFO_2>(printer, buffer, size, needed);
  return FillPrinter<ZX_PRINTER_INFO_3>(printer, buffer, size, needed);
}

int WINAPI EnumPrinters(DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  const std::vector<std::string> names = Printers();
  DWORD total = 0;
  // *needed is set before the level is checked, so even a rejected level reports a size.
  for (const std::string& name : names)
    total += static_cast<DWORD>(sizeof(ZX_PRINTER_INFO_1) + name.size() + 1);
  *needed = total;
  *returned = 0;
  if (level != 1) return -87;
  if (size < total) return -122;
  if (!buffer) return -87;
  auto* records = reinterpret_cast<ZX_PRINTER_INFO_1*>(buffer);
  // The fixed records come first as an array and all the names follow them, each pointer aiming at
  // its own name.
  char* at = reinterpret_cast<char*>(buffer) + sizeof(ZX_PRINTER_INFO_1) * names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    records[i] = {};
    records[i].printer_name = at;
    memcpy(at, names[i].c_str(), names[i].size() + 1);
    at += names[i].size() + 1;
  }
  *returned = static_cast<DWORD>(names.size());
  return 0;
}

int WINAPI GetStatus(const char* printer, DWORD* flags, DWORD* code) {
  *flags = *code = 0;
  int result = Number("printer", "status_result");
  // A negative status_result is returned before the printer is checked, with flags and code
  // already zeroed.
  if (result < 0) return result;
  if (!IsPrinter(printer)) return -1801;
  *flags = Number("printer", "status_flags");
  *code = Number("printer", "status_code");
  return 0;
}

int WINAPI EnumPorts(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                     DWORD* returned) {
  if (!IsPrinter(printer)) return -1801;
  std::vector<std::string> ports = Split(Text("printer", "ports"));
  *needed = 32 * static_cast<DWORD>(ports.size());
  *returned = 0;
  if (size < *needed) return -122;
  if (!buffer) return -87;
  for (size_t i = 0; i < ports.size(); ++i)
    lstrcpynA(reinterpret_cast<char*>(buffer) + 32 * i, ports[i].c_str(), 32);
  *returned = static_cast<DWORD>(ports.size());
  return 0;
}

int WINAPI SelectPort(const char* printer, const char* port) {
  Log("SelectPort %s %s", printer, port);
  return 0;
}

int WINAPI EnumJobs(const char* printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                    DWORD* returned) {
  if (!IsPrinter(printer)) return -1801;
  const char* section = level == 2 ? "jobs" : "devjobs";
  std::vector<Job> jobs = Jobs(section);
  *needed = RecordSize(level) * static_cast<DWORD>(jobs.size());
  // arrived is set only after Jobs was read, so this size call's *needed leaves out the late job.
  // The next call includes it and can then fail with -122, as when a job is added between the two
  // calls.
  if (!buffer) arrived[section] = Text(section, "arrives_after_size");
  *returned = 0;
  // An empty list succeeds, returning nothing, before any size or buffer check.
  if (jobs.empty()) return 0;
  if (size < *needed) return -122;
  if (!buffer) return -87;
  for (size_t i = 0; i < jobs.size(); ++i)
    Fill(jobs[i], level, buffer + RecordSize(level) * i);
  *returned = static_cast<DWORD>(jobs.size());
  return 0;
}

int WINAPI GetJob(const char* printer, DWORD job_id, DWORD level, BYTE* buffer, DWORD size,
                  DWORD* needed) {
  if (!IsPrinter(printer)) return -1801;
  // The list is read again from the script, so a late job that has arrived can be found here too.
  for (const Job& job : Jobs(level == 2 ? "jobs" : "devjobs")) {
    if (job.id != job_id) continue;
    *needed = RecordSize(level);
    if (size < *needed) return -122;
    if (!buffer) return -87;
    Fill(job, level, buffer);
    return 0;
  }
  *needed = 0;
  return -87;
}

int WINAPI SetJob(const char* printer, DWORD job_id, DWORD kind, DWORD command, DWORD position) {
  Log("SetJob %s %lu %lu %lu", printer, job_id, kind, command);
  // The position argument is not logged. The result comes from setjob_result and is 0 when that
  // key is missing.
  return Number("printer", "setjob_result");
}

int WINAPI FindResourceDll(const char* printer) { return Number("printer", "find_resource", 1); }
int WINAPI GetPrinterCategory(const char* printer) { return Number("printer", "category"); }

int WINAPI GetStatusMessage(const char* printer, ZX_StatusMessage* record) {
  record->BitmapId = Number("message", "bitmap", 401);
  record->IconId = Number("message", "icon", 500);
  lstrcpynA(record->Title, Text("message", "title").c_str(), sizeof record->Title);
  std::string message = Text("message", "message");
  // "|" in the script stands for a line break.
  std::string lines;
  // Each '|' becomes CR LF and so adds one character before the copy cuts the text to the Message
  // field.
  for (char c : message) lines += c == '|' ? std::string("\r\n") : std::string(1, c);
  lstrcpynA(record->Message, lines.c_str(), sizeof record->Message);
  return 1;
}

HBITMAP WINAPI GetBitmapData(const char* printer, int id) {
  // Each id's bitmap is made once for the whole process and shared by all printers, since the
  // printer name is not used; callers get the same handle each time.
  static std::map<int, HBITMAP> made;
  if (made.count(id)) return made[id];
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all = {0, 0, 64, 64}, body = {12, 20, 52, 50};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), colour = CreateSolidBrush(ColourOf(id));
  // Magenta fills the whole 64 x 64 picture, and the id's colour fills only the inner rectangle
  // from 12,20 to 52,50.
  FillRect(memory, &all, magenta);
  FillRect(memory, &body, colour);
  DeleteObject(magenta);
  DeleteObject(colour);
  // The old object is selected back before DeleteDC, so the bitmap is no longer held by the memory
  // context and stays usable.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return made[id] = bitmap;
}

HICON WINAPI GetIconData(const char* printer, int id) {
  static std::map<int, HICON> made;
  if (made.count(id)) return made[id];
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 32, 32);
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, colour);
  RECT all = {0, 0, 32, 32};
  HBRUSH brush = CreateSolidBrush(ColourOf(id));
  FillRect(memory, &all, brush);
  DeleteObject(brush);
  SelectObject(memory, mask);
  // An all-black mask lets every pixel of the colour image show, so the icon is an opaque square
  // in the id's colour.
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // TRUE marks an icon rather than a cursor, so the two hotspot values are ignored.
  ICONINFO info = {TRUE, 0, 0, mask, colour};
  return made[id] = CreateIconIndirect(&info);
}

}  // namespace

extern "C" int WINAPI ZX_GetMonitoringFunctions(ZX_MonitoringFunctions* table) {
  // A null table gets -87. Otherwise the whole table is zeroed first, so any slot this library
  // does not set stays null.
  if (!table) return -87;
  memset(table, 0, sizeof *table);
  table->ZX_RequestNotify = &RequestNotify;
  table->ZX_CancelNotify = &CancelNotify;
  table->ZX_MakeStringFromWPARAM = &MakeStringFromWPARAM;
  table->ZX_GetPrinter = &GetPrinter;
  table->ZX_EnumPrinters = &EnumPrinters;
  table->ZX_GetStatus = &GetStatus;
  table->ZX_EnumPorts = &EnumPorts;
  table->ZX_SelectPort = &SelectPort;
  table->ZX_EnumJobs = &EnumJobs;
  table->ZX_GetJob = &GetJob;
  table->ZX_SetJob = &SetJob;
  table->ZX_FindResourceDll = &FindResourceDll;
  table->ZX_GetPrinterCategory = &GetPrinterCategory;
  table->ZX_GetStatusMessage = &GetStatusMessage;
  table->ZX_GetBitmapData = &GetBitmapData;
  table->ZX_GetIconData = &GetIconData;
  return 0;
}
