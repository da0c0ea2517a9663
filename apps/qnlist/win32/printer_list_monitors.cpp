// Starting the status monitor of each selected printer: an open monitor comes to the front,
// otherwise the program is started by full path from the list's own folder.
#include "apps/qnlist/win32/printer_list_view.h"

#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"
#include "base/win32/library_folder.h"

namespace zp::qnlist {

void PrinterListView::StartMonitors() {
  for (const std::string& printer : SelectedPrinters()) {
    char title[300];
    snprintf(title, sizeof title, "Zerapath (%s)", printer.c_str());
    if (HWND running = FindWindowA(nullptr, title)) {
      if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
      SetForegroundWindow(running);
      continue;
    }
    // Started by full path, from the list's own folder.
    std::string command_line = "\"" + zp::ModuleFolder(nullptr) +
                               zp::ui::LoadText(instance_, IDS_MONITOR_PROGRAM) + "\" " + printer;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    std::vector<char> writable(command_line.begin(), command_line.end());
    writable.push_back('\0');
    if (CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      continue;
    }
    const DWORD error = GetLastError();
    std::string text = zp::ui::LoadText(instance_, IDS_MONITOR_START_FAILED);
    char detail[1548] = "";
    if (error != 0 && zx_.ZX_MakeErrorString &&
        zx_.ZX_MakeErrorString(-static_cast<int>(error), detail, sizeof detail) > 0)
      text += detail;
    boxes_->ShowText(text, zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
  }
}

}  // namespace zp::qnlist
