// The jobs of a control-protocol printer as the agent keeps them: one entry per job with
// the attributes the printer answered, the job state bits derived from the printer's state
// byte, and the job records of levels 0, 4 and 5 that clients receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

// The job attributes of the printer's jobs that the agent reads. Attributes 2004, 2006 and
// 2023 are kept and passed on to clients as they are; nothing reads their meaning.
enum DqtpJobAttribute : uint16_t {
  kDqtpJobRegistrations = 2,  // the job's event registration list
  kDqtpJobName = 4,           // the job's name, which clients show as its document
  kDqtpJobUser = 6,           // the user who sent the job
  kDqtpJobDocument = 8,       // the document's own name
  kDqtpJobTime = 9,           // two words (DqtpJobTimeFromWords)
  kDqtpJobStateAttribute = 27,
  kDqtpJobValue2004 = 2004,
  kDqtpJobValue2006 = 2006,
  kDqtpJobValue2023 = 2023,
};

// The job attributes asked of the printer's jobs (object class 201), in this order.
inline constexpr uint16_t kDqtpJobAttributeCount = 9;
inline constexpr uint16_t kDqtpJobAttributes[kDqtpJobAttributeCount] = {
    kDqtpJobUser,      kDqtpJobName, kDqtpJobStateAttribute, kDqtpJobValue2004,     kDqtpJobValue2006,
    kDqtpJobValue2023, kDqtpJobTime, kDqtpJobDocument,       kDqtpJobRegistrations};
inline constexpr uint16_t kDqtpJobClass = 201;

// The printer's job state: the first byte of attribute 27 and of event 2.
enum DqtpJobStateByte : uint8_t {
  kDqtpJobLeftHost = 2,
  kDqtpJobArrived = 4,
  kDqtpJobReady = 5,
  kDqtpJobPrinting = 7,
  kDqtpJobEnded = 9,         // the reason byte tells how
  kDqtpJobFurtherStage = 15,
  kDqtpJobDeleting = 18,
  kDqtpJobCancelling = 19,   // being deleted after CancelJob
};

// How a job ended: attribute 27's second byte when its first is kDqtpJobEnded.
enum DqtpJobEndReason : uint8_t {
  kDqtpJobEndPrinted = 21,
  kDqtpJobEndDeleted = 24,
  kDqtpJobEndDeletedToo = 25,  // also deleted; the agent does not tell the two apart
};

// A SYSTEMTIME, field for field.
struct DqtpJobTime {
  uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};

struct DqtpJobEntry {
  uint32_t id = 0;
  char address[32] = {};  // jobs first learned from an event: the printer's address
  char user[21] = {};     // attribute 6, at most 20 characters
  char text4[35] = {};    // attribute 4 (kDqtpJobName), at most 32 characters
  uint32_t state = 0;
  uint32_t reason = 0;  // a DqtpJobEndReason: attribute 27's second byte when its first is 9
  uint32_t value2004 = 0;  // attributes 2004, 2006 and 2023, passed on as they are
  uint32_t value2006 = 0;
  uint32_t value2023 = 0;
  DqtpJobTime time = {};
  char document[32] = {};  // attribute 8, at most 31 characters
  uint32_t notify_kind = 0;  // notify_kind of the first entry of attribute 2
  uint32_t position = 0;
};

// Attribute 9's two words as a time: year w1 >> 20, month (w1 >> 16) & 0xF, day of week
// (w1 >> 8) & 7, day (w1 >> 11) & 0x1F; hour w2 >> 24, minute (w2 >> 16) & 0xFF, and the
// low 16 bits the milliseconds within the minute.
DqtpJobTime DqtpJobTimeFromWords(uint32_t w1, uint32_t w2);

// The job state bits of the printer's state byte s (a DqtpJobStateByte) and reason byte r.
uint32_t JobStateFromDqtp(uint8_t s, uint8_t r);

// Stores one decoded job attribute value into the entry (unknown attributes do nothing).
void StoreDqtpJobAttribute(DqtpJobEntry* entry, uint16_t attribute, const void* value);

// The entry of the job in the list; null when the list has none.
DqtpJobEntry* FindDqtpJob(std::vector<DqtpJobEntry>& jobs, uint32_t job);

// 4, 132 and 160 bytes for levels 0, 4 and 5; 0 for every other level.
size_t DqtpJobRecordSize(uint32_t level);

// Writes the entry's record of the level (DqtpJobRecordSize bytes, little-endian, texts
// NUL-terminated). Level 4 carries the machine name (at most 15 characters, empty when it
// is "?"), level 5 the request's text (null: empty).
void BuildDqtpJobRecord(const DqtpJobEntry& entry, uint32_t level, const char* machine_name,
                        const char* request_text, uint8_t* out);

}  // namespace zp
