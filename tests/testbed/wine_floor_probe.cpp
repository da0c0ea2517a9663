// Wine's own memory floor: a trivial program that opens a window, lets its messages
// settle, and ends with its working set in KB as its exit code. Benchmarks subtract it
// from a program's working set to tell the program's own memory from Wine's (the loader,
// the system libraries, the display driver that every program with a window carries).
#include <windows.h>
#include <psapi.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

}  // namespace

int main() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZpWineFloorProbe";
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  if (!RegisterClassA(&wc)) return 0;
  HWND window = CreateWindowA(wc.lpszClassName, "Wine floor", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                              200, nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return 0;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  // One second of messages, as a program with a window spends it once it has started.
  const DWORD start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < 1000) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  const bool measured = GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  DestroyWindow(window);
  return measured ? static_cast<int>(memory.WorkingSetSize / 1024) : 0;
}
