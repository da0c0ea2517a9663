// The control-protocol device's operation table: which protocol request reads or writes
// each property id, with the attribute map (property -> attribute, object); the method
// table (property -> the three numbers of a table query) is dqtp_method_table.h.
//
// Read and write functions run as the device's link work (QNDqtpDevice::ReadProperties and
// the property write, on the device's work queue) with a DqtpOperationContext; each sets the
// context's result, fills the list when it reads, and signals exactly once, also when it
// fails: at once, or from the library's callback thread. They reach the device through
// DqtpOperationDevice only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "agent/portable/device.h"
#include "agent/portable/dqtp_conversions.h"
#include "agent/portable/dqtp_library.h"

namespace zp {

// The printer's objects and attributes the device and its operations name.
inline constexpr uint32_t kDqtpControlObject = 101;
inline constexpr uint32_t kDqtpDeviceObject = 601;
inline constexpr uint16_t kDqtpStatusAttribute = 126;
inline constexpr char kDqtpEchoText[] = "This is the Message of Testing Echo!!";

// What the operations use of the device they run for (QNDqtpDevice): its link to the
// printer and what an answer tells it. Each member as QNDqtpDevice describes it.
class DqtpOperationDevice {
 public:
  virtual const DqtpLibrary& Library() const = 0;
  virtual dqtp::DqtpEndPointHandle EndPoint() = 0;
  virtual const dqtp::DqtpTarget* Target() const = 0;
  virtual uint16_t ListSize() const = 0;
  // Nonzero when the work is to stop where it is.
  virtual int32_t CalledOff() = 0;
  virtual void SetReconnectFlag() = 0;
  // Reconnects and clears the reconnect flag; false when that failed.
  virtual bool ReconnectForRetry() = 0;
  // Re-reads the printer's job list.
  virtual int32_t RefreshJobs() = 0;
  // The printer answered.
  virtual void NoteAnswer() = 0;
  virtual void StoreAndApplyStatus(const DqtpStatusOctets& octets) = 0;
  virtual void StoreErrorCount(uint32_t errors) = 0;

 protected:
  ~DqtpOperationDevice() = default;
};

// Counts the reads of one request that have still to signal: the read callbacks (library
// threads) count it down, and the device's work waits for it to reach 0, or for the work
// to be called off. Its own lock only.
class DqtpCompletion {
 public:
  explicit DqtpCompletion(size_t pending) : pending_(pending) {}
  void Signal();
  // Ends the wait at once, whatever is still owed.
  void Abandon();
  // True when every read signalled within the real time given (and before any Abandon).
  bool Wait(uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t pending_;
  bool abandoned_ = false;
};

// The context of one property read or write (one list of a request).
struct DqtpOperationContext {
  DqtpOperationDevice* device;
  int32_t result;
  uint32_t retries;  // 1 for reads, 0 for writes
  DqtpCompletion* done;
  const char* name;  // the entry's name text
  PropertyList* list;
  DqtpListValues* values;
  bool finished;
  // Signals the completion; the context must not be touched afterwards.
  void Finish(int32_t r) {
    result = r;
    finished = true;
    done->Signal();
  }
};

const DeviceOperationRow* DqtpOperationTable();

struct DqtpAttributeLocation {
  uint16_t attribute;
  uint32_t object;
};
// False for a property the attribute map does not hold.
bool FindDqtpAttribute(uint32_t property, DqtpAttributeLocation* out);

// The parameter byte of a test print text: the named prints, else the text's first byte.
uint8_t DqtpTestPrintCode(const char* text);

}  // namespace zp
