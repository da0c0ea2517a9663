// The stand-in spooler's state: printers, ports and jobs in one record of fixed-width
// fields that lives in a named mapping shared by every process of the machine (32-bit and
// 64-bit alike), and the operations that change it the way the Windows NT spooler would.
//
// The record is written by other processes, so every reader first checks it
// (CheckSpoolerState) and every text field is read bounded: a field's last byte is forced
// to NUL by the check, and every copy into a field cuts at the field's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/portable/error_numbers.h"

namespace zp {

// The operations return a Win32 error number (base/portable/error_numbers.h), 0 on success.
using SpoolerError = uint32_t;
inline constexpr SpoolerError kSpoolerOk = 0;

constexpr uint32_t kSpoolerStateMagic = 0x4C50535Au;  // "ZSPL"
constexpr uint32_t kSpoolerStateVersion = 2;
// Room for a print server's worth of printers, each on a port of its own.
constexpr size_t kMaxStandInPrinters = 1024;
constexpr size_t kMaxStandInPorts = 1024;
constexpr size_t kMaxStandInJobs = 1024;
constexpr size_t kMaxInjectedFailures = 16;

// The spooler's own bit values.
constexpr uint32_t kPrinterStatusPaused = 0x1;
constexpr uint32_t kPrinterAttributeShared = 0x8;
constexpr uint32_t kPrinterAttributeNetwork = 0x10;
constexpr uint32_t kPrinterAttributeLocal = 0x40;
constexpr uint32_t kJobStatusPaused = 0x1;
constexpr uint32_t kJobStatusDeleting = 0x4;
constexpr uint32_t kJobStatusSpooling = 0x8;
constexpr uint32_t kJobStatusPrinting = 0x10;
constexpr uint32_t kJobStatusPrinted = 0x80;
constexpr uint32_t kJobStatusRestart = 0x800;
constexpr uint32_t kPrinterAccessAdminister = 0x4;
constexpr uint32_t kPrinterAccessUse = 0x8;
constexpr uint32_t kPrinterAllAccess = 0xF000C;
constexpr uint32_t kPrinterControlPause = 1;
constexpr uint32_t kPrinterControlResume = 2;
constexpr uint32_t kPrinterControlPurge = 3;
constexpr uint32_t kJobControlPause = 1;
constexpr uint32_t kJobControlResume = 2;
constexpr uint32_t kJobControlCancel = 3;
constexpr uint32_t kJobControlRestart = 4;
constexpr uint32_t kJobControlDelete = 5;

struct StandInPrinter {
  uint32_t id;  // 0: free slot; ids are never reused while the state lives
  uint32_t attributes;
  uint32_t priority;
  uint32_t default_priority;
  uint32_t start_time;
  uint32_t until_time;
  uint32_t status;
  uint32_t average_ppm;
  uint32_t allowed_access;    // the rights OpenPrinter grants at most
  uint32_t properties_shown;  // PrinterProperties calls, for tests
  char name[260];
  char server[64];  // "\\server" for a printer connection, empty for a local printer
  char share[80];
  char ports[256];  // port names joined with ","
  char driver[64];
  char comment[256];
  char location[256];
  char datatype[32];
  char print_processor[32];
  char driver_path[260];  // empty: the system's default driver file
};

struct StandInPort {
  uint32_t in_use;
  uint32_t type;  // PORT_TYPE_* bits: 1 write, 2 read, 4 redirected, 8 network attached
  char name[128];
  char monitor[64];
  char description[128];
};

struct StandInJob {
  uint32_t id;  // 0: free slot
  uint32_t printer_id;
  uint32_t order;  // queue order within the printer; positions follow it
  uint32_t status;
  uint32_t priority;
  uint32_t start_time;
  uint32_t until_time;
  uint32_t total_pages;
  uint32_t size;
  uint32_t pages_printed;
  uint32_t elapsed;
  uint16_t submitted[8];  // SYSTEMTIME, UTC
  char machine[64];       // "\\host"
  char user[128];
  char document[520];  // bytes as submitted, code page 932
  char notify[128];
  char datatype[32];
  char print_processor[32];
  char status_text[64];
};

struct InjectedFailure {
  char function[32];  // export name, "OpenPrinterA" ...
  uint32_t error;
  uint32_t count;  // calls that still fail
};

struct SpoolerState {
  uint32_t magic;
  uint32_t version;
  uint32_t size;
  uint32_t next_printer_id;
  uint32_t next_job_id;
  uint32_t next_order;
  uint32_t broadcasts;  // 1: changes are broadcast to top-level windows
  uint32_t reserved;
  InjectedFailure failures[kMaxInjectedFailures];
  StandInPrinter printers[kMaxStandInPrinters];
  StandInPort ports[kMaxStandInPorts];
  StandInJob jobs[kMaxStandInJobs];
};

// Fixed widths only: the same layout in every process that maps the state.
static_assert(sizeof(StandInPrinter) == 40 + 260 + 64 + 80 + 256 + 64 + 256 + 256 + 32 + 32 + 260);
static_assert(sizeof(StandInPort) == 8 + 128 + 64 + 128);
static_assert(sizeof(StandInJob) == 44 + 16 + 64 + 128 + 520 + 128 + 32 + 32 + 64);
static_assert(sizeof(InjectedFailure) == 40);
static_assert(offsetof(SpoolerState, printers) == 32 + 40 * kMaxInjectedFailures);

// An empty spooler with broadcasts on.
void InitSpoolerState(SpoolerState& state);

// Checks a state read from the mapping: an all-zero state (a fresh mapping) is initialised;
// a wrong magic, version or size gives kErrorInvalidData and leaves it alone; otherwise
// every text field is NUL-terminated within its field and 0 is returned.
uint32_t CheckSpoolerState(SpoolerState& state);

// Index of the printer whose name equals name without regard to ASCII case, or -1.
int FindStandInPrinter(const SpoolerState& state, const char* name);
int FindStandInPrinterById(const SpoolerState& state, uint32_t id);
int FindStandInPort(const SpoolerState& state, const char* name);
int FindStandInJob(const SpoolerState& state, uint32_t printer_id, uint32_t job_id);

// Adds a local printer (server empty) or a printer connection (server "\\server"). Every
// port of a local printer must exist. A connection gets the network and shared attributes,
// a local printer the local attribute, and the shared attribute when share is not empty.
uint32_t AddStandInPrinter(SpoolerState& state, const char* name, const char* server,
                           const char* share, const char* ports, const char* driver);
uint32_t RemoveStandInPrinter(SpoolerState& state, const char* name);
uint32_t RenameStandInPrinter(SpoolerState& state, const char* name, const char* new_name);
// A number as the stand-in takes it: decimal (a leading 0 too: "010" is ten), or
// hexadecimal written 0x... (or 0X...), from 0 to 4294967295, without a sign or spaces;
// false for anything else (nothing wraps).
bool ParseStandInNumber(const char* text, uint32_t* value);

// The fields of printers, ports and jobs that the Set...Field operations take, each list
// ended by a null name; a number field takes a value ParseStandInNumber reads.
struct StandInField {
  const char* name;
  bool number;
};
inline constexpr StandInField kStandInPrinterFields[] = {
    {"status", true},    {"attributes", true}, {"access", true},     {"priority", true},
    {"share", false},    {"ports", false},     {"driver", false},    {"comment", false},
    {"location", false}, {"datatype", false},  {"driverpath", false}, {nullptr, false}};
inline constexpr StandInField kStandInPortFields[] = {
    {"monitor", false}, {"description", false}, {"type", true}, {nullptr, false}};
inline constexpr StandInField kStandInJobFields[] = {
    {"status", true},    {"size", true},   {"pages", true},     {"printed", true},
    {"priority", true},  {"document", false}, {"user", false}, {"datatype", false},
    {"statustext", false}, {nullptr, false}};
// The field of that name in the list, or null.
const StandInField* FindStandInField(const StandInField* fields, const char* name);

// Fields: kStandInPrinterFields.
uint32_t SetStandInPrinterField(SpoolerState& state, const char* name, const char* field,
                                const char* value);

uint32_t AddStandInPort(SpoolerState& state, const char* name, const char* monitor,
                        const char* description, uint32_t type);
// A port that a printer uses cannot be removed or renamed (kErrorBusy).
uint32_t RemoveStandInPort(SpoolerState& state, const char* name);
uint32_t RenameStandInPort(SpoolerState& state, const char* name, const char* new_name);
// Fields: kStandInPortFields.
uint32_t SetStandInPortField(SpoolerState& state, const char* name, const char* field,
                             const char* value);

struct NewStandInJob {
  const char* document;
  const char* user;
  const char* machine;  // "\\host"
  uint32_t size;
  uint32_t total_pages;
  uint32_t status;  // usually kJobStatusSpooling
  uint16_t submitted[8];
};
// Appends a job at the end of the printer's queue; *job_id receives its id.
uint32_t AddStandInJob(SpoolerState& state, const char* printer, const NewStandInJob& job,
                       uint32_t* job_id);
// Fields: kStandInJobFields.
uint32_t SetStandInJobField(SpoolerState& state, const char* printer, uint32_t job_id,
                            const char* field, const char* value);
// Moves a job one step on: spooling -> queued -> printing -> printed -> gone; a job being
// deleted goes at once. *removed tells whether the job left the queue.
uint32_t AdvanceStandInJob(SpoolerState& state, const char* printer, uint32_t job_id,
                           bool* removed);

// Slot indices of the printer's jobs in queue order; returns their number.
size_t StandInJobsInOrder(const SpoolerState& state, uint32_t printer_id,
                          uint16_t (&indices)[kMaxStandInJobs]);
// 1-based position of the job in its printer's queue (0 when unknown).
uint32_t StandInJobPosition(const SpoolerState& state, size_t job_index);

// Printer commands pause, resume and purge. Purge removes every job of the printer;
// *jobs_removed receives how many.
uint32_t ControlStandInPrinter(SpoolerState& state, size_t printer_index, uint32_t command,
                               uint32_t* jobs_removed);

// Job commands pause, resume, cancel/delete and restart, as the caller with the given
// rights and user name may give them: a printer administrator controls every job, a user
// with printer use access only the jobs whose owner equals its user name (ASCII case
// ignored). Cancel marks a job that is printing or spooling as being deleted and removes
// any other job at once (*removed tells).
uint32_t ControlStandInJob(SpoolerState& state, size_t printer_index, uint32_t job_id,
                           uint32_t command, uint32_t rights, const char* user, bool* removed);
// Moves the job to position (1-based) in its printer's queue; administrator rights only.
uint32_t MoveStandInJob(SpoolerState& state, size_t printer_index, uint32_t job_id,
                        uint32_t position, uint32_t rights);

// Failure injection: the next count calls of function fail with error.
uint32_t InjectStandInFailure(SpoolerState& state, const char* function, uint32_t error,
                              uint32_t count);
// The error to fail this call of function with, or 0; counts one call down.
uint32_t TakeInjectedFailure(SpoolerState& state, const char* function);

uint32_t StandInJobCount(const SpoolerState& state, uint32_t printer_id);

// Copies text into a field of size bytes; false (and nothing copied) when it does not fit.
bool StoreStandInText(char* field, size_t size, const char* text);

}  // namespace zp
