/*
 * Builds and writes the soak's JSON-lines records. A SoakLine accumulates one object's text,
 * starting with the time and the event. SoakLog closes that text with "}" and a newline and
 * appends it in one WriteFile call under a lock, so lines written by several threads do not
 * interleave.
 */
#include "agent/bench/soak_log.h"

#include <cstdio>

namespace zp::bench {

double WallClockMs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970 in 100 ns since 1601
  // 10,000 ticks of 100 ns make one ms: 10^7 ticks past the epoch gives 1000.0.
  return static_cast<double>(ticks - kUnixEpoch) / 10000.0;
}

SoakLine::SoakLine(const char* event) {
  char start[64];
  std::snprintf(start, sizeof start, "{\"t\": %.1f, \"ev\": \"", WallClockMs());
  text_ = start;
  text_ += event;
  text_ += '"';
}

SoakLine& SoakLine::Number(const char* name, double value) {
  char field[96];
  // %.10g keeps ten significant digits, so a 32-bit handle such as 4294967295 prints as a whole
  // number.
  std::snprintf(field, sizeof field, ", \"%s\": %.10g", name, value);
  text_ += field;
  return *this;
}

SoakLine& SoakLine::Text(const char* name, const std::string& value) {
  text_ += ", \"";
  text_ += name;
  text_ += "\": \"";
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      text_ += escaped;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
  return *this;
}

SoakLog::~SoakLog() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  if (lock_ready_) DeleteCriticalSection(&lock_);
}

bool SoakLog::Open(const std::string& path) {
  // The lock is initialized only on the first Open, and the destructor deletes it only when it was
  // initialized.
  if (!lock_ready_) {
    InitializeCriticalSection(&lock_);
    lock_ready_ = true;
  }
  file_ = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

void SoakLog::Write(const SoakLine& line) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  const std::string text = line.text() + "}\n";
  EnterCriticalSection(&lock_);
  DWORD written = 0;
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  LeaveCriticalSection(&lock_);
}

}  // namespace zp::bench
