// What the Win32 test programs share: the folder they run from, child processes with
// their output, and waiting for a window. Every wait is bounded; a child that outlives its
// time-out is ended.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/portable/wait_until.h"

namespace zp::test {

// The folder of the running test program, with its trailing backslash (bin/ of the tree,
// where the programs and libraries under test are built).
std::string ProgramFolder();

// ProgramFolder() + file.
std::string ProgramPath(const std::string& file);

// A child process whose standard output and error go to one pipe that a reader thread
// drains, so the child never blocks on a full pipe.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts command_line (program path quoted by the caller). False when it cannot start.
  bool Start(const std::string& command_line);
  bool Started() const { return process_ != nullptr; }
  DWORD ProcessId() const { return process_id_; }
  HANDLE Process() const { return process_; }

  // Waits up to timeout_ms for the child to end; ends it when it does not. Returns its
  // exit code, or -1 when it had to be ended or never started. It does not wait for a
  // process the child started that still holds the output pipe: the reader is ended, what
  // the pipe holds is taken, and the pipe is closed.
  int Finish(DWORD timeout_ms = kHungMs);

  // Everything the child has written so far (all of it after Finish; of what a process it
  // started writes into the same pipe, what came before Finish).
  std::string Output();

  // The next whole line of output (without its line end) within timeout_ms; false when
  // none came.
  bool ReadLine(std::string* line, DWORD timeout_ms);

 private:
  static DWORD WINAPI ReaderThread(void* self);
  // Ends the reader thread, takes what the pipe still holds and closes it (Finish).
  void StopReader();
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  HANDLE output_ = nullptr;
  HANDLE reader_ = nullptr;
  HANDLE more_ = nullptr;  // set whenever output arrives or the pipe ends
  CRITICAL_SECTION lock_;
  bool lock_ready_ = false;
  std::string text_;
  size_t line_at_ = 0;
  bool ended_ = false;
  bool stop_reading_ = false;  // the reader ends after its next read
};

// Starts program (a file of ProgramFolder(), by its quoted full path) with arguments in
// child; false when it cannot start.
bool StartProgram(ChildProcess* child, const std::string& program,
                  const std::string& arguments = "");

// Runs program (a file of ProgramFolder()) with arguments and waits for it: its exit code,
// or -1 when it did not start or did not end within timeout_ms (it is then ended). Its
// output goes to *output when given.
int RunProgram(const std::string& program, const std::string& arguments,
               std::string* output = nullptr, DWORD timeout_ms = kHungMs);

// Whether a process of that program file name (e.g. "QNlist.exe", any case) runs.
bool ProcessRuns(const char* file_name);

// Waits up to timeout_ms for a top-level window of that class and title (either may be
// null) to exist; nullptr when none came.
HWND WaitForWindow(const char* class_name, const char* title, DWORD timeout_ms);

}  // namespace zp::test
