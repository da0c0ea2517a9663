// The soak's records (agent/bench/run-soak reads them after the run): one JSON object per
// line, each with "t", the wall clock in milliseconds since 1970 (the clock the script's own
// records use, so that the two sets of records line up), and "ev", what happened. A line is
// written whole and flushed at once, so a process that is killed leaves whole lines behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace zp::bench {

// Milliseconds since 1970 from the system's wall clock.
double WallClockMs();

// One record under construction: SoakLine("notice").Number("handle", h).Text("by", "w1").
class SoakLine {
 public:
  explicit SoakLine(const char* event);
  SoakLine& Number(const char* name, double value);
  SoakLine& Text(const char* name, const std::string& value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class SoakLog {
 public:
  SoakLog() = default;
  ~SoakLog();
  SoakLog(const SoakLog&) = delete;
  SoakLog& operator=(const SoakLog&) = delete;

  // Opens the file for appending (made when missing); false when it cannot be opened.
  bool Open(const std::string& path);
  // Writes the record (any thread).
  void Write(const SoakLine& line);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  CRITICAL_SECTION lock_;
  bool lock_ready_ = false;
};

}  // namespace zp::bench
