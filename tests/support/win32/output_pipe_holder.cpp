// A child that leaves a grandchild holding its output pipe, for the test of ChildProcess:
//   output_pipe_holder EVENT MS       writes a line, starts itself as the grandchild (which
//                                     inherits its standard output) and ends with code 0
//   output_pipe_holder EVENT MS hold  the grandchild: writes "grandchild <process id>",
//                                     waits until the named event EVENT is set (at most
//                                     MS milliseconds), then writes once more and ends:
//                                     code 0 when that write found the pipe closed, 3 when
//                                     it was written, 4 when the event did not come
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteText(const std::string& text) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                   &written, nullptr) != FALSE;
}

int Hold(const char* event_name, DWORD hold_ms) {
  WriteText("grandchild " + std::to_string(GetCurrentProcessId()) + "\n");
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, event_name);
  if (release == nullptr || WaitForSingleObject(release, hold_ms) != WAIT_OBJECT_0) return 4;
  return WriteText("the grandchild's line after its release\n") ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[3], "hold") == 0)
    return Hold(argv[1], std::strtoul(argv[2], nullptr, 10));
  if (argc != 3) return 2;
  WriteText("the child's line\n");
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::string line = "\"" + std::string(path) + "\" " + argv[1] + " " + argv[2] + " hold";
  STARTUPINFOA start = {};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &info))
    return 1;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}
