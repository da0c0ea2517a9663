// The printer list view's records: the manager's notices, reading a printer's level-2
// record (each item owns its LocalAlloc block), inserting, finding, re-reading and
// rebuilding items, their column texts and sort order, and the selected printers.
#include "apps/qnlist/win32/printer_list_view.h"

#include <map>

#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"
#include "contracts/portable/sized_record_read.h"

namespace zp::qnlist {

// Notices are dropped until Create has registered the list (not_ready_ is false only then) and
// while the library lacks ZX_MakeStringFromWPARAM. The library turns wparam into the printer's
// name, and a result of zero or less drops the notice. A name that comes back empty still reaches
// UpdateList, where it counts as a notice without a printer.
void PrinterListView::OnNotice(UINT message, WPARAM wparam) {
  if (not_ready_ || !zx_.ZX_MakeStringFromWPARAM) return;
  char name[210] = "";
  int size = sizeof name;
  if (zx_.ZX_MakeStringFromWPARAM(&wparam, name, &size) <= 0) return;
  UpdateList(name, message);
}

void PrinterListView::UpdateList(const std::string& printer, UINT message) {
  // An empty name skips the search, and -1 means the printer has no item. UpdateForNotice picks
  // the case from the message, whether a name came, whether it is listed and whether the first
  // rebuild has run.
  const int item = printer.empty() ? -1 : FindPrinter(printer);
  switch (UpdateForNotice(message, !printer.empty(), item >= 0, built_)) {
    case ListUpdate::kRebuild:
      Rebuild();
      return;
    case ListUpdate::kInsert: {
      ZX_PRINTER_INFO_2* record = ReadRecord(printer);
      if (!record) return;
      const int inserted = InsertPrinter(record);
      // The list never took the record, so it is freed here. After a successful insert the item
      // owns it, and LVN_DELETEITEM frees it.
      if (inserted < 0) {
        LocalFree(record);
        return;
      }
      // A printer that comes in after the first rebuild keeps its stored place too; otherwise
      // the place the user gave it would be overwritten with the default one at the next store.
      RestoreItemPosition(inserted);
      FitColumns();
      break;
    }
    case ListUpdate::kDelete:
      // Deleting the item sends LVN_DELETEITEM, which frees its record. Nothing is left to sort,
      // so the method returns.
      SendMessageA(list_, LVM_DELETEITEM, item, 0);
      return;
    case ListUpdate::kReread: {
      ZX_PRINTER_INFO_2* record = ReadRecord(printer);
      if (!record) return;  // the old item stays
      // The item still owns the old record, so it stays valid until it is freed below.
      const ZX_PRINTER_INFO_2* before = Record(item);
      // When no listed field differs, the new block is dropped and the item keeps its old record,
      // with no redraw and no sort.
      if (before && !ItemChanged(FieldsOf(before), FieldsOf(record))) {
        LocalFree(record);
        return;
      }
      // An item without a record counts as a changed port.
      const bool port_changed = !before || Text(before->selected_port) != Text(record->selected_port);
      LVITEMA info = {};
      info.mask = LVIF_PARAM | LVIF_IMAGE;
      info.iItem = item;
      info.lParam = reinterpret_cast<LPARAM>(record);
      info.iImage = ImageOf(record);
      // The item is switched to the new block before the old one is freed, so it never points at
      // freed memory. Only deleting an item frees a record through LVN_DELETEITEM, so the old
      // block is freed by hand here.
      SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info));
      if (before) LocalFree(const_cast<ZX_PRINTER_INFO_2*>(before));
      // LVM_UPDATE redraws the item, and its texts are asked for again through LVN_GETDISPINFO.
      SendMessageA(list_, LVM_UPDATE, item, 0);
      // The engine is asked to read the printer's properties only when the port changed and the
      // new port is not empty.
      if (port_changed && record->selected_port && *record->selected_port &&
          zx_.ZX_RequestReadProperty)
        zx_.ZX_RequestReadProperty(printer.c_str());
      // The port and options texts often come with a change after the printer was added.
      FitColumns();
      break;
    }
    case ListUpdate::kNothing:
      return;
  }
  // Only the insert and re-read cases reach this point. In icon views, sorting happens only when
  // auto-arrange is on.
  const int mode = ViewMode();
  if (mode == LVS_REPORT || mode == LVS_LIST || AutoArrange()) Sort();
}

// The result is null when the library lacks ZX_GetPrinter. Otherwise the caller gets whatever
// ReadSizedRecord returns, a zeroed LocalAlloc block, and owns it until an item takes it.
ZX_PRINTER_INFO_2* PrinterListView::ReadRecord(const std::string& printer) const {
  if (!zx_.ZX_GetPrinter) return nullptr;
  // The engine fills a printer's port, options and status into its record while the list
  // reads it (a newly registered window opens the printer's link), so the record can grow
  // between the size and the read.
  void* block = ReadSizedRecord(
      [&](void* data, uint32_t size, uint32_t* needed) {
        // The lambda reads level 2 and reports the byte count the engine says it needs.
        DWORD got = 0;
        const int result = zx_.ZX_GetPrinter(printer.c_str(), 2, static_cast<BYTE*>(data), size, &got);
        *needed = got;
        return result;
      },
      sizeof(ZX_PRINTER_INFO_2),
      [](size_t size) -> void* { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); },
      [](void* data) { LocalFree(data); });
  return static_cast<ZX_PRINTER_INFO_2*>(block);
}

// The item is appended at the end. Its text is a callback, so every column comes from the record
// through LVN_GETDISPINFO. The result is the new index, or a negative value when the insert fails.
int PrinterListView::InsertPrinter(ZX_PRINTER_INFO_2* record) {
  LVITEMA info = {};
  info.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  info.iItem = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  info.pszText = LPSTR_TEXTCALLBACKA;
  info.iImage = ImageOf(record);
  info.lParam = reinterpret_cast<LPARAM>(record);
  return static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

// The search is linear and ignores case, and it returns the first item whose record matches. Items
// without a record are skipped.
int PrinterListView::FindPrinter(const std::string& printer) const {
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    if (record && lstrcmpiA(Text(record->printer_name).c_str(), printer.c_str()) == 0) return item;
  }
  return -1;
}

// The result is the item's lParam, or null when LVM_GETITEM fails. The item keeps ownership of it.
const ZX_PRINTER_INFO_2* PrinterListView::Record(int item) const {
  LVITEMA info = {};
  info.mask = LVIF_PARAM;
  info.iItem = item;
  if (!SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info))) return nullptr;
  return reinterpret_cast<const ZX_PRINTER_INFO_2*>(info.lParam);
}

// The selection and focus marks are kept by printer name, because indexes change when the list is
// refilled. The list is then emptied, which frees every record, and refilled from a level-1
// enumeration plus one level-2 read per printer, with redraw off until the end.
void PrinterListView::Rebuild() {
  std::map<std::string, UINT> marked;
  const UINT kMarks = LVIS_SELECTED | LVIS_FOCUSED;
  int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    UINT state = static_cast<UINT>(SendMessageA(list_, LVM_GETITEMSTATE, item, kMarks));
    const ZX_PRINTER_INFO_2* record = Record(item);
    // When two items share a name, the last one's marks win.
    if ((state & kMarks) && record) marked[Text(record->printer_name)] = state & kMarks;
  }
  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
  // Each item's record is freed through its own LVN_DELETEITEM, which OnNotify asks for.
  SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
  int inserted = 0;
  DWORD returned = 0;
  std::vector<BYTE> buffer;
  // The list of printers grows between the two calls when the engine adds a printer.
  const bool listed =
      zx_.ZX_EnumPrinters &&
      ReadSizedRecordInto(
          [&](void* data, uint32_t size, uint32_t* needed) {
            DWORD got = 0;
            const int result = zx_.ZX_EnumPrinters(1, static_cast<BYTE*>(data), size, &got, &returned);
            *needed = got;
            return result;
          },
          0, &buffer);
  if (listed) {
    const auto* printers = reinterpret_cast<const ZX_PRINTER_INFO_1*>(buffer.data());
    // The loop is bounded by both the reported count and the buffer's size. For example, if 3
    // printers are reported but the buffer holds only 2 entries, only 2 are read.
    for (DWORD i = 0; i < returned && (i + 1) * sizeof(ZX_PRINTER_INFO_1) <= buffer.size(); ++i) {
      const std::string name = Text(printers[i].printer_name);
      ZX_PRINTER_INFO_2* record = ReadRecord(name);
      // A printer whose record cannot be read is left out of the list.
      if (!record) continue;
      if (InsertPrinter(record) < 0) {
        LocalFree(record);
        continue;
      }
      ++inserted;
      if (record->selected_port && *record->selected_port && zx_.ZX_RequestReadProperty)
        zx_.ZX_RequestReadProperty(name.c_str());
    }
  }
  count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  // The loop ends early once there are no marks to restore.
  for (int item = 0; item < count && !marked.empty(); ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    auto it = record ? marked.find(Text(record->printer_name)) : marked.end();
    if (it == marked.end()) continue;
    LVITEMA state = {};
    state.stateMask = kMarks;
    state.state = it->second;
    SendMessageA(list_, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state));
  }
  // Setting built_ tells UpdateForNotice that the first rebuild is done.
  built_ = true;
  ++rebuilds_;
  // The list is sorted only when at least one printer was inserted.
  if (inserted > 0) Sort();
  FitColumns();
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

// The column numbers follow the order of kColumnTitles. Any other column gives an empty text.
std::string PrinterListView::ColumnText(const ZX_PRINTER_INFO_2* record, int column) const {
  switch (column) {
    case 0: return Text(record->printer_name);
    case 1: return Text(record->server_name);
    case 2: return Text(record->selected_port);
    case 3: return zp::ui::LoadText(instance_, StatusTextId(record->status_flags), 516);
    case 4: return JobCountText(record->spooler_job_count);
    case 5: return Text(record->options_text);
  }
  return std::string();
}

std::string PrinterListView::SortKey(const ZX_PRINTER_INFO_2* record, int column) const {
  // Column 4 sorts by JobCountSortKey rather than by the text that is shown.
  return column == 4 ? JobCountSortKey(record->spooler_job_count) : ColumnText(record, column);
}

// a and b are the items' lParams, that is, their records. self is the view, which Sort passes as
// LVM_SORTITEMS's wparam. The keys are compared without regard to case, and descending order flips
// the sign.
int CALLBACK PrinterListView::Compare(LPARAM a, LPARAM b, LPARAM self) {
  auto* view = reinterpret_cast<PrinterListView*>(self);
  const int column = view->settings_.sort_column;
  int order = lstrcmpiA(view->SortKey(reinterpret_cast<const ZX_PRINTER_INFO_2*>(a), column).c_str(),
                        view->SortKey(reinterpret_cast<const ZX_PRINTER_INFO_2*>(b), column).c_str());
  return view->settings_.descending ? -order : order;
}

void PrinterListView::Sort() {
  SendMessageA(list_, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this),
               reinterpret_cast<LPARAM>(&PrinterListView::Compare));
}

// LVM_GETNEXTITEM starts after item, so -1 begins at the first item. The loop ends when it returns
// -1, and the names come in index order.
std::vector<std::string> PrinterListView::SelectedPrinters() const {
  std::vector<std::string> printers;
  int item = -1;
  while ((item = static_cast<int>(SendMessageA(list_, LVM_GETNEXTITEM, item, LVNI_SELECTED))) >= 0)
    if (const ZX_PRINTER_INFO_2* record = Record(item))
      printers.push_back(Text(record->printer_name));
  return printers;
}

}  // namespace zp::qnlist
