// Printing files dropped on a printer of the list: the printer becomes the default printer
// (after asking), the files with a print verb go to the print worker, the others are named
// in a message.
#include "apps/qnlist/win32/printer_list_view.h"

#include <shellapi.h>

#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"

namespace zp::qnlist {

// Returns 1 when printer is or has just become the default, 0 when the user declines the change,
// and a negative error otherwise, -87 for an empty name, missing functions or no size.
int PrinterListView::CheckDefaultPrinter(const std::string& printer) {
  if (printer.empty()) return -87;
  if (!zx_.ZX_GetDefaultPrinter || !zx_.ZX_SetDefaultPrinter) return -87;
  DWORD needed = 0;
  // A first call without a buffer only asks for the needed size; the buffer gets one extra zeroed
  // byte for a terminator.
  int result = zx_.ZX_GetDefaultPrinter(nullptr, 0, &needed);
  if (needed == 0) return result < 0 ? result : -87;
  std::vector<char> text(needed + 1, '\0');
  result = zx_.ZX_GetDefaultPrinter(text.data(), needed, &needed);
  if (result < 0) return result;
  // The names are compared without regard to case, so a printer already the default skips the
  // question.
  if (lstrcmpiA(DefaultPrinterName(text.data()).c_str(), printer.c_str()) == 0) return 1;
  // Brings the frame forward so the question shows in front of the window the files came from.
  SetForegroundWindow(frame_);
  if (boxes_->ShowById(IDS_SET_DEFAULT_PRINTER, IDS_CAPTION, MB_YESNO | MB_ICONINFORMATION) !=
      IDYES)
    return 0;
  result = zx_.ZX_SetDefaultPrinter(printer.c_str());
  return result < 0 ? result : 1;
}

void PrinterListView::DropFiles(POINT at, const std::vector<std::string>& files) {
  LVHITTESTINFO hit = {};
  hit.pt = at;
  const int item = static_cast<int>(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Only a drop onto an item counts; drops on empty space are ignored.
  if (item < 0 || !(hit.flags & LVHT_ONITEM)) return;
  const ZX_PRINTER_INFO_2* record = Record(item);
  if (!record) return;
  const int result = CheckDefaultPrinter(Text(record->printer_name));
  if (result < 0) {
    ShowErrorText(IDS_PRINT_FAILED, result);
    return;
  }
  if (result == 0) return;
  // Files without a print verb each get their own message; the rest are queued together in drop
  // order, with the list as owner of the shell's messages.
  std::vector<std::string> printable;
  for (const std::string& file : files) {
    if (HasPrintVerb(file)) {
      printable.push_back(file);
    } else {
      boxes_->ShowText(Format(zp::ui::LoadText(instance_, IDS_NO_PRINT_VERB), file),
                       zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
    }
  }
  if (!printable.empty()) printer_.Print(printable, list_);
}

void PrinterListView::OnDropFiles(HDROP drop) {
  POINT at = {};
  DragQueryPoint(drop, &at);
  std::vector<std::string> files;
  // Index 0xFFFFFFFF asks for the file count; a path that cannot be read is skipped.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[MAX_PATH] = "";
    if (DragQueryFileA(drop, i, path, sizeof path)) files.push_back(path);
  }
  DropFiles(at, files);
  // The drop handle is released only after the files are handled.
  DragFinish(drop);
}

}  // namespace zp::qnlist
