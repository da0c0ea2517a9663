#include "tests/support/win32/test_processes.h"

#include <tlhelp32.h>

#include <cstdio>

namespace zp::test {

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  return s.substr(0, s.find_last_of('\\') + 1);
}

std::string ProgramPath(const std::string& file) { return ProgramFolder() + file; }

ChildProcess::~ChildProcess() {
  if (process_) Finish(0);
  if (lock_ready_) DeleteCriticalSection(&lock_);
  if (more_) CloseHandle(more_);
}

bool ChildProcess::Start(const std::string& command_line) {
  if (process_) return false;
  if (!lock_ready_) {
    InitializeCriticalSection(&lock_);
    lock_ready_ = true;
  }
  if (!more_) more_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&output_, &write_end, &inherit, 1 << 16)) return false;
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start = {};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = write_end;
  start.hStdError = write_end;
  std::string line = command_line;
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &info);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(output_);
    output_ = nullptr;
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  process_id_ = info.dwProcessId;
  text_.clear();
  line_at_ = 0;
  ended_ = false;
  stop_reading_ = false;
  reader_ = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
  return true;
}

DWORD WINAPI ChildProcess::ReaderThread(void* self) {
  auto* child = static_cast<ChildProcess*>(self);
  char buffer[4096];
  DWORD got = 0;
  bool stop = false;
  while (!stop && ReadFile(child->output_, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    EnterCriticalSection(&child->lock_);
    child->text_.append(buffer, got);
    stop = child->stop_reading_;
    LeaveCriticalSection(&child->lock_);
    SetEvent(child->more_);
  }
  EnterCriticalSection(&child->lock_);
  child->ended_ = true;
  LeaveCriticalSection(&child->lock_);
  SetEvent(child->more_);
  return 0;
}

void ChildProcess::StopReader() {
  // A read blocked on the pipe is cancelled on the reader's own thread (CancelIo would
  // cancel only the calling thread's reads). CancelSynchronousIo (Windows Vista on, Wine)
  // is looked up where the test runs: the build's headers declare the older systems' set.
  using CancelSynchronousIoFunction = BOOL(WINAPI*)(HANDLE thread);
  static const auto cancel_synchronous_io = reinterpret_cast<CancelSynchronousIoFunction>(
      reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelSynchronousIo")));
  // The pipe ends only when every process that inherited its write end has gone, and a
  // grandchild may keep it: the reader is told to stop after its next read, and a read it
  // is blocked in is cancelled, until it has ended. A cancel that came while it was
  // between two reads found nothing to cancel, so each round cancels again.
  EnterCriticalSection(&lock_);
  stop_reading_ = true;
  LeaveCriticalSection(&lock_);
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(reader_, 20) == WAIT_TIMEOUT) {
    if (cancel_synchronous_io != nullptr) cancel_synchronous_io(reader_);
    if (GetTickCount() - start > kHungMs) {
      // Hung: ended here, so that the pipe is never closed under a reader that uses it.
      std::fprintf(stderr, "test_processes: the output reader of process %lu did not end\n",
                   static_cast<unsigned long>(process_id_));
      TerminateThread(reader_, 1);
      WaitForSingleObject(reader_, kHungMs);
      break;
    }
  }
  CloseHandle(reader_);
  reader_ = nullptr;
  // The rest of what the child wrote is still in the pipe when the reader stopped before
  // it: taken here, as much as the pipe holds (no read waits for more).
  char buffer[4096];
  DWORD held = 0;
  while (PeekNamedPipe(output_, nullptr, 0, nullptr, &held, nullptr) && held > 0 &&
         GetTickCount() - start <= 2 * kHungMs) {
    DWORD got = 0;
    if (!ReadFile(output_, buffer, held < sizeof buffer ? held : sizeof buffer, &got, nullptr) ||
        got == 0)
      break;
    EnterCriticalSection(&lock_);
    text_.append(buffer, got);
    LeaveCriticalSection(&lock_);
  }
  EnterCriticalSection(&lock_);
  ended_ = true;
  LeaveCriticalSection(&lock_);
  SetEvent(more_);
  CloseHandle(output_);
}

int ChildProcess::Finish(DWORD timeout_ms) {
  if (!process_) return -1;
  int result = -1;
  if (WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    result = static_cast<int>(code);
  } else {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, kHungMs);
  }
  if (reader_) StopReader();
  output_ = nullptr;
  CloseHandle(process_);
  process_ = nullptr;
  return result;
}

std::string ChildProcess::Output() {
  if (!lock_ready_) return {};
  EnterCriticalSection(&lock_);
  std::string copy = text_;
  LeaveCriticalSection(&lock_);
  return copy;
}

bool ChildProcess::ReadLine(std::string* line, DWORD timeout_ms) {
  if (!lock_ready_) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    const size_t end = text_.find('\n', line_at_);
    const bool ended = ended_;
    if (end != std::string::npos) {
      *line = text_.substr(line_at_, end - line_at_);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      line_at_ = end + 1;
    }
    LeaveCriticalSection(&lock_);
    if (end != std::string::npos) return true;
    const DWORD waited = GetTickCount() - start;
    if (ended || waited >= timeout_ms) return false;
    WaitForSingleObject(more_, timeout_ms - waited);
  }
}

bool StartProgram(ChildProcess* child, const std::string& program,
                  const std::string& arguments) {
  std::string command_line = "\"" + ProgramPath(program) + "\"";
  if (!arguments.empty()) command_line += " " + arguments;
  return child->Start(command_line);
}

int RunProgram(const std::string& program, const std::string& arguments, std::string* output,
               DWORD timeout_ms) {
  ChildProcess child;
  if (!child.Start("\"" + ProgramPath(program) + "\" " + arguments)) return -1;
  const int code = child.Finish(timeout_ms);
  if (output) *output = child.Output();
  return code;
}

bool ProcessRuns(const char* file_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  bool runs = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !runs;
       more = Process32Next(snapshot, &entry))
    runs = lstrcmpiA(entry.szExeFile, file_name) == 0;
  CloseHandle(snapshot);
  return runs;
}

HWND WaitForWindow(const char* class_name, const char* title, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = FindWindowA(class_name, title)) return window;
    if (GetTickCount() - start >= timeout_ms) return nullptr;
    Sleep(50);
  }
}

}  // namespace zp::test
