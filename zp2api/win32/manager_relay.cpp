// ZX_RelayMessage: the manager engine's entry. The manager program passes every message of
// its one hidden window here: WM_CREATE starts the engine (once per process) with a 3000 ms
// thread timer, WM_DESTROY stops it, the spooler's change broadcasts rescan the printers,
// and the private messages 0x1401 to 0x142C that client processes post are executed.
// The global atoms those messages carry (the printer name in WPARAM, a job fetch's name in
// LPARAM) are deleted here also when no engine reads them: before the start, after the
// stop, and for messages still queued when the window is destroyed.
//
// Threads: everything here runs on the manager window's thread; the timer is a thread
// timer whose procedure runs there as well.
#include <windows.h>

#include <memory>
#include <new>

#include "contracts/portable/client_records.h"
#include "zp2api/win32/job_tracking_win32.h"
#include "zp2api/win32/library_module.h"
#include "zp2api/win32/manager_runtime.h"
#include "zp2api/win32/zx_exports.h"

using namespace zp;

namespace {

constexpr UINT kTimerMs = 3000;
constexpr UINT kFirstPrivateMessage = kZxFirstMessage;
constexpr UINT kLastPrivateMessage = kZxLastMessage;
constexpr int kPrinterNameBuffer = 210;
constexpr char kManagerCaption[] = "Zerapath Manager";

// Set once the engine has started and never cleared: a second WM_CREATE does nothing.
bool g_started = false;
UINT_PTR g_timer = 0;
ManagerRuntime* g_runtime = nullptr;
// The user name of the process (empty when unavailable), for the job tracking.
char g_user_name[129] = {};

void CALLBACK TimerStep(HWND, UINT, UINT_PTR, DWORD) {
  if (g_runtime != nullptr) g_runtime->engine().TimerStep();
}

void ShowStartFailure(HWND window, int code) {
  char text[516] = {};
  if (ZX_MakeErrorString(code, text, sizeof text) > 0)
    MessageBoxA(window, text, kManagerCaption, MB_ICONERROR);
  PostMessageA(window, WM_CLOSE, 0, 0);
}

int Start(HWND window) {
  std::unique_ptr<ManagerRuntime> runtime(new (std::nothrow) ManagerRuntime(LibraryModule(), window));
  if (!runtime) return kZxNoRecord;
  g_timer = SetTimer(nullptr, 0, kTimerMs, TimerStep);
  if (g_timer == 0) return kZxManagerNotRunning;
  DWORD size = sizeof g_user_name;
  if (!GetUserNameA(g_user_name, &size)) g_user_name[0] = '\0';
  int result = runtime->Start();
  if (result < 0) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
    g_user_name[0] = '\0';
    return result;
  }
  g_runtime = runtime.release();
  g_started = true;
  return 0;
}

void Stop() {
  KillTimer(nullptr, g_timer);
  g_timer = 0;
  g_runtime->Stop();
  delete g_runtime;
  g_runtime = nullptr;
  g_user_name[0] = '\0';
}

// Deletes the atoms of a private message that no engine will read.
void DropRequest(UINT message, WPARAM wparam, LPARAM lparam) {
  char printer[kPrinterNameBuffer] = {};
  int size = sizeof printer;
  ZX_MakeStringFromWPARAM(&wparam, printer, &size);
  if (message == ZXM_FETCH_DEVJOB) GlobalJobAtoms().Take(static_cast<uintptr_t>(lparam));
}

// The private messages still queued for a window that is being destroyed are never
// dispatched: their atoms are deleted here. A quit request, which a filtered peek returns
// as well, is given back to the thread's loop.
void DropQueuedRequests(HWND window) {
  MSG queued;
  while (PeekMessageA(&queued, window, kFirstPrivateMessage, kLastPrivateMessage,
                      PM_REMOVE | PM_NOYIELD)) {
    if (queued.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(queued.wParam));
      return;
    }
    if (queued.message >= kFirstPrivateMessage && queued.message <= kLastPrivateMessage)
      DropRequest(queued.message, queued.wParam, queued.lParam);
  }
}

}  // namespace

extern "C" {

int WINAPI ZX_RelayMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                           int* handled) {
  if (handled != nullptr) *handled = 0;
  switch (message) {
    case WM_CREATE: {
      if (g_started) return 0;
      int result = Start(window);
      if (result >= 0) return 0;
      ShowStartFailure(window, result);
      return kZxManagerNotRunning;
    }
    case WM_DESTROY: {
      const bool running = g_runtime != nullptr;
      if (running) Stop();
      DropQueuedRequests(window);
      return running ? 0 : kZxManagerNotRunning;
    }
    case WM_NCDESTROY:
      DropQueuedRequests(window);
      return 0;
    case WM_WININICHANGE:
      if (g_runtime != nullptr && lparam != 0)
        g_runtime->engine().OnSettingChange(reinterpret_cast<const char*>(lparam));
      return 0;
    case WM_SPOOLERSTATUS:
      if (g_runtime != nullptr) g_runtime->engine().OnSpoolerStatus();
      return 0;
    default:
      break;
  }
  if (message < kFirstPrivateMessage || message > kLastPrivateMessage) return 0;
  if (g_runtime == nullptr) {
    DropRequest(message, wparam, lparam);
    return 0;
  }
  char printer[kPrinterNameBuffer] = {};
  int size = sizeof printer;
  ZX_MakeStringFromWPARAM(&wparam, printer, &size);
  if (handled != nullptr) *handled = 1;
  return g_runtime->engine().Dispatch(message, printer, static_cast<uintptr_t>(lparam));
}

}  // extern "C"
