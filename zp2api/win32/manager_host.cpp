// manager_host.exe: a small manager program that runs the manager engine exactly as the
// manager program does: it loads ZP2api.dll by full path from its own folder, binds the
// monitoring function table and passes every message of its one hidden top-level window
// to ZX_RelayMessage. It writes "manager window 0x<handle>" once the engine has started
// (or "manager failed <code>") and ends when the window is closed (WM_CLOSE), after the
// engine's stop. Exit code 0, or 1 when the engine did not start or the library is missing.
//
// "manager_host.exe status" runs no engine: as a client of a running one it registers a
// window for every printer, waits (at most 15 s) until each listed printer's status has
// been announced, prints each printer's status as its record holds it, and unregisters.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/win32/library_folder.h"
#include "contracts/win32/zp2api.h"

namespace {

constexpr char kWindowClass[] = "ZpManagerHost";
constexpr char kWindowTitle[] = "Zerapath Manager";

zp::ZX_MonitoringFunctions g_table{};
int g_create_result = 0;

LRESULT CALLBACK ManagerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int handled = 0;
  int result = g_table.ZX_RelayMessage(window, message, wparam, lparam, &handled);
  if (handled) return result;
  switch (message) {
    case WM_CREATE:
      // A failed start has shown its box and posted WM_CLOSE; the window closes on it.
      g_create_result = result;
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

constexpr DWORD kStatusWaitMs = 15000;

// The monitored printers as ZX_EnumPrinters lists them at level 1.
std::vector<std::string> ListedPrinters() {
  DWORD needed = 0, count = 0;
  g_table.ZX_EnumPrinters(1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 1);
  std::vector<std::string> names;
  if (needed == 0 ||
      g_table.ZX_EnumPrinters(1, buffer.data(), needed, &needed, &count) < 0)
    return names;
  const auto* printers = reinterpret_cast<const zp::ZX_PRINTER_INFO_1*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.emplace_back(printers[i].printer_name);
  return names;
}

int PrintStatuses() {
  HWND window = CreateWindowA("STATIC", "manager_host status", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, nullptr, nullptr);
  std::vector<std::string> printers = ListedPrinters();
  if (window == nullptr || g_table.ZX_RequestNotify(nullptr, window) != 0) {
    std::printf("no manager engine runs\n");
    return 1;
  }
  std::set<std::string> announced;
  const DWORD start = GetTickCount();
  while (announced.size() < printers.size() && GetTickCount() - start < kStatusWaitMs) {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      continue;
    }
    if (message.hwnd != window || message.message < zp::ZXN_CLOSE ||
        message.message > zp::ZXN_PORT_CHANGED) {
      DispatchMessageA(&message);
      continue;
    }
    char name[210] = {};
    int size = sizeof name;
    g_table.ZX_MakeStringFromWPARAM(&message.wParam, name, &size);
    if (message.message == zp::ZXN_STATUS_CHANGED) announced.insert(name);
  }
  for (const std::string& printer : printers) {
    DWORD flags = 0, code = 0;
    if (g_table.ZX_GetStatus(printer.c_str(), &flags, &code) != 0) {
      std::printf("%s: no record\n", printer.c_str());
      continue;
    }
    std::printf("%s: status %lu, flags 0x%lx%s\n", printer.c_str(),
                static_cast<unsigned long>(code), static_cast<unsigned long>(flags),
                announced.count(printer) ? "" : " (no status announced yet)");
  }
  g_table.ZX_CancelNotify(nullptr, window);
  DestroyWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = zp::ModuleFolder(nullptr) + "ZP2api.dll";
  HMODULE library = LoadLibraryA(path.c_str());
  auto get_functions = library == nullptr
                           ? nullptr
                           : reinterpret_cast<zp::ZX_GetMonitoringFunctionsFn>(
                                 reinterpret_cast<void*>(GetProcAddress(
                                     library, zp::kGetMonitoringFunctionsExport)));
  if (get_functions == nullptr || get_functions(&g_table) != 0) {
    std::printf("manager failed: %s cannot be loaded\n", path.c_str());
    return 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "status") == 0) {
    int result = PrintStatuses();
    FreeLibrary(library);
    return result;
  }
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = ManagerProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassA(&window_class);
  HWND window = CreateWindowA(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr || g_create_result < 0) {
    std::printf("manager failed %d\n", window == nullptr ? -1 : g_create_result);
  } else {
    std::printf("manager window 0x%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  }
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  FreeLibrary(library);
  return window == nullptr || g_create_result < 0 ? 1 : 0;
}
