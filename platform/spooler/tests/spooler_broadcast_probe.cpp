// A program with one hidden top-level window that writes to its standard output every
// spooler broadcast the window receives: "ready" once the window exists, then
// "spoolerstatus WPARAM JOBS" and "wininichange SECTION" lines. It ends on WM_CLOSE, or
// after ten minutes so that a forgotten probe cannot outlive its test for long. With the
// argument "stuck" its window stops answering after "ready" until the test ends it, as a
// hung program's would.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
            &written, nullptr);
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  char line[300];
  switch (message) {
    case WM_SPOOLERSTATUS:
      std::snprintf(line, sizeof(line), "spoolerstatus %u %u\n", static_cast<unsigned>(wparam),
                    static_cast<unsigned>(LOWORD(lparam)));
      Say(line);
      return 0;
    case WM_WININICHANGE:
      std::snprintf(line, sizeof(line), "wininichange %.200s\n",
                    lparam ? reinterpret_cast<const char*>(lparam) : "(none)");
      Say(line);
      return 0;
    case WM_TIMER:
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SpoolerBroadcastProbe";
  if (!RegisterClassA(&wc)) return 1;
  HWND window = CreateWindowExA(0, wc.lpszClassName, "Spooler broadcast probe",
                                WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
  if (!window) return 1;
  SetTimer(window, 1, 600000, nullptr);
  Say("ready\n");
  if (argc > 1 && std::strcmp(argv[1], "stuck") == 0) {
    Sleep(600000);  // takes no message until the test ends it (ten minutes at most)
    return 0;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
