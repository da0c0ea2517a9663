#include "platform/spooler/portable/standin_state.h"

#include "base/portable/text_routines.h"

#include <cstring>

namespace zp {
namespace {

// Writes only where needed: every call checks the state, and a write would dirty the
// mapping's pages each time.
template <size_t N>
void Terminate(char (&field)[N]) {
  // Only the last byte is forced, so a field may hold an earlier NUL with leftover bytes behind
  // it; the string routines stop at the first NUL and never see them.
  if (field[N - 1] != '\0') field[N - 1] = '\0';
}

template <size_t N>
bool Store(char (&field)[N], const char* text) {
  // N comes from the array type, so the bound is always the field's real size; a null text stores
  // "", and text of N bytes or more leaves the field untouched and gives false.
  return StoreStandInText(field, N, text);
}

bool EqualNoCase(const char* a, const char* b) { return EqualNamesIgnoreCase(a, b); }

// Walks the comma-separated list one entry at a time and hands each entry and its length to
// EqualTextIgnoreCase. For example, with ports "LPT1:,COM1:" and port "COM1:", the second entry
// matches. Empty entries, as in "LPT1:,,COM1:", are skipped.
bool UsesPort(const char* ports, const char* port) {
  const char* p = ports;
  while (*p) {
    const char* end = std::strchr(p, ',');
    // An entry runs up to the next comma or, for the last entry, to the end of the string.
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length > 0 && EqualTextIgnoreCase(p, length, port)) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// Every port named in a comma-separated list exists.
bool PortsExist(const SpoolerState& state, const char* ports) {
  // Sized like StandInPort::name, whose stored names are at most 127 bytes, so a longer entry
  // cannot match any port and is rejected rather than cut.
  char name[128];
  const char* p = ports;
  // An empty list fails, so a local printer needs at least one port. An empty entry such as
  // "A,,B", or a trailing comma in "A,", fails the length test below.
  if (!*p) return false;
  while (true) {
    const char* end = std::strchr(p, ',');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length == 0 || length >= sizeof(name)) return false;
    // The entry is copied out because FindStandInPort needs a NUL-terminated name.
    std::memcpy(name, p, length);
    name[length] = '\0';
    if (FindStandInPort(state, name) < 0) return false;
    if (!end) return true;
    p = end + 1;
  }
}

// Only local printers (empty server) count, since a connection's ports are never checked against
// the port table.
bool PortInUse(const SpoolerState& state, const char* port) {
  for (const StandInPrinter& p : state.printers)
    if (p.id != 0 && p.server[0] == '\0' && UsesPort(p.ports, port)) return true;
  return false;
}

// Zeroing the whole slot makes its id 0, which every scan reads as free.
void RemoveJobAt(SpoolerState& state, size_t index) {
  std::memset(&state.jobs[index], 0, sizeof(StandInJob));
}

}  // namespace

// Copies length + 1 bytes so the terminator comes along; with size 32, text of up to 31 characters
// fits and 32 characters is refused.
bool StoreStandInText(char* field, size_t size, const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

// The counters start at 1 because an id of 0 marks a free slot.
void InitSpoolerState(SpoolerState& state) {
  std::memset(&state, 0, sizeof(state));
  state.magic = kSpoolerStateMagic;
  state.version = kSpoolerStateVersion;
  state.size = sizeof(SpoolerState);
  state.next_printer_id = 1;
  state.next_job_id = 1;
  state.next_order = 1;
  state.broadcasts = 1;
}

uint32_t CheckSpoolerState(SpoolerState& state) {
  // An all-zero header counts as a fresh mapping; InitSpoolerState then wipes the whole record,
  // whatever the arrays held.
  if (state.magic == 0 && state.version == 0 && state.size == 0) {
    InitSpoolerState(state);
    return kSpoolerOk;
  }
  // Comparing size with sizeof rejects a record laid out with other array limits.
  if (state.magic != kSpoolerStateMagic || state.version != kSpoolerStateVersion ||
      state.size != sizeof(SpoolerState))
    return kErrorInvalidData;
  // Counters that another process may have spoiled: ids must keep growing.
  if (state.next_printer_id == 0) state.next_printer_id = 1;
  if (state.next_job_id == 0) state.next_job_id = 1;
  // Failure names are terminated as well, since TakeInjectedFailure compares them with strcmp.
  for (InjectedFailure& f : state.failures) Terminate(f.function);
  // Only text is repaired; ids, orders and status bits stay as read, so duplicate ids or orders
  // can survive the check.
  for (StandInPrinter& p : state.printers) {
    Terminate(p.name), Terminate(p.server), Terminate(p.share), Terminate(p.ports);
    Terminate(p.driver), Terminate(p.comment), Terminate(p.location), Terminate(p.datatype);
    Terminate(p.print_processor), Terminate(p.driver_path);
  }
  for (StandInPort& p : state.ports) {
    Terminate(p.name), Terminate(p.monitor), Terminate(p.description);
  }
  for (StandInJob& j : state.jobs) {
    Terminate(j.machine), Terminate(j.user), Terminate(j.document), Terminate(j.notify);
    Terminate(j.datatype), Terminate(j.print_processor), Terminate(j.status_text);
  }
  return kSpoolerOk;
}

// Returns the first match in slot order. A null or empty name finds nothing, and the id test skips
// free slots even if their name bytes still hold text.
int FindStandInPrinter(const SpoolerState& state, const char* name) {
  if (!name || !*name) return -1;
  for (size_t i = 0; i < kMaxStandInPrinters; ++i)
    if (state.printers[i].id != 0 && EqualNoCase(state.printers[i].name, name))
      return static_cast<int>(i);
  return -1;
}

int FindStandInPrinterById(const SpoolerState& state, uint32_t id) {
  // 0 is refused because every free slot has id 0.
  if (id == 0) return -1;
  for (size_t i = 0; i < kMaxStandInPrinters; ++i)
    if (state.printers[i].id == id) return static_cast<int>(i);
  return -1;
}

// Ports mark use with in_use rather than an id; names are compared without regard to case.
int FindStandInPort(const SpoolerState& state, const char* name) {
  if (!name || !*name) return -1;
  for (size_t i = 0; i < kMaxStandInPorts; ++i)
    if (state.ports[i].in_use && EqualNoCase(state.ports[i].name, name))
      return static_cast<int>(i);
  return -1;
}

// Both ids must match, so a job id given under another printer is not found.
int FindStandInJob(const SpoolerState& state, uint32_t printer_id, uint32_t job_id) {
  if (job_id == 0) return -1;
  for (size_t i = 0; i < kMaxStandInJobs; ++i)
    if (state.jobs[i].id == job_id && state.jobs[i].printer_id == printer_id)
      return static_cast<int>(i);
  return -1;
}

// "0x1F" takes base 16 and gives 31, "010" gives 10, and "0x" alone leaves nothing after the
// prefix and is refused. *value is written only on success, so a failed parse leaves the target as
// it was.
bool ParseStandInNumber(const char* text, uint32_t* value) {
  if (!text) return false;
  uint64_t base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (!*text) return false;
  uint64_t v = 0;
  for (; *text; ++text) {
    const char c = *text;
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint64_t>(c - 'A' + 10);
    else return false;
    v = v * base + digit;
    // v is at most 0xFFFFFFFF before each step, so v * 16 + 15 stays far below 2^64. "4294967296"
    // fails here on its last digit.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// The list ends at the entry with a null name. Names are compared case-sensitively with strcmp,
// and a null name matches no entry.
const StandInField* FindStandInField(const StandInField* fields, const char* name) {
  for (; fields->name; ++fields)
    if (name && !std::strcmp(fields->name, name)) return fields;
  return nullptr;
}

uint32_t AddStandInPrinter(SpoolerState& state, const char* name, const char* server,
                           const char* share, const char* ports, const char* driver) {
  if (!name || !*name || std::strchr(name, ',') || !driver || !*driver || !ports)
    return kErrorInvalidParameter;
  bool connection = server && *server;
  // A connection's server must be two backslashes and at least one more character: "\\h" passes,
  // "\\" does not.
  if (connection && (server[0] != '\\' || server[1] != '\\' || !server[2]))
    return kErrorInvalidName;
  if (FindStandInPrinter(state, name) >= 0) return kErrorPrinterAlreadyExists;
  // A connection's ports are stored unchecked, even when empty.
  if (!connection && !PortsExist(state, ports)) return kErrorUnknownPort;
  for (StandInPrinter& p : state.printers) {
    if (p.id != 0) continue;
    // The record is built in a local copy and assigned only after every store succeeds, so an
    // over-long field leaves the slot free; the error returns at once without trying other slots.
    StandInPrinter fresh{};
    if (!Store(fresh.name, name) || !Store(fresh.server, server) || !Store(fresh.share, share) ||
        !Store(fresh.ports, ports) || !Store(fresh.driver, driver))
      return kErrorInvalidParameter;
    // The id comes from the counter, and a counter that wraps skips 0 so the id never reads as a
    // free slot.
    fresh.id = state.next_printer_id++;
    if (state.next_printer_id == 0) state.next_printer_id = 1;
    fresh.attributes = connection ? kPrinterAttributeNetwork | kPrinterAttributeShared
                                  : kPrinterAttributeLocal;
    if (!connection && share && *share) fresh.attributes |= kPrinterAttributeShared;
    fresh.priority = 1;
    fresh.default_priority = 1;
    fresh.allowed_access = kPrinterAllAccess;
    // The results are ignored because both literals fit the 32-byte fields.
    Store(fresh.datatype, "RAW");
    Store(fresh.print_processor, "WinPrint");
    p = fresh;
    return kSpoolerOk;
  }
  return kErrorOutOfMemory;
}

uint32_t RemoveStandInPrinter(SpoolerState& state, const char* name) {
  int index = FindStandInPrinter(state, name);
  if (index < 0) return kErrorInvalidPrinterName;
  // The id is read before the slot is zeroed, because the jobs are matched by it.
  uint32_t id = state.printers[index].id;
  for (size_t i = 0; i < kMaxStandInJobs; ++i)
    if (state.jobs[i].id != 0 && state.jobs[i].printer_id == id) RemoveJobAt(state, i);
  std::memset(&state.printers[index], 0, sizeof(StandInPrinter));
  return kSpoolerOk;
}

uint32_t RenameStandInPrinter(SpoolerState& state, const char* name, const char* new_name) {
  int index = FindStandInPrinter(state, name);
  if (index < 0) return kErrorInvalidPrinterName;
  if (!new_name || !*new_name || std::strchr(new_name, ',')) return kErrorInvalidParameter;
  int other = FindStandInPrinter(state, new_name);
  // other == index lets a rename that changes only case succeed.
  if (other >= 0 && other != index) return kErrorPrinterAlreadyExists;
  if (!Store(state.printers[index].name, new_name)) return kErrorInvalidParameter;
  return kSpoolerOk;
}

uint32_t SetStandInPrinterField(SpoolerState& state, const char* name, const char* field,
                                const char* value) {
  int index = FindStandInPrinter(state, name);
  if (index < 0) return kErrorInvalidPrinterName;
  if (!field || !value) return kErrorInvalidParameter;
  StandInPrinter& p = state.printers[index];
  uint32_t* number = nullptr;
  if (!std::strcmp(field, "status")) number = &p.status;
  else if (!std::strcmp(field, "attributes")) number = &p.attributes;
  else if (!std::strcmp(field, "access")) number = &p.allowed_access;
  else if (!std::strcmp(field, "priority")) number = &p.priority;
  // Numeric fields parse straight into the printer; on a parse failure the field keeps its old
  // value.
  if (number) return ParseStandInNumber(value, number) ? kSpoolerOk : kErrorInvalidParameter;

  bool stored;
  if (!std::strcmp(field, "share")) {
    stored = Store(p.share, value);
    // Only a local printer's shared attribute follows the share name; a connection keeps its
    // attributes.
    if (stored && p.server[0] == '\0') {
      if (*value) p.attributes |= kPrinterAttributeShared;
      else p.attributes &= ~kPrinterAttributeShared;
    }
  } else if (!std::strcmp(field, "ports")) {
    // As in AddStandInPrinter, ports are checked only for a local printer, and the check runs
    // before the store so a bad list changes nothing.
    if (p.server[0] == '\0' && !PortsExist(state, value)) return kErrorUnknownPort;
    stored = Store(p.ports, value);
  } else if (!std::strcmp(field, "driver")) {
    // An empty driver is refused, as AddStandInPrinter refuses one.
    if (!*value) return kErrorInvalidParameter;
    stored = Store(p.driver, value);
  } else if (!std::strcmp(field, "comment")) stored = Store(p.comment, value);
  else if (!std::strcmp(field, "location")) stored = Store(p.location, value);
  else if (!std::strcmp(field, "datatype")) stored = Store(p.datatype, value);
  else if (!std::strcmp(field, "driverpath")) stored = Store(p.driver_path, value);
  else return kErrorInvalidParameter;
  return stored ? kSpoolerOk : kErrorInvalidParameter;
}

uint32_t AddStandInPort(SpoolerState& state, const char* name, const char* monitor,
                        const char* description, uint32_t type) {
  if (!name || !*name || std::strchr(name, ',')) return kErrorInvalidParameter;
  // Names compare case-insensitively, so "lpt1:" duplicates "LPT1:".
  if (FindStandInPort(state, name) >= 0) return kErrorAlreadyExists;
  for (StandInPort& p : state.ports) {
    if (p.in_use) continue;
    // Built aside and assigned whole, so a failed store leaves the slot free.
    StandInPort fresh{};
    if (!Store(fresh.name, name) || !Store(fresh.monitor, monitor) ||
        !Store(fresh.description, description))
      return kErrorInvalidParameter;
    fresh.in_use = 1;
    fresh.type = type;
    p = fresh;
    return kSpoolerOk;
  }
  return kErrorOutOfMemory;
}

uint32_t RemoveStandInPort(SpoolerState& state, const char* name) {
  int index = FindStandInPort(state, name);
  if (index < 0) return kErrorUnknownPort;
  // Printers hold port names as text in their lists, so a port a local printer names cannot go.
  if (PortInUse(state, state.ports[index].name)) return kErrorBusy;
  std::memset(&state.ports[index], 0, sizeof(StandInPort));
  return kSpoolerOk;
}

uint32_t RenameStandInPort(SpoolerState& state, const char* name, const char* new_name) {
  int index = FindStandInPort(state, name);
  if (index < 0) return kErrorUnknownPort;
  if (!new_name || !*new_name || std::strchr(new_name, ',')) return kErrorInvalidParameter;
  int other = FindStandInPort(state, new_name);
  if (other >= 0 && other != index) return kErrorAlreadyExists;
  // Checked after the duplicate test, so a clashing name gives kErrorAlreadyExists even for a busy
  // port.
  if (PortInUse(state, state.ports[index].name)) return kErrorBusy;
  return Store(state.ports[index].name, new_name) ? kSpoolerOk : kErrorInvalidParameter;
}

uint32_t SetStandInPortField(SpoolerState& state, const char* name, const char* field,
                             const char* value) {
  int index = FindStandInPort(state, name);
  if (index < 0) return kErrorUnknownPort;
  if (!field || !value) return kErrorInvalidParameter;
  StandInPort& p = state.ports[index];
  bool stored;
  if (!std::strcmp(field, "type")) stored = ParseStandInNumber(value, &p.type);
  else if (!std::strcmp(field, "monitor")) stored = Store(p.monitor, value);
  else if (!std::strcmp(field, "description")) stored = Store(p.description, value);
  else return kErrorInvalidParameter;
  return stored ? kSpoolerOk : kErrorInvalidParameter;
}

uint32_t AddStandInJob(SpoolerState& state, const char* printer, const NewStandInJob& job,
                       uint32_t* job_id) {
  int index = FindStandInPrinter(state, printer);
  if (index < 0) return kErrorInvalidPrinterName;
  const StandInPrinter& p = state.printers[index];
  for (StandInJob& j : state.jobs) {
    if (j.id != 0) continue;
    StandInJob fresh{};
    // notify is filled from the user name, not from a field of NewStandInJob.
    if (!Store(fresh.document, job.document) || !Store(fresh.user, job.user) ||
        !Store(fresh.machine, job.machine) || !Store(fresh.notify, job.user))
      return kErrorInvalidParameter;
    // Printer and job datatype and print_processor fields share the 32-byte width, so these copies
    // fit and their results are ignored.
    Store(fresh.datatype, p.datatype);
    Store(fresh.print_processor, p.print_processor);
    fresh.id = state.next_job_id++;
    if (state.next_job_id == 0) state.next_job_id = 1;
    fresh.printer_id = p.id;
    // next_order is shared by all printers, so a new job sorts after every existing job of its
    // printer.
    fresh.order = state.next_order++;
    fresh.status = job.status;
    fresh.priority = 1;
    fresh.size = job.size;
    fresh.total_pages = job.total_pages;
    std::memcpy(fresh.submitted, job.submitted, sizeof(fresh.submitted));
    j = fresh;
    if (job_id) *job_id = fresh.id;
    return kSpoolerOk;
  }
  return kErrorOutOfMemory;
}

uint32_t SetStandInJobField(SpoolerState& state, const char* printer, uint32_t job_id,
                            const char* field, const char* value) {
  int p = FindStandInPrinter(state, printer);
  if (p < 0) return kErrorInvalidPrinterName;
  int index = FindStandInJob(state, state.printers[p].id, job_id);
  // A missing job and a null field or value give the same error.
  if (index < 0 || !field || !value) return kErrorInvalidParameter;
  StandInJob& j = state.jobs[index];
  uint32_t* number = nullptr;
  if (!std::strcmp(field, "status")) number = &j.status;
  else if (!std::strcmp(field, "size")) number = &j.size;
  else if (!std::strcmp(field, "pages")) number = &j.total_pages;
  else if (!std::strcmp(field, "printed")) number = &j.pages_printed;
  else if (!std::strcmp(field, "priority")) number = &j.priority;
  if (number) return ParseStandInNumber(value, number) ? kSpoolerOk : kErrorInvalidParameter;
  bool stored;
  if (!std::strcmp(field, "document")) stored = Store(j.document, value);
  else if (!std::strcmp(field, "user")) stored = Store(j.user, value);
  else if (!std::strcmp(field, "datatype")) stored = Store(j.datatype, value);
  else if (!std::strcmp(field, "statustext")) stored = Store(j.status_text, value);
  else return kErrorInvalidParameter;
  return stored ? kSpoolerOk : kErrorInvalidParameter;
}

uint32_t AdvanceStandInJob(SpoolerState& state, const char* printer, uint32_t job_id,
                           bool* removed) {
  *removed = false;
  int p = FindStandInPrinter(state, printer);
  if (p < 0) return kErrorInvalidPrinterName;
  int index = FindStandInJob(state, state.printers[p].id, job_id);
  if (index < 0) return kErrorInvalidParameter;
  StandInJob& j = state.jobs[index];
  // The tests run in this order, so deleting or printed wins. A spooling job loses Spooling and
  // becomes queued; a queued job gains Printing; a printing job swaps Printing and Restart for
  // Printed, with pages_printed set to total_pages; a printed job is removed.
  if (j.status & (kJobStatusDeleting | kJobStatusPrinted)) {
    RemoveJobAt(state, static_cast<size_t>(index));
    *removed = true;
  } else if (j.status & kJobStatusSpooling) {
    j.status &= ~kJobStatusSpooling;
  } else if (j.status & kJobStatusPrinting) {
    j.status = (j.status & ~(kJobStatusPrinting | kJobStatusRestart)) | kJobStatusPrinted;
    j.pages_printed = j.total_pages;
  } else {
    j.status |= kJobStatusPrinting;
  }
  return kSpoolerOk;
}

size_t StandInJobsInOrder(const SpoolerState& state, uint32_t printer_id,
                          uint16_t (&indices)[kMaxStandInJobs]) {
  // Indices are gathered in slot order, which the stable sort below keeps for equal orders.
  size_t count = 0;
  for (size_t i = 0; i < kMaxStandInJobs; ++i)
    if (state.jobs[i].id != 0 && state.jobs[i].printer_id == printer_id)
      indices[count++] = static_cast<uint16_t>(i);
  // Insertion sort by queue order; ties (a spoiled state) keep slot order.
  for (size_t i = 1; i < count; ++i) {
    uint16_t v = indices[i];
    size_t k = i;
    // The strict > keeps equal orders in slot order; indices[k - 1] is shifted right until v's
    // place is found.
    while (k > 0 && state.jobs[indices[k - 1]].order > state.jobs[v].order) {
      indices[k] = indices[k - 1];
      --k;
    }
    indices[k] = v;
  }
  return count;
}

uint32_t StandInJobPosition(const SpoolerState& state, size_t job_index) {
  // Gives 0 for an index past the array or for a free slot, so 1 is the first real position.
  if (job_index >= kMaxStandInJobs || state.jobs[job_index].id == 0) return 0;
  uint16_t indices[kMaxStandInJobs];
  size_t count = StandInJobsInOrder(state, state.jobs[job_index].printer_id, indices);
  for (size_t i = 0; i < count; ++i)
    if (indices[i] == job_index) return static_cast<uint32_t>(i + 1);
  return 0;
}

uint32_t StandInJobCount(const SpoolerState& state, uint32_t printer_id) {
  uint32_t count = 0;
  for (const StandInJob& j : state.jobs)
    if (j.id != 0 && j.printer_id == printer_id) ++count;
  return count;
}

uint32_t ControlStandInPrinter(SpoolerState& state, size_t printer_index, uint32_t command,
                               uint32_t* jobs_removed) {
  *jobs_removed = 0;
  // Takes a slot index, which is checked for range and for a live printer before use.
  if (printer_index >= kMaxStandInPrinters || state.printers[printer_index].id == 0)
    return kErrorInvalidPrinterName;
  StandInPrinter& p = state.printers[printer_index];
  switch (command) {
    case kPrinterControlPause:
      p.status |= kPrinterStatusPaused;
      return kSpoolerOk;
    case kPrinterControlResume:
      p.status &= ~kPrinterStatusPaused;
      return kSpoolerOk;
    case kPrinterControlPurge:
      // Purge removes every job of the printer at once, whatever its status, while a job cancel
      // only marks printing or spooling jobs.
      for (size_t i = 0; i < kMaxStandInJobs; ++i)
        if (state.jobs[i].id != 0 && state.jobs[i].printer_id == p.id) {
          RemoveJobAt(state, i);
          ++*jobs_removed;
        }
      return kSpoolerOk;
    default:
      return kErrorInvalidParameter;
  }
}

uint32_t ControlStandInJob(SpoolerState& state, size_t printer_index, uint32_t job_id,
                           uint32_t command, uint32_t rights, const char* user, bool* removed) {
  *removed = false;
  if (printer_index >= kMaxStandInPrinters || state.printers[printer_index].id == 0)
    return kErrorInvalidPrinterName;
  int index = FindStandInJob(state, state.printers[printer_index].id, job_id);
  if (index < 0) return kErrorInvalidParameter;
  StandInJob& j = state.jobs[index];
  // Administer rights cover every job; use rights cover only jobs whose owner matches user, and a
  // null user matches nothing.
  bool allowed = (rights & kPrinterAccessAdminister) ||
                 ((rights & kPrinterAccessUse) && user && EqualNoCase(j.user, user));
  // The command range is checked before rights, so a bad command gives kErrorInvalidParameter even
  // to a caller without rights; cancel (3) and delete (5) share the default branch.
  if (command < kJobControlPause || command > kJobControlDelete) return kErrorInvalidParameter;
  if (!allowed) return kErrorAccessDenied;
  switch (command) {
    case kJobControlPause:
      j.status |= kJobStatusPaused;
      break;
    case kJobControlResume:
      j.status &= ~kJobStatusPaused;
      break;
    case kJobControlRestart:
      // Restart is ignored for a job being deleted; otherwise Printed is cleared, Restart set and
      // the page count reset.
      if (!(j.status & kJobStatusDeleting)) {
        j.status = (j.status & ~kJobStatusPrinted) | kJobStatusRestart;
        j.pages_printed = 0;
      }
      break;
    default:  // cancel, delete
      // A job that is printing or spooling is only marked, and AdvanceStandInJob removes it on its
      // next step.
      if (j.status & (kJobStatusPrinting | kJobStatusSpooling)) {
        j.status |= kJobStatusDeleting;
      } else {
        RemoveJobAt(state, static_cast<size_t>(index));
        *removed = true;
      }
      break;
  }
  return kSpoolerOk;
}

uint32_t MoveStandInJob(SpoolerState& state, size_t printer_index, uint32_t job_id,
                        uint32_t position, uint32_t rights) {
  if (printer_index >= kMaxStandInPrinters || state.printers[printer_index].id == 0)
    return kErrorInvalidPrinterName;
  uint32_t printer_id = state.printers[printer_index].id;
  int index = FindStandInJob(state, printer_id, job_id);
  if (index < 0) return kErrorInvalidParameter;
  // Rights are checked after the lookup, so an unknown job gives kErrorInvalidParameter first.
  if (!(rights & kPrinterAccessAdminister)) return kErrorAccessDenied;
  uint16_t indices[kMaxStandInJobs];
  size_t count = StandInJobsInOrder(state, printer_id, indices);
  // Position is 1-based and must lie within the queue.
  if (position < 1 || position > count) return kErrorInvalidParameter;
  // Take the job out of the order and put it back at position, then renumber the queue.
  size_t from = 0;
  while (indices[from] != index) ++from;
  // With queue A B C D and D moved to position 2: from is 3, so the removal loop does nothing. The
  // shift loop then copies C into slot 3 and B into slot 2, and D goes into slot 1, giving A D B
  // C.
  uint16_t moved = indices[from];
  for (size_t i = from; i + 1 < count; ++i) indices[i] = indices[i + 1];
  for (size_t i = count - 1; i > position - 1; --i) indices[i] = indices[i - 1];
  indices[position - 1] = moved;
  // Fresh orders from next_order renumber the whole queue above every earlier order, so later jobs
  // still sort after it.
  for (size_t i = 0; i < count; ++i) state.jobs[indices[i]].order = state.next_order++;
  return kSpoolerOk;
}

uint32_t InjectStandInFailure(SpoolerState& state, const char* function, uint32_t error,
                              uint32_t count) {
  if (!function || !*function || error == 0) return kErrorInvalidParameter;
  InjectedFailure* free_slot = nullptr;
  for (InjectedFailure& f : state.failures) {
    // An active entry for the same function (the last one found) is reused, so a second injection
    // replaces its error and count instead of adding an entry.
    if (f.count != 0 && !std::strcmp(f.function, function)) free_slot = &f;
  }
  // Otherwise the first slot with a count of 0 is taken.
  if (!free_slot)
    for (InjectedFailure& f : state.failures)
      if (f.count == 0) {
        free_slot = &f;
        break;
      }
  if (!free_slot) return kErrorOutOfMemory;
  if (!Store(free_slot->function, function)) return kErrorInvalidParameter;
  free_slot->error = error;
  free_slot->count = count;
  return kSpoolerOk;
}

uint32_t TakeInjectedFailure(SpoolerState& state, const char* function) {
  for (InjectedFailure& f : state.failures) {
    // The first active entry for the function is counted down; once its count reaches 0 it is
    // skipped, and the function stops failing.
    if (f.count != 0 && !std::strcmp(f.function, function)) {
      --f.count;
      return f.error;
    }
  }
  return 0;
}

}  // namespace zp
