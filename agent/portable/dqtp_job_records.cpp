/*
 * Turns the job attributes a printer answered into DqtpJobEntry fields and writes those entries
 * out as fixed-size, little-endian job records. A caller locates an entry with FindDqtpJob and
 * feeds each decoded attribute value to StoreDqtpJobAttribute, which casts it to the layout that
 * attribute uses. The caller then sizes a buffer with DqtpJobRecordSize before BuildDqtpJobRecord
 * fills it, since the builder zeroes and writes exactly that many bytes.
 */
#include "agent/portable/dqtp_job_records.h"

#include <cstring>

#include "agent/portable/device.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_records.h"

namespace zp {

DqtpJobTime DqtpJobTimeFromWords(uint32_t w1, uint32_t w2) {
  DqtpJobTime t{};
  t.year = static_cast<uint16_t>(w1 >> 20);
  t.month = static_cast<uint16_t>((w1 >> 16) & 0xF);
  t.day_of_week = static_cast<uint16_t>((w1 >> 8) & 7);
  t.day = static_cast<uint16_t>((w1 >> 11) & 0x1F);
  t.hour = static_cast<uint16_t>(w2 >> 24);
  t.minute = static_cast<uint16_t>((w2 >> 16) & 0xFF);
  // The low 16 bits are milliseconds within the minute: 45123 gives second 45 and milliseconds
  // 123.
  t.second = static_cast<uint16_t>((w2 & 0xFFFF) / 1000);
  t.milliseconds = static_cast<uint16_t>((w2 & 0xFFFF) % 1000);
  return t;
}

uint32_t JobStateFromDqtp(uint8_t s, uint8_t r) {
  switch (s) {
    case kDqtpJobLeftHost: return kJobLeftSpooler;
    case kDqtpJobArrived: return kJobArrivedAtPrinter;
    case kDqtpJobReady: return kJobReadyOnPrinter;
    case kDqtpJobPrinting: return kJobPrintingOnPrinter;
    case kDqtpJobEnded:
      if (r == kDqtpJobEndPrinted) return kJobPrintedOnPrinter;
      if (r == kDqtpJobEndDeleted || r == kDqtpJobEndDeletedToo) return kJobDeleted;
      // An ended job whose reason is neither printed nor deleted maps to 0, as does any unlisted
      // state byte; for example, s 9 with r 24 gives kJobDeleted.
      return 0;
    case kDqtpJobFurtherStage: return kJobPrinterError;
    case kDqtpJobDeleting:
    case kDqtpJobCancelling: return kJobDeleting;
    default: return 0;
  }
}

namespace {

// The decoded forms of the job attributes (natural alignment, as the library lays them out).
struct JobStateValue {  // attribute 27: {u8 state, u8 reason, u8, octets}
  uint8_t state;
  uint8_t reason;
  uint8_t third;
  dqtp::DqtpOctets text;
};
struct WordPair {  // attribute 9
  uint32_t first;
  uint32_t second;
};

void CopyCut(char* out, size_t size, const uint8_t* bytes, size_t length) {
  std::memset(out, 0, size);
  if (bytes == nullptr) return;
  // Keeps room for a terminator: a 40-byte user name going into the 21-byte field copies 20 bytes,
  // and byte 20 stays zero from the memset. Null bytes leave the field empty.
  if (length > size - 1) length = size - 1;
  std::memcpy(out, bytes, length);
}

}  // namespace

void StoreDqtpJobAttribute(DqtpJobEntry* e, uint16_t attribute, const void* value) {
  if (value == nullptr) return;
  switch (attribute) {
    case kDqtpJobUser: {
      const auto* v = static_cast<const dqtp::DqtpPackedOctetsValue*>(value);
      return CopyCut(e->user, sizeof e->user, v->bytes, v->length);
    }
    case kDqtpJobName: {
      const auto* v = static_cast<const dqtp::DqtpPackedOctetsValue*>(value);
      // 33 caps the name at 32 characters, leaving the last two bytes of text4 zero.
      return CopyCut(e->text4, 33, v->bytes, v->length);
    }
    case kDqtpJobDocument: {
      const auto* v = static_cast<const dqtp::DqtpOctets*>(value);
      return CopyCut(e->document, sizeof e->document, v->bytes, v->length);
    }
    case kDqtpJobStateAttribute: {
      const auto* v = static_cast<const JobStateValue*>(value);
      e->state = JobStateFromDqtp(v->state, v->reason);
      // The reason is overwritten only for an ended job; other states keep the reason stored
      // before.
      if (v->state == kDqtpJobEnded) e->reason = v->reason;
      return;
    }
    case kDqtpJobValue2004: e->value2004 = *static_cast<const uint16_t*>(value); return;
    case kDqtpJobValue2023: e->value2023 = *static_cast<const uint16_t*>(value); return;
    case kDqtpJobValue2006: e->value2006 = *static_cast<const uint32_t*>(value); return;
    case kDqtpJobTime: {
      const auto* v = static_cast<const WordPair*>(value);
      e->time = DqtpJobTimeFromWords(v->first, v->second);
      return;
    }
    case kDqtpJobRegistrations: {
      // The job's registration list: the third word of its first entry.
      const auto* l = static_cast<const dqtp::DqtpList8*>(value);
      // An empty or null list leaves notify_kind as it was.
      if (l->count && l->items)
        e->notify_kind = static_cast<const dqtp::DqtpRegistrationEntry*>(l->items)->notify_kind;
      return;
    }
    default: return;
  }
}

DqtpJobEntry* FindDqtpJob(std::vector<DqtpJobEntry>& jobs, uint32_t job) {
  for (DqtpJobEntry& e : jobs)
    if (e.id == job) return &e;
  return nullptr;
}

size_t DqtpJobRecordSize(uint32_t level) {
  switch (level) {
    case 0: return 4;
    case 4: return 132;
    case 5: return 160;
    default: return 0;
  }
}

namespace {

void StoreTime(uint8_t* p, const DqtpJobTime& t) {
  const uint16_t fields[8] = {t.year, t.month, t.day_of_week, t.day,
                              t.hour, t.minute, t.second, t.milliseconds};
  for (int i = 0; i < 8; ++i) StoreLe16(p + 2 * i, fields[i]);
}

void StoreText(uint8_t* p, size_t size, const char* text) {
  if (text == nullptr) return;
  // At most size - 1 bytes are copied and no terminator is written; the builder's memset has
  // already zeroed the field, so the text stays NUL-terminated.
  const size_t n = strnlen(text, size - 1);
  std::memcpy(p, text, n);
}

}  // namespace

void BuildDqtpJobRecord(const DqtpJobEntry& e, uint32_t level, const char* machine_name,
                        const char* request_text, uint8_t* out) {
  // An unknown level has size 0, so nothing is written.
  std::memset(out, 0, DqtpJobRecordSize(level));
  switch (level) {
    case 0: StoreLe32(out, e.id); return;
    case 4:
      StoreLe32(out, e.id);
      if (machine_name && std::strcmp(machine_name, "?") != 0) StoreText(out + 4, 16, machine_name);
      // Level 4 fields lie back to back: machine name at bytes 4..19, user 20..40, name 41..75,
      // state at 76. Bytes 80..83 stay zero, and the same time fills both 100 and 116.
      StoreText(out + 20, 21, e.user);
      StoreText(out + 41, 35, e.text4);
      StoreLe32(out + 76, e.state);
      StoreLe32(out + 84, e.position);
      StoreLe32(out + 88, e.value2004);
      StoreLe32(out + 92, e.value2006);
      StoreLe32(out + 96, e.value2023);
      StoreTime(out + 100, e.time);
      StoreTime(out + 116, e.time);
      return;
    case 5:
      // Level 5 ends with notify_kind at bytes 156..159, filling the 160 bytes DqtpJobRecordSize
      // gives.
      StoreLe32(out, e.id);
      StoreText(out + 4, 32, request_text);
      StoreText(out + 36, 21, e.user);
      StoreText(out + 57, 35, e.text4);
      StoreLe32(out + 92, e.state);
      StoreLe32(out + 96, e.value2004);
      StoreLe32(out + 100, e.value2006);
      StoreLe32(out + 104, e.value2023);
      StoreTime(out + 108, e.time);
      StoreText(out + 124, 32, e.document);
      StoreLe32(out + 156, e.notify_kind);
      return;
    default: return;
  }
}

}  // namespace zp
