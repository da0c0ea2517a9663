/*
 * Answers property reads against an SNMP device. kMibOperationTable maps each requested id to one
 * of five reads, and each read is a small state machine driven by manager callbacks.
 * ReadPrinterData runs a request's lists one by one within a single time budget, calling
 * ReadProperty for each. ReadProperty publishes a stack Read as active_read_, takes the first step
 * from BeginRead, hands it to Continue, and waits on event_ until Finish marks the read done.
 * Replies return through OnReadResponse or OnReadRows, which find the read by the serial behind a
 * heap tag and compute the next Continuation under read_lock_. The memory, colorant and option
 * answers are cached across reads until ResetCaches clears them.
 */
#include "agent/portable/mib_property_reads.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "agent/portable/mib_device.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/request_codes.h"

namespace zp {

namespace {

// Private MIB objects of the reads.
constexpr MibObjectHandle kVariableName = 0x10000198;
constexpr MibObjectHandle kVariableValue = 0x10000199;
constexpr MibObjectHandle kStorageType = 0x100000C5;
constexpr MibObjectHandle kStorageSize = 0x100000C6;
constexpr MibObjectHandle kColorantName = 0x1000024C;
constexpr MibObjectHandle kColorantLevel = 0x1000024D;
// Printer MIB columns.
constexpr MibObjectHandle kDuplexColumn = 0x30077;
constexpr MibObjectHandle kOutputColumn = 0x3003C;
constexpr MibObjectHandle kInputNameColumn = 0x3002A;

// The storage-type value that OnMemoryRows counts as RAM; rows of any other type are left out of
// the total.
constexpr uint32_t kStorageRam = 4;
// Size of the colorants_ cache; walked rows past the eighth are ignored for both names and levels.
constexpr size_t kColorants = 8;
constexpr size_t kColorantNameLength = 63;
constexpr size_t kColorantLevelLength = 31;
constexpr size_t kInputNames = 8;
constexpr size_t kInputNameLength = 63;
// Counts both set retries after a general error and restarts after a name mismatch; the fourth
// counted attempt ends the read with kMibReadTooManyAttempts.
constexpr uint32_t kAttemptLimit = 4;
// MibReadValue types: kTypeCode for looked-up numbers, kTypeStatus for status gets, kTypeText for
// text and for the "?" unknown answer.
constexpr uint16_t kTypeCode = 1;
constexpr uint16_t kTypeStatus = 2;
constexpr uint16_t kTypeText = 3;

// Each name here is written to the private name object and read back with its value; ids 0xE1 to
// 0xE6 are the cassette sizes, whose paper names are turned into codes.
const DeviceOperationEntry kVariableEntries[] = {
    {0x40037, "COMMON:TRAY-NAME", 0},      {0x40038, "COMMON:CASSETTE1-NAME", 0},
    {0x40039, "COMMON:CASSETTE2-NAME", 0}, {0x4003A, "COMMON:CASSETTE3-NAME", 0},
    {0x40060, "COMMON:CASSETTE4-NAME", 0}, {0x40061, "COMMON:CASSETTE5-NAME", 0},
    {0x40062, "COMMON:CASSETTE6-NAME", 0}, {0x40026, "COMMON:SPOOL-RAM", 0},
    {0x40018, "COMMON:STAPLE-MODE", 0},    {0x4000C, "COMMON:ENVTRAY-SIZE", 0},
    {0xE1, "COMMON:CASSETTE1-SIZE", 0},    {0xE2, "COMMON:CASSETTE2-SIZE", 0},
    {0xE3, "COMMON:CASSETTE3-SIZE", 0},    {0xE4, "COMMON:CASSETTE4-SIZE", 0},
    {0xE5, "COMMON:CASSETTE5-SIZE", 0},    {0xE6, "COMMON:CASSETTE6-SIZE", 0}};
const DeviceOperationEntry kMemoryEntries[] = {{0x20006, "CONFIG:MEMORY", 0}};
// The entry name is the colorant sought; OnTonerRows and BeginRead compare it case-insensitively
// with the walked names, which are stored upper-cased.
const DeviceOperationEntry kTonerEntries[] = {
    {0xDC, "YELLOW", 1}, {0xDD, "MAGENTA", 1}, {0xDE, "CYAN", 1}, {0xDF, "BLACK", 1}};
// These entries carry no name: BeginRead tells the three option reads apart by their id alone.
const DeviceOperationEntry kOptionEntries[] = {
    {kMibDuplexOption, nullptr, 1}, {kMibOutputOption, nullptr, 1}, {kMibInputNames, nullptr, 1}};
// Unnamed status ids; BeginRead's kMibReadStatus switch maps each of them to the object it gets.
const DeviceOperationEntry kStatusEntries[] = {
    {0x10003, nullptr, 0}, {0x10004, nullptr, 0}, {0x10001, nullptr, 0}, {0x10040, nullptr, 0}};

struct PaperName {
  const char* name;
  uint32_t code;
};
// Exact, case-sensitive names; HAGAKI and POSTCARD share code 14, so a code does not map back to a
// single name.
constexpr PaperName kPaperNames[] = {
    {"A3", 1},         {"A4", 2},         {"A5", 3},           {"A6", 4},
    {"A7", 5},         {"B4", 6},         {"B5", 7},           {"B6", 8},
    {"B7", 9},         {"EXECUTIVE", 10}, {"LEDGER", 11},      {"LEGAL", 12},
    {"LETTER", 13},    {"HAGAKI", 14},    {"POSTCARD", 14},    {"USERPAPER", 19},
    {"ENVELOPE", 26},  {"ENVELOPE-K2", 27}};

// Linear scan; *code is left untouched when no name matches.
bool ExactPaperCode(const std::string& name, uint32_t* code) {
  for (const PaperName& p : kPaperNames)
    if (name == p.name) {
      *code = p.code;
      return true;
    }
  return false;
}

// The "?" text answer for anything the device cannot supply; the read still ends with result 0
// unless a step sets another result.
MibReadValue Unknown() { return {kTypeText, 0, "?"}; }
MibReadValue Number(uint16_t type, uint32_t n) { return {type, n, std::string()}; }
MibReadValue Text(std::string text) { return {kTypeText, 0, std::move(text)}; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

// Linear search by handle; null when the handle is absent, when count is 0, or when entries is
// null.
const MibValue* EntryValue(uint16_t count, const MibVarEntry* entries, MibObjectHandle handle) {
  for (uint16_t i = 0; i < count && entries; ++i)
    if (entries[i].handle == handle) return entries[i].value;
  return nullptr;
}

}  // namespace

// Each count must equal its array's length, because FindMibOperation indexes entries up to count;
// the final row's count of 0 ends the scan.
const MibOperationRow kMibOperationTable[] = {
    {kVariableEntries, 16, kMibReadVariable},
    {kMemoryEntries, 1, kMibReadMemory},
    {kTonerEntries, 4, kMibReadToner},
    {kOptionEntries, 3, kMibReadOption},
    {kStatusEntries, 4, kMibReadStatus},
    {nullptr, 0, kMibReadVariable}};

// Scans rows in table order and returns the first entry with the id; *row and *name are written
// only on a match.
bool FindMibOperation(uint32_t id, MibReadRow* row, const char** name) {
  for (const MibOperationRow* r = kMibOperationTable; r->count != 0; ++r)
    for (uint32_t i = 0; i < r->count; ++i)
      if (r->entries[i].id == id) {
        *row = r->read;
        *name = r->entries[i].name;
        return true;
      }
  return false;
}

// Example: "A4R" misses the exact lookup, loses its last R and finds "A4", giving 2. "A4RR" strips
// only one R, so "A4R" misses and the call is false. "R" is too short to strip.
bool MibPaperCode(const std::string& name, uint32_t* code) {
  if (ExactPaperCode(name, code)) return true;
  return name.size() > 1 && name.back() == 'R' &&
         ExactPaperCode(name.substr(0, name.size() - 1), code);
}

// --- the read in progress -------------------------------------------------------------

struct QNMibDevice::Read {
  // Replies and Finish carry this serial; any that name another serial are ignored, so an old
  // request cannot end a newer read.
  uint32_t serial = 0;
  uint32_t id = 0;
  std::string name;
  MibReadRow row = kMibReadVariable;
  // result and done are written only by Finish, under read_lock_; ReadProperty polls done under
  // the same lock.
  int32_t result = 0;
  bool done = false;
  std::vector<MibReadValue> values;
  uint32_t attempts = 0;  // retries and restarts of the variable read
  bool getting = false;   // the variable read's get is out (else its set)
  MibObjectHandle walking = 0;  // the column being walked
};

// kDone ends the read with Continuation::result; each other step names the manager request that
// Continue issues next.
enum class QNMibDevice::Step { kDone, kSetVariable, kGetVariable, kWalk, kGet };

struct QNMibDevice::Continuation {
  Step step = Step::kDone;
  int32_t result = 0;            // kDone: the read's result
  MibObjectHandle object = 0;    // kWalk: the column; kGet: the object
  std::string text;              // kSetVariable: the variable's name
  int32_t start_failure = 0;     // the result when the request cannot start; 0: its error
};

// The caches are cleared under read_lock_, and model_known_ separately under the device lock; the
// two locks are never held together here.
void QNMibDevice::ResetCaches() {
  {
    std::lock_guard<std::mutex> hold(read_lock_);
    memory_mask_ = 0;
    memory_total_ = 0;
    colorants_.assign(kColorants, Colorant{});
    duplex_answer_ = -1;
    output_answer_ = -1;
    input_names_known_ = false;
    input_names_.clear();
  }
  LockDevice();
  model_known_ = false;
  UnlockDevice();
}

// The tag passed to the manager is the address of a CallTag owned by tags_; it stays valid until
// TakeTag or DropTags removes it.
uintptr_t QNMibDevice::NewTag(uint32_t serial) {
  std::lock_guard<std::mutex> hold(read_lock_);
  tags_.push_back(std::make_unique<CallTag>(CallTag{this, serial}));
  return reinterpret_cast<uintptr_t>(tags_.back().get());
}

// A false return means the tag was already taken or dropped, and the caller discards the reply.
bool QNMibDevice::TakeTag(uintptr_t context, uint32_t* serial) {
  std::lock_guard<std::mutex> hold(read_lock_);
  for (auto it = tags_.begin(); it != tags_.end(); ++it)
    if (reinterpret_cast<uintptr_t>(it->get()) == context) {
      *serial = (*it)->serial;
      tags_.erase(it);
      return true;
    }
  return false;
}

void QNMibDevice::DropTags() {
  std::lock_guard<std::mutex> hold(read_lock_);
  tags_.clear();
}

// A serial mismatch is ignored, so a late failure cannot end a newer read. The event is set after
// the lock is released.
void QNMibDevice::Finish(uint32_t serial, int32_t result) {
  {
    std::lock_guard<std::mutex> hold(read_lock_);
    if (active_read_ == nullptr || active_read_->serial != serial) return;
    active_read_->result = result;
    active_read_->done = true;
  }
  event_->Set();
}

// Called without read_lock_ held, after the step was computed under it, so the manager may call
// back at once.
void QNMibDevice::Continue(uint32_t serial, const Continuation& next) {
  if (next.step == Step::kDone) {
    Finish(serial, next.result);
    return;
  }
  const uint32_t session = session_.load();
  // With no session or no manager, the read ends with -1 and no tag is created.
  if (session == 0 || manager_ == nullptr) {
    Finish(serial, -1);
    return;
  }
  // The tag exists before the request goes out, so a reply that arrives before the call returns
  // still finds it.
  const uintptr_t tag = NewTag(serial);
  int32_t r = 0;
  switch (next.step) {
    case Step::kSetVariable: {
      // The name goes as an OCTET STRING value of its own length.
      std::vector<uint8_t> storage(kMibValueHeaderSize + std::max<size_t>(next.text.size(), 4));
      auto* value = reinterpret_cast<MibValue*>(storage.data());
      value->type = kTagOctetString;
      value->length = static_cast<uint16_t>(next.text.size());
      std::memcpy(ValueBytes(value), next.text.data(), next.text.size());
      const MibVarEntry entry{kVariableName, value};
      r = manager_->Set(session, kMibDeviceCommunity, 1, &entry, &QNMibDevice::OnReadResponse, tag);
      break;
    }
    case Step::kGetVariable: {
      // Name and value in one request: both fit in one message for every community.
      static const MibObjectHandle kPair[] = {kVariableName, kVariableValue};
      r = manager_->Get(session, kMibDeviceCommunity, 2, kPair, &QNMibDevice::OnReadResponse, tag);
      break;
    }
    case Step::kGet:
      r = manager_->Get(session, kMibDeviceCommunity, 1, &next.object,
                        &QNMibDevice::OnReadResponse, tag);
      break;
    case Step::kWalk:
      r = manager_->Walk(session, kMibDeviceCommunity, next.object, &QNMibDevice::OnReadRows, tag);
      break;
    case Step::kDone:
      break;
  }
  // On a failed start the tag is taken back, so no later callback can use it. The read ends with
  // start_failure if that is set; otherwise with r when r is negative, or -1 when r is positive.
  if (r != 0) {
    uint32_t ignored;
    TakeTag(tag, &ignored);
    Finish(serial, next.start_failure != 0 ? next.start_failure : (r < 0 ? r : -1));
  }
}

template <typename Handle>
void QNMibDevice::OnReply(uintptr_t context, Handle handle) {
  // context is the CallTag address given to the manager, and its device field leads back to this
  // object.
  QNMibDevice* self = reinterpret_cast<CallTag*>(context)->device;
  uint32_t serial = 0;
  if (!self->TakeTag(context, &serial)) return;
  Continuation next;
  {
    std::lock_guard<std::mutex> hold(self->read_lock_);
    Read* read = self->active_read_;
    // Replies for a read that has already finished, or that is no longer active, are dropped
    // without starting another step.
    if (read == nullptr || read->serial != serial || read->done) return;  // its wait gave up
    // The handler runs under read_lock_, so it can update the shared caches and read.values;
    // Continue runs after the lock is released.
    next = handle(*self, *read);
  }
  self->Continue(serial, next);
}

void QNMibDevice::OnReadResponse(const DeviceAddressPair* from, uint32_t session, int32_t result,
                                 uint16_t community, uint16_t count, MibVarEntry* entries,
                                 uintptr_t context) {
  OnReply(context, [&](QNMibDevice& self, Read& read) {
    // Only status reads use single gets here, so every other get or set reply belongs to the
    // variable read's set-then-get pair.
    return read.row == kMibReadStatus ? self.OnStatusReadReply(read, result, count, entries)
                                      : self.OnVariableReply(read, result, count, entries);
  });
}

void QNMibDevice::OnReadRows(const DeviceAddressPair* from, uint32_t session, int32_t result,
                             uint16_t community, uint16_t count, MibRowEntry* rows,
                             uintptr_t context) {
  OnReply(context, [&](QNMibDevice& self, Read& read) {
    return self.OnWalkReply(read, result, count, rows);
  });
}

// --- the reads, under the read lock ---------------------------------------------------

QNMibDevice::Continuation QNMibDevice::BeginRead(Read& read) {
  // c starts as kDone with result 0, so answer() ends the read successfully with the cached value
  // and sends no request.
  Continuation c;
  auto answer = [&](MibReadValue v) {
    read.values.push_back(std::move(v));
    return c;
  };
  auto walk = [&](MibObjectHandle column) {
    c.step = Step::kWalk;
    c.object = column;
    read.walking = column;
    return c;
  };
  switch (read.row) {
    case kMibReadVariable:
      c.step = Step::kSetVariable;
      c.text = read.name;
      return c;
    case kMibReadMemory:
      // A mask of 0 means no RAM row is known yet, and the type column is walked first. A total of
      // 0 is never served from the cache.
      if (memory_mask_ == 0) return walk(kStorageType);
      if (memory_total_ != 0) return answer(Number(kTypeCode, memory_total_));
      return walk(kStorageSize);
    // Names persist across requests, while ReadPrinterData clears the levels per request, so a
    // level is served from the cache only within one request.
    case kMibReadToner: {
      const bool named = std::any_of(colorants_.begin(), colorants_.end(),
                                     [](const Colorant& k) { return !k.name.empty(); });
      if (!named) return walk(kColorantName);
      for (const Colorant& k : colorants_)
        if (!k.level.empty() && SameTextIgnoringCase(k.name, read.name))
          return answer(Text(k.level));
      // The names are known but no usable level is cached for this name, so only the level column
      // is walked.
      return walk(kColorantLevel);
    }
    case kMibReadOption:
      // Only positive cached answers are reused; -1, set by ResetCaches, forces a walk.
      if (read.id == kMibDuplexOption) {
        if (duplex_answer_ > 0) return answer(Number(kTypeCode, duplex_answer_));
        return walk(kDuplexColumn);
      }
      if (read.id == kMibOutputOption) {
        if (output_answer_ > 0) return answer(Number(kTypeCode, output_answer_));
        return walk(kOutputColumn);
      }
      if (input_names_known_) {
        for (const std::string& name : input_names_) read.values.push_back(Text(name));
        return c;
      }
      return walk(kInputNameColumn);
    // Status values are never cached; each read issues one get.
    case kMibReadStatus:
      c.step = Step::kGet;
      switch (read.id) {
        case 0x10001: c.object = kMibModelName; break;
        case 0x10003: c.object = kMibStatusCode; break;
        case 0x10004: c.object = kMibErrorCode; break;
        case 0x10040: c.object = kMibOnlineState; break;
        default: c.step = Step::kDone; return answer(Unknown());
      }
      return c;
  }
  return answer(Unknown());
}

QNMibDevice::Continuation QNMibDevice::OnVariableReply(Read& read, int32_t result,
                                                       uint16_t count,
                                                       const MibVarEntry* entries) {
  Continuation c;
  // Each restart rewrites the name before getting again, so the get is always preceded by a
  // successful set.
  auto restart = [&]() {
    if (++read.attempts >= kAttemptLimit) {
      c.result = kMibReadTooManyAttempts;
      return c;
    }
    read.getting = false;
    c.step = Step::kSetVariable;
    c.text = read.name;
    return c;
  };
  // A time-out ends the read with an error in either phase, whereas the other failures answer "?".
  if (result == kMibResultTimedOut) {
    c.result = kMibReadTimedOut;
    return c;
  }
  // Set phase: success moves on to the paired get; a general error retries the set.
  if (!read.getting) {
    if (result == 0) {
      read.getting = true;
      c.step = Step::kGetVariable;
      return c;
    }
    if (result == kMibResultGeneralError) return restart();
    read.values.push_back(Unknown());  // no such name, bad value, and any other answer
    return c;
  }
  if (result != 0) {
    read.values.push_back(Unknown());
    return c;
  }
  // The name read back must be the one this read set, because the name and value objects are
  // shared by every reader of the device.
  const std::string name = MibValueText(EntryValue(count, entries, kVariableName));
  if (name != read.name) return restart();  // another reader wrote the variable in between
  const std::string value = MibValueText(EntryValue(count, entries, kVariableValue));
  // An empty value and the quoted "?" text both become the unknown answer.
  if (value.empty() || value == "\"?\"") {
    read.values.push_back(Unknown());
    return c;
  }
  uint32_t code = 0;
  // Only cassette-size ids convert paper names: "A4R" becomes Number(kTypeCode, 2), and a name
  // with no code stays as text.
  if (read.id >= kMibCassette1Size && read.id <= kMibCassette6Size && MibPaperCode(value, &code))
    read.values.push_back(Number(kTypeCode, code));
  else
    read.values.push_back(Text(value));
  return c;
}

QNMibDevice::Continuation QNMibDevice::OnStatusReadReply(Read& read, int32_t result,
                                                         uint16_t count,
                                                         const MibVarEntry* entries) {
  Continuation c;
  // Only the first entry is used; a failed or empty reply yields "?" with result 0, so even a
  // status time-out answers rather than failing.
  const MibValue* value = count > 0 && entries ? entries[0].value : nullptr;
  uint32_t n = 0;
  if (result != 0 || value == nullptr) {
    read.values.push_back(Unknown());
  } else if (read.id == 0x10001) {
    read.values.push_back(Text(MibValueText(value)));
  } else if (!MibValueNumber(value, &n)) {
    read.values.push_back(Unknown());
  } else if (read.id == 0x10040) {
    // The online state is accepted only as 3 or 4; any other number answers "?".
    read.values.push_back(n == 3 || n == 4 ? Number(kTypeStatus, n) : Unknown());
  } else {
    // Only the low 16 bits are kept, for example 0x12711 gives 10001.
    read.values.push_back(Number(kTypeStatus, n & 0xFFFF));
  }
  return c;
}

QNMibDevice::Continuation QNMibDevice::OnWalkReply(Read& read, int32_t result, uint16_t count,
                                                   const MibRowEntry* rows) {
  Continuation c;
  // Time-out fails the read; no-such-name or bad-value answers "?" with result 0; any other error
  // fails it with -1.
  if (result == kMibResultTimedOut) {
    c.result = kMibReadTimedOut;
    return c;
  }
  if (result == kMibResultNoSuchName || result == kMibResultBadValue) {
    read.values.push_back(Unknown());
    return c;
  }
  if (result != 0) {
    c.result = -1;
    return c;
  }
  switch (read.row) {
    case kMibReadMemory: return OnMemoryRows(read, count, rows);
    case kMibReadToner: return OnTonerRows(read, count, rows);
    case kMibReadOption: return OnOptionRows(read, count, rows);
    default: return c;
  }
}

// Two walks: the storage-type column sets one mask bit per RAM row, then the size column is summed
// over the rows those bits mark, matched by position.
QNMibDevice::Continuation QNMibDevice::OnMemoryRows(Read& read, uint16_t count,
                                                    const MibRowEntry* rows) {
  Continuation c;
  if (read.walking == kStorageType) {
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t n = 0;
      if (MibValueNumber(rows[i].value, &n) && n == kStorageRam) memory_mask_ |= 1u << (i % 32);
    }
    if (memory_mask_ != 0) {
      read.walking = kStorageSize;
      c.step = Step::kWalk;
      c.object = kStorageSize;
      // If the second walk cannot start, the read ends with -1 rather than the manager's own
      // error.
      c.start_failure = -1;
      return c;
    }
    // With no RAM rows the answer is 0, and both the mask and the total stay 0, so the next read
    // walks both columns again.
    read.values.push_back(Number(kTypeCode, 0));
    return c;
  }
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    // Example: types {4, 2, 4} give mask 0b101, and sizes {8388608, 999999, 4194304} give 8192 +
    // 4096 = 12288.
    if ((memory_mask_ >> (i % 32) & 1) && MibValueNumber(rows[i].value, &n)) total += n / 1024;
  }
  memory_total_ = total;
  read.values.push_back(Number(kTypeCode, total));
  return c;
}

QNMibDevice::Continuation QNMibDevice::OnTonerRows(Read& read, uint16_t count,
                                                   const MibRowEntry* rows) {
  Continuation c;
  if (read.walking == kColorantName) {
    for (uint16_t i = 0; i < count && i < kColorants; ++i)
      colorants_[i].name = Upper(MibValueText(rows[i].value).substr(0, kColorantNameLength));
    read.walking = kColorantLevel;
    c.step = Step::kWalk;
    c.object = kColorantLevel;
    c.start_failure = -1;
    return c;
  }
  bool answered = false;
  // Every level up to kColorants is cached, and the first row whose name matches answers. With no
  // match the read pushes nothing and still ends with result 0.
  for (uint16_t i = 0; i < count && i < kColorants; ++i) {
    colorants_[i].level = MibValueText(rows[i].value).substr(0, kColorantLevelLength);
    if (!answered && SameTextIgnoringCase(colorants_[i].name, read.name)) {
      read.values.push_back(Text(colorants_[i].level));
      answered = true;
    }
  }
  return c;
}

QNMibDevice::Continuation QNMibDevice::OnOptionRows(Read& read, uint16_t count,
                                                    const MibRowEntry* rows) {
  Continuation c;
  // An empty column answers "?" and caches nothing, so the next read walks again.
  if (count == 0) {
    read.values.push_back(Unknown());
    return c;
  }
  // The duplex answer is 1 when any row's low 16 bits are 3 or 4, otherwise 2; for example 0x10004
  // gives 4, so the answer is 1.
  if (read.id == kMibDuplexOption) {
    duplex_answer_ = 2;
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t n = 0;
      if (MibValueNumber(rows[i].value, &n) && ((n & 0xFFFF) == 3 || (n & 0xFFFF) == 4))
        duplex_answer_ = 1;
    }
    read.values.push_back(Number(kTypeCode, duplex_answer_));
  } else if (read.id == kMibOutputOption) {
    output_answer_ = 2;
    for (uint16_t i = 0; i < count; ++i)
      if (MibValueText(rows[i].value) == "OPTION1") output_answer_ = 1;
    read.values.push_back(Number(kTypeCode, output_answer_));
  } else {
    // Up to kInputNames names, each cut to kInputNameLength, are cached and all of them answered,
    // one value per name.
    input_names_.clear();
    for (uint16_t i = 0; i < count && i < kInputNames; ++i)
      input_names_.push_back(MibValueText(rows[i].value).substr(0, kInputNameLength));
    input_names_known_ = true;
    for (const std::string& name : input_names_) read.values.push_back(Text(name));
  }
  return c;
}

// --- the reads as the device's work carries them out ----------------------------------

int32_t QNMibDevice::ReadProperty(uint32_t id, const char* name, uint32_t row, uint32_t wait_ms,
                                  std::vector<MibReadValue>* values) {
  // The Read lives on this stack frame; active_read_ points at it only until it is cleared under
  // the lock before return.
  Read read;
  read.id = id;
  read.name = name ? name : "";
  read.row = static_cast<MibReadRow>(row);
  Continuation first;
  {
    std::lock_guard<std::mutex> hold(read_lock_);
    // The serial increases with each read, so replies to earlier reads never match this one.
    read.serial = ++read_serial_;
    active_read_ = &read;
    first = BeginRead(read);
  }
  // The event is reset before the first request goes out, so a Set from an immediate reply is not
  // erased.
  event_->Reset();
  Continue(read.serial, first);
  const uint32_t start = Clock().Now();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(read_lock_);
      if (read.done) break;
    }
    // TickDifference gives the elapsed time across counter wrap. The loop leaves when the read is
    // done, the budget is spent, or the device is going.
    const int32_t spent = TickDifference(Clock().Now(), start);
    if (spent >= static_cast<int32_t>(wait_ms) || going_) break;
    event_->Wait(wait_ms - static_cast<uint32_t>(spent));
    event_->Reset();
  }
  std::lock_guard<std::mutex> hold(read_lock_);
  active_read_ = nullptr;  // a reply that comes later finds no read and is dropped
  // An unfinished read times out; values reach the caller only when the result is 0.
  if (!read.done) return kMibReadTimedOut;
  if (read.result == 0) *values = std::move(read.values);
  return read.result;
}

int32_t QNMibDevice::GetPrinterData(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ReadPrinterData(r); });
}

// Opens the session for the whole request, answers every list in order within kMibRequestBudgetMs,
// sends one reply, and closes the session.
int32_t QNMibDevice::ReadPrinterData(OwnedReply& reply) {
  // As the identity read: a read that starts while the device goes reads nothing.
  if (going_) return kAgentNotAvailable;
  const uint32_t list_count = reply->Request()->ListCount();
  const PropertyList* lists = reply->Request()->Lists();
  // A stale device drops all caches before anything is read.
  if (TakeStale()) ResetCaches();
  // The read holds the session until it ends, whoever else closes it meanwhile.
  if (Open() != 0) return kMibReadNoSession;
  {
    std::lock_guard<std::mutex> hold(read_lock_);
    // Levels are cleared per request so toner levels are read again, while the cached colorant
    // names are kept.
    for (Colorant& k : colorants_) k.level.clear();
  }
  std::vector<std::vector<MibReadValue>> answers(list_count);
  const uint32_t start = Clock().Now();
  int32_t result = 0;
  for (uint32_t i = 0; i < list_count; ++i) {
    const int32_t spent = TickDifference(Clock().Now(), start);
    if (spent > static_cast<int32_t>(kMibRequestBudgetMs)) {
      result = kMibReadTimedOut;
      break;
    }
    MibReadRow row;
    const char* name = nullptr;
    // An id absent from the table answers "?" without any SNMP request.
    if (!FindMibOperation(lists[i].id, &row, &name)) {
      answers[i].push_back(Unknown());
      continue;
    }
    // Each read gets whatever budget remains. A negative difference grants the full budget again.
    const uint32_t left = spent < 0 ? kMibRequestBudgetMs
                                    : kMibRequestBudgetMs - static_cast<uint32_t>(spent);
    result = ReadProperty(lists[i].id, name, row, left, &answers[i]);
    // The first failing read stops the loop; later lists stay empty but are still sent back with
    // their ids.
    if (result != 0) break;
  }
  // values must outlive the reply call, because each PropertyList in out points into values[i].
  std::vector<std::vector<PropertyValue>> values(list_count);
  std::vector<PropertyList> out(list_count);
  for (uint32_t i = 0; i < list_count; ++i) {
    for (const MibReadValue& v : answers[i]) {
      PropertyValue p =
          v.type == kTypeText ? AgentTextValue(v.text.c_str()) : AgentNumberValue(v.number);
      // The type is overwritten with the read's own 1, 2 or 3, whatever the Agent helpers set.
      p.type = v.type;
      values[i].push_back(p);
    }
    out[i] = PropertyList{lists[i].id, 0, static_cast<uint32_t>(values[i].size()),
                          values[i].empty() ? nullptr : values[i].data()};
  }
  reply->CompleteGetPrinterData(result, DeviceHandle(), reply->Request()->Text(), list_count,
                                out.data());
  Close();
  // Returns 0 even when a read failed; the failure travels in the reply's result.
  return 0;
}

}  // namespace zp
