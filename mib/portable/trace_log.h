// The message trace: one line per request sent, answer handled and trap received, written
// to an injected sink when the logging switch is on. Community names never appear in it.
#pragma once

#include <cstdint>
#include <string>

namespace zp {

// Trace codes besides the PDU tags and result codes.
inline constexpr int32_t kTraceTimeout = -255;      // an answer's time-out
inline constexpr int32_t kTraceWalkGone = -252;     // an answer for a walk not in progress

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Write(const char* line) = 0;   // one line, ending in a line feed
  virtual uint32_t NowMilliseconds() = 0;     // millisecond clock of the time stamps
};

class TraceLog {
 public:
  explicit TraceLog(TraceSink* sink) : sink_(sink) {}
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Nothing when the switch is off. code: 0xA0/0xA1/0xA3 a request sent, 0xA2 an answer
  // with result 0, 0xA4 a trap with status 0, otherwise a negative result code.
  void Trace(int32_t code, uint32_t request_id);
  // The line Trace writes, counting it.
  std::string Format(int32_t code, uint32_t request_id);

 private:
  static uint16_t Raise(uint32_t& counter);
  TraceSink* sink_;
  bool enabled_ = false;
  uint32_t sent_ = 0, received_ = 0, traps_ = 0;
};

// Result of an answer as the trace takes it: 0 -> 0xA2, the time-out -> -255.
int32_t AnswerTraceCode(int32_t result);

}  // namespace zp
