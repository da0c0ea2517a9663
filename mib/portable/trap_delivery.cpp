/*
 * Turns a trap datagram into rows for the trap callback, and a job notification text into one
 * named value. DeliverTrap decodes the trap, looks up the community and enterprise, converts each
 * binding into a row in an arena and then calls the callback. It also consumes the pending
 * last_error. ParseJobNotification cuts the value out of the text and DeliverJobNotification hands
 * it on. Each returns false without calling back when decoding or conversion fails.
 */
#include "mib/portable/trap_delivery.h"

#include "mib/portable/ber_codec.h"
#include "mib/portable/value_conversion.h"

namespace zp {

bool DeliverTrap(const ModuleRegistry& modules, const CommunityTable& communities,
                 TraceLog& trace, int32_t& last_error, const DeviceAddressPair* from,
                 const uint8_t* data, size_t size, MibTrapCallback callback, uintptr_t context) {
  DecodedTrap trap;
  if (!DecodeTrap(data, size, trap)) return false;
  int32_t status = kMibOk;
  uint16_t community = 0;
  // An unknown community does not drop the trap: it is delivered with status kMibError and
  // community 0.
  if (communities.Find(trap.community.data(), trap.community.size(), &community) != kMibOk) {
    status = kMibError;
    community = 0;
  }
  MibObjectHandle enterprise = modules.OidToHandle(trap.enterprise.data(), trap.enterprise.size());
  std::vector<EntryRecord> entries(trap.bindings.size());
  for (size_t i = 0; i < trap.bindings.size(); ++i)
    if (!BindingToRow(modules, trap.bindings[i], &entries[i])) return false;
  // A trap with no bindings still passes one placeholder row, so the callback always receives at
  // least one row.
  if (entries.empty()) {
    EntryRecord dummy;
    dummy.row = true;
    dummy.value.bytes.assign(1, 0);  // type 0, length 1, one zero byte
    dummy.index.resize(1);
    entries.push_back(dummy);
  }
  // The row count is passed as 16 bits, so more rows than that are refused.
  if (entries.size() > 0xFFFF) return false;
  ValueArena arena;
  MibRowEntry* rows = arena.RowEntries(entries);
  if (arena.failed()) return false;
  // A pending negative last_error replaces the status of this trap and is cleared either way, so
  // it is reported only once.
  int32_t error = last_error;
  last_error = 0;
  if (error < 0) status = error;
  if (callback)
    callback(from, status, community, enterprise, trap.generic, trap.specific, trap.time_stamp,
             static_cast<uint16_t>(entries.size()), rows, context);
  // The trace is written after the callback and records the final status.
  trace.Trace(status == kMibOk ? kPduTrap : status, 0);
  return true;
}

bool ParseJobNotification(const uint8_t* data, size_t size, JobNotification* out) {
  // Text past kJobNotificationMax is ignored.
  if (size > kJobNotificationMax) size = kJobNotificationMax;
  if (!data || size == 0) return false;
  size_t lf = 0;
  while (lf < size && data[lf] != 0x0A) ++lf;
  if (lf == size) return false;
  // not_end is false only when the three bytes after the first line feed read END.
  out->not_end = !(size - lf - 1 >= 3 && data[lf + 1] == 'E' && data[lf + 2] == 'N' &&
                   data[lf + 3] == 'D');
  static const char kName[] = "NAME=";
  size_t name = size;
  for (size_t i = 0; i + 5 <= size; ++i) {
    size_t k = 0;
    while (k < 5 && data[i + k] == static_cast<uint8_t>(kName[k])) ++k;
    if (k == 5) {
      name = i;
      break;
    }
  }
  if (name == size) return false;
  size_t quote = size;
  // Searches back from the end, so the last quote in the text ends the value.
  for (size_t i = size; i-- > 0;) {
    if (data[i] == '"') {
      quote = i;
      break;
    }
  }
  size_t start = name + 30;
  if (quote == size || quote < start) return false;
  // The value keeps the full length of the input; the bytes after the copied part stay zero.
  out->value.assign(size, 0);
  for (size_t i = start; i < quote; ++i) out->value[i - start] = data[i];
  return true;
}

bool DeliverJobNotification(const DeviceAddressPair* from, const uint8_t* data, size_t size,
                            MibJobNotifyCallback callback, uintptr_t context) {
  JobNotification job;
  if (!ParseJobNotification(data, size, &job)) return false;
  ValueArena arena;
  OwnedValue value;
  value.type = kTagOctetString;
  value.bytes = job.value;
  MibVarEntry entry{kJobNameHandle, arena.Make(value)};
  if (!entry.value) return false;
  // The entry and its arena value live only for this call.
  if (callback) callback(from, 1, job.not_end, &entry, context);
  return true;
}

}  // namespace zp
