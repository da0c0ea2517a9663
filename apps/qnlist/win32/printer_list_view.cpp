#include "apps/qnlist/win32/printer_list_view.h"

#include <shellapi.h>

#include <ctime>
#include <map>

#include "apps/qnlist/portable/printer_list_rules.h"
#include "apps/qnlist/win32/list_resources.h"
#include "apps/ui/win32/resource_text.h"
#include "base/win32/library_folder.h"
#include "contracts/portable/sized_record_read.h"
#include "platform/spooler/win32/spooler_seam.h"

namespace zp::qnlist {
namespace {

constexpr char kLibraryName[] = "ZP2api.DLL";
constexpr int kColumnTitles[kColumnCount] = {IDS_COLUMN_NAME,   IDS_COLUMN_SERVER,
                                             IDS_COLUMN_PORT,   IDS_COLUMN_STATUS,
                                             IDS_COLUMN_JOBS,   IDS_COLUMN_OPTIONS};

// What a report cell or a column title adds to its text's width: the margins on both sides.
constexpr int kCellMargins = 12;

std::string Text(const char* text) { return text ? text : ""; }

ListedFields FieldsOf(const ZX_PRINTER_INFO_2* record) {
  return ListedFields{Text(record->server_name), Text(record->selected_port),
                      Text(record->options_text), record->status_flags,
                      record->spooler_job_count};
}

int ImageOf(const ZX_PRINTER_INFO_2* record) {
  return StateImage(record->status_flags, (record->attributes & 0x40) != 0);
}

std::string Format(const std::string& format, const std::string& argument) {
  std::vector<char> text(format.size() + argument.size() + 16);
  snprintf(text.data(), text.size(), format.c_str(), argument.c_str());
  return text.data();
}

}  // namespace

PrinterListView::PrinterListView(HINSTANCE instance, zp::ui::MessageBoxes* boxes)
    : instance_(instance), boxes_(boxes) {
  // The getter fills the table here already; creation takes it over.
  if (library_.Bind(kLibraryName) == zp::ui::MonitoringBinding::kLibraryMissing) {
    boxes_->ShowText(Format(zp::ui::LoadText(instance_, IDS_LOAD_FAILED), kLibraryName),
                     zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
  }
  last_rebuild_ = static_cast<int64_t>(time(nullptr));
}

PrinterListView::~PrinterListView() {
  // The close has waited for the print worker already (EndPrinting); a worker still inside
  // the shell keeps the queue it shares and ends on its own.
  if (list_ && IsWindow(list_)) DestroyWindow(list_);
  library_.Free();
}

bool PrinterListView::Create(HWND frame, int control_id) {
  frame_ = frame;
  not_ready_ = true;
  // A library without the export leaves the table zeroed.
  zx_ = library_.table();
  settings_ = ReadListViewSettings();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_SHOWSELALWAYS |
                LVS_SHAREIMAGELISTS | static_cast<DWORD>(settings_.view_mode);
  if (settings_.auto_arrange) style |= LVS_AUTOARRANGE;
  list_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", style, 0, 0, 0, 0, frame,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), instance_,
                          nullptr);
  if (!list_) return false;
  SetWindowLongPtrA(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  list_procedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PrinterListView::ListProcedure)));
  drop_target_ = std::make_unique<zp::ui::ListDropTarget>(list_, list_);
  drop_target_->Register();
  DragAcceptFiles(list_, TRUE);
  SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);

  small_images_.Create(16, 16, 12, 12);
  large_images_.Create(32, 32, 12, 12);
  for (int image = 0; image < kStateImageCount; ++image) {
    HICON icon = zx_.ZX_GetIconDataQNList ? zx_.ZX_GetIconDataQNList(nullptr, StateIconId(image))
                                          : nullptr;
    // A missing icon keeps its place, so that the other images keep their indexes.
    if (!icon) icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
    small_images_.AddIcon(icon);
    large_images_.AddIcon(icon);
  }
  SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL,
               reinterpret_cast<LPARAM>(small_images_.handle()));
  SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_NORMAL,
               reinterpret_cast<LPARAM>(large_images_.handle()));

  for (int column = 0; column < kColumnCount; ++column) {
    std::string title = zp::ui::LoadText(instance_, kColumnTitles[column]);
    if (title.empty()) title = "Title Bug";
    LVCOLUMNA info = {};
    info.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    info.fmt = LVCFMT_LEFT;
    info.cx = settings_.widths[column];
    info.pszText = const_cast<char*>(title.c_str());
    info.iSubItem = column;
    SendMessageA(list_, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&info));
  }

  if (zx_.ZX_RequestNotify) {
    int result = zx_.ZX_RequestNotify(nullptr, list_);
    if (result < 0) {
      SetLastError(static_cast<DWORD>(-result));
      return false;
    }
    registered_ = true;
    not_ready_ = false;
  }
  return true;
}

void PrinterListView::Unregister() {
  not_ready_ = true;
  if (registered_ && zx_.ZX_CancelNotify) zx_.ZX_CancelNotify(nullptr, list_);
  registered_ = false;
}

void PrinterListView::InitialUpdate() {
  Rebuild();
  RestoreItemPositions();
}

LRESULT CALLBACK PrinterListView::ListProcedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* view = reinterpret_cast<PrinterListView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return view->HandleMessage(message, wparam, lparam);
}

LRESULT PrinterListView::CallList(UINT message, WPARAM wparam, LPARAM lparam) {
  return CallWindowProcA(list_procedure_, list_, message, wparam, lparam);
}

LRESULT PrinterListView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= ZXN_CLOSE && message <= ZXN_PORT_CHANGED) {
    OnNotice(message, wparam);
    return 1;
  }
  switch (message) {
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_RBUTTONDOWN:
      OnRightButton(wparam, lparam);
      return 0;
    case WM_MOUSEMOVE:
      if (drag_item_ >= 0) {
        ImageList_DragMove(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (drag_item_ >= 0) {
        EndIconDrag(true);
        return 0;
      }
      break;
    case WM_DESTROY: {
      StoreSettings(frame_ && IsZoomed(frame_));
      if (drop_target_) drop_target_->Revoke();
      SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);  // frees every item's record
      LRESULT result = CallList(message, wparam, lparam);
      SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_procedure_));
      list_ = nullptr;
      return result;
    }
  }
  return CallList(message, wparam, lparam);
}

// --- the list and the manager's notices -------------------------------------------------

void PrinterListView::OnNotice(UINT message, WPARAM wparam) {
  if (not_ready_ || !zx_.ZX_MakeStringFromWPARAM) return;
  char name[210] = "";
  int size = sizeof name;
  if (zx_.ZX_MakeStringFromWPARAM(&wparam, name, &size) <= 0) return;
  UpdateList(name, message);
}

void PrinterListView::UpdateList(const std::string& printer, UINT message) {
  const int item = printer.empty() ? -1 : FindPrinter(printer);
  switch (UpdateForNotice(message, !printer.empty(), item >= 0, built_)) {
    case ListUpdate::kRebuild:
      Rebuild();
      return;
    case ListUpdate::kInsert: {
      ZX_PRINTER_INFO_2* record = ReadRecord(printer);
      if (!record) return;
      const int inserted = InsertPrinter(record);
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
      SendMessageA(list_, LVM_DELETEITEM, item, 0);
      return;
    case ListUpdate::kReread: {
      ZX_PRINTER_INFO_2* record = ReadRecord(printer);
      if (!record) return;  // the old item stays
      const ZX_PRINTER_INFO_2* before = Record(item);
      if (before && !ItemChanged(FieldsOf(before), FieldsOf(record))) {
        LocalFree(record);
        return;
      }
      const bool port_changed = !before || Text(before->selected_port) != Text(record->selected_port);
      LVITEMA info = {};
      info.mask = LVIF_PARAM | LVIF_IMAGE;
      info.iItem = item;
      info.lParam = reinterpret_cast<LPARAM>(record);
      info.iImage = ImageOf(record);
      SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info));
      if (before) LocalFree(const_cast<ZX_PRINTER_INFO_2*>(before));
      SendMessageA(list_, LVM_UPDATE, item, 0);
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
  const int mode = ViewMode();
  if (mode == LVS_REPORT || mode == LVS_LIST || AutoArrange()) Sort();
}

ZX_PRINTER_INFO_2* PrinterListView::ReadRecord(const std::string& printer) const {
  if (!zx_.ZX_GetPrinter) return nullptr;
  // The engine fills a printer's port, options and status into its record while the list
  // reads it (a newly registered window opens the printer's link), so the record can grow
  // between the size and the read.
  void* block = ReadSizedRecord(
      [&](void* data, uint32_t size, uint32_t* needed) {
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

int PrinterListView::InsertPrinter(ZX_PRINTER_INFO_2* record) {
  LVITEMA info = {};
  info.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  info.iItem = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  info.pszText = LPSTR_TEXTCALLBACKA;
  info.iImage = ImageOf(record);
  info.lParam = reinterpret_cast<LPARAM>(record);
  return static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

int PrinterListView::FindPrinter(const std::string& printer) const {
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    if (record && lstrcmpiA(Text(record->printer_name).c_str(), printer.c_str()) == 0) return item;
  }
  return -1;
}

const ZX_PRINTER_INFO_2* PrinterListView::Record(int item) const {
  LVITEMA info = {};
  info.mask = LVIF_PARAM;
  info.iItem = item;
  if (!SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info))) return nullptr;
  return reinterpret_cast<const ZX_PRINTER_INFO_2*>(info.lParam);
}

void PrinterListView::Rebuild() {
  std::map<std::string, UINT> marked;
  const UINT kMarks = LVIS_SELECTED | LVIS_FOCUSED;
  int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    UINT state = static_cast<UINT>(SendMessageA(list_, LVM_GETITEMSTATE, item, kMarks));
    const ZX_PRINTER_INFO_2* record = Record(item);
    if ((state & kMarks) && record) marked[Text(record->printer_name)] = state & kMarks;
  }
  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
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
    for (DWORD i = 0; i < returned && (i + 1) * sizeof(ZX_PRINTER_INFO_1) <= buffer.size(); ++i) {
      const std::string name = Text(printers[i].printer_name);
      ZX_PRINTER_INFO_2* record = ReadRecord(name);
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
  for (int item = 0; item < count && !marked.empty(); ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    auto it = record ? marked.find(Text(record->printer_name)) : marked.end();
    if (it == marked.end()) continue;
    LVITEMA state = {};
    state.stateMask = kMarks;
    state.state = it->second;
    SendMessageA(list_, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state));
  }
  built_ = true;
  ++rebuilds_;
  if (inserted > 0) Sort();
  FitColumns();
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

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
  return column == 4 ? JobCountSortKey(record->spooler_job_count) : ColumnText(record, column);
}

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

std::vector<std::string> PrinterListView::SelectedPrinters() const {
  std::vector<std::string> printers;
  int item = -1;
  while ((item = static_cast<int>(SendMessageA(list_, LVM_GETNEXTITEM, item, LVNI_SELECTED))) >= 0)
    if (const ZX_PRINTER_INFO_2* record = Record(item))
      printers.push_back(Text(record->printer_name));
  return printers;
}

// --- notifications of the list control ---------------------------------------------------

bool PrinterListView::OnNotify(NMHDR* header, LRESULT* result) {
  *result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOA: {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
      if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        const auto* record = reinterpret_cast<const ZX_PRINTER_INFO_2*>(info->item.lParam);
        const std::string text = record ? ColumnText(record, info->item.iSubItem) : std::string();
        lstrcpynA(info->item.pszText, text.c_str(), info->item.cchTextMax);
      }
      return true;
    }
    case LVN_GETINFOTIPA: {
      auto* tip = reinterpret_cast<NMLVGETINFOTIPA*>(header);
      const ZX_PRINTER_INFO_2* record = Record(tip->iItem);
      if (tip->pszText && tip->cchTextMax > 0) {
        // The options text replaces the item's own text; an empty one shows no tip.
        lstrcpynA(tip->pszText, record ? Text(record->options_text).c_str() : "", tip->cchTextMax);
      }
      return true;
    }
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
      if (column == settings_.sort_column) {
        settings_.descending = !settings_.descending;
      } else {
        settings_.sort_column = column;
        settings_.descending = false;
      }
      Sort();
      return true;
    }
    case LVN_DELETEITEM: {
      auto* item = reinterpret_cast<NMLISTVIEW*>(header);
      if (item->lParam) LocalFree(reinterpret_cast<HLOCAL>(item->lParam));
      return true;
    }
    case LVN_DELETEALLITEMS:
      *result = FALSE;  // one LVN_DELETEITEM per item, which frees its record
      return true;
    case LVN_BEGINDRAG: {
      if (!IconView()) return true;
      auto* item = reinterpret_cast<NMLISTVIEW*>(header);
      POINT at = {};
      if (!SendMessageA(list_, LVM_GETITEMPOSITION, item->iItem, reinterpret_cast<LPARAM>(&at)))
        return true;
      drag_item_ = item->iItem;
      drag_offset_ = {at.x - item->ptAction.x, at.y - item->ptAction.y};
      POINT origin = {};
      drag_image_ = reinterpret_cast<HIMAGELIST>(
          SendMessageA(list_, LVM_CREATEDRAGIMAGE, item->iItem, reinterpret_cast<LPARAM>(&origin)));
      if (drag_image_) {
        ImageList_BeginDrag(drag_image_, 0, -drag_offset_.x, -drag_offset_.y);
        ImageList_DragEnter(list_, item->ptAction.x, item->ptAction.y);
      }
      SetCapture(list_);
      return true;
    }
    case NM_DBLCLK:
    case NM_RETURN:
      StartMonitors();
      return true;
    case LVN_ITEMCHANGED:
      return false;  // the frame updates its buttons
  }
  return false;
}

void PrinterListView::EndIconDrag(bool place) {
  if (drag_image_) {
    ImageList_DragLeave(list_);
    ImageList_EndDrag();
    ImageList_Destroy(drag_image_);
    drag_image_ = nullptr;
  }
  ReleaseCapture();
  if (place) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    ScreenToClient(list_, &cursor);
    POINT at = {cursor.x + drag_offset_.x, cursor.y + drag_offset_.y};
    SendMessageA(list_, LVM_SETITEMPOSITION32, drag_item_, reinterpret_cast<LPARAM>(&at));
  }
  drag_item_ = -1;
}

// --- view modes and settings --------------------------------------------------------------

int PrinterListView::ViewMode() const {
  return static_cast<int>(GetWindowLongA(list_, GWL_STYLE) & LVS_TYPEMASK);
}

bool PrinterListView::AutoArrange() const {
  return (GetWindowLongA(list_, GWL_STYLE) & LVS_AUTOARRANGE) != 0;
}

bool PrinterListView::IconView() const {
  const int mode = ViewMode();
  return mode == LVS_ICON || mode == LVS_SMALLICON;
}

void PrinterListView::TakeWidths() {
  for (int column = 0; column < kColumnCount; ++column)
    settings_.widths[column] =
        static_cast<int32_t>(SendMessageA(list_, LVM_GETCOLUMNWIDTH, column, 0));
}

void PrinterListView::StoreItemPositions() {
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    POINT at = {};
    if (record && SendMessageA(list_, LVM_GETITEMPOSITION, item, reinterpret_cast<LPARAM>(&at)))
      WriteItemPosition(Text(record->printer_name), at);
  }
}

void PrinterListView::RestoreItemPositions() {
  LayOutItemsNow();
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) ApplyStoredPosition(item);
}

void PrinterListView::RestoreItemPosition(int item) {
  LayOutItemsNow();
  ApplyStoredPosition(item);
}

void PrinterListView::ApplyStoredPosition(int item) {
  const ZX_PRINTER_INFO_2* record = Record(item);
  POINT at = {};
  if (record && ReadItemPosition(Text(record->printer_name), &at))
    SendMessageA(list_, LVM_SETITEMPOSITION32, item, reinterpret_cast<LPARAM>(&at));
}

void PrinterListView::LayOutItemsNow() {
  // Wine's list control measures the items inserted into an empty list at its next drawing
  // and lays every icon out again then, which undoes the positions set before it; that
  // drawing comes after the positions are restored, or only once a minimised or hidden
  // window is shown. Drawing the list once into a memory context lets it measure and place
  // its items now, so that the positions set afterwards stay. A control that has measured
  // its items only draws.
  HDC screen = GetDC(list_);
  if (!screen) return;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, 1, 1) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageA(list_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(list_, screen);
}

void PrinterListView::Restyle(LONG style) {
  SetWindowLongA(list_, GWL_STYLE, style);
  // Wine's list control, when its view changes through the style, lays its items out again
  // and invalidates only the places of the items it moves: the rest of its client area kept
  // the old view's drawing (column texts beside the icons, rows without their columns) until
  // something redrew the whole window. The whole list and its header are drawn again.
  RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void PrinterListView::FitColumns() {
  if (ViewMode() != LVS_REPORT) {
    columns_to_fit_ = true;  // when the list comes back to the report view
    return;
  }
  columns_to_fit_ = false;
  auto text_width = [&](const std::string& text) {
    return static_cast<int32_t>(
        SendMessageA(list_, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
  };
  RECT client = {};
  GetClientRect(list_, &client);
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int column = 0; column < kColumnCount; ++column) {
    ColumnTexts texts = {};
    texts.title_width = text_width(zp::ui::LoadText(instance_, kColumnTitles[column]));
    texts.title_extra = kCellMargins;
    // The first column's cells show the small state icon before the name.
    texts.cell_extra = kCellMargins + (column == 0 ? GetSystemMetrics(SM_CXSMICON) + 4 : 0);
    for (int item = 0; item < count; ++item)
      if (const ZX_PRINTER_INFO_2* record = Record(item)) {
        const std::string text = ColumnText(record, column);
        if (!text.empty() && text_width(text) > texts.text_width) texts.text_width = text_width(text);
      }
    const int32_t current =
        static_cast<int32_t>(SendMessageA(list_, LVM_GETCOLUMNWIDTH, column, 0));
    const int32_t width = FittedColumnWidth(texts, current, column == 0 ? client.right : 0);
    if (width != current) SendMessageA(list_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
  }
}

void PrinterListView::SetViewMode(int mode) {
  if (ViewMode() == LVS_REPORT) TakeWidths();
  if (IconView()) StoreItemPositions();
  LONG style = GetWindowLongA(list_, GWL_STYLE);
  Restyle((style & ~LVS_TYPEMASK) | mode);
  settings_.view_mode = mode;
  if (mode == LVS_REPORT && columns_to_fit_) FitColumns();
}

void PrinterListView::StoreSettings(bool frame_maximized) {
  if (!list_) return;
  Unregister();
  settings_.view_mode = ViewMode();
  settings_.auto_arrange = AutoArrange();
  if (!frame_maximized) {
    if (ViewMode() == LVS_REPORT) TakeWidths();
    WriteSortAndView(settings_);
  }
  WriteWidths(settings_);
  WriteAutoArrange(settings_);
  if (IconView()) StoreItemPositions();
}

void PrinterListView::StoreAtMaximize() {
  if (!list_) return;
  if (ViewMode() == LVS_REPORT) {
    TakeWidths();
    settings_.view_mode = ViewMode();
    WriteSortAndView(settings_);
  }
  WriteWidths(settings_);
}

// --- commands -----------------------------------------------------------------------------

bool PrinterListView::CommandEnabled(int command) const {
  switch (command) {
    case ID_PRINTER_PAUSE:
    case ID_PRINTER_RESUME:
    case ID_PRINTER_PURGE:
    case ID_START_MONITOR:
    case ID_PRINTER_PROPERTIES:
      return SendMessageA(list_, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    case ID_AUTO_ARRANGE:
      return IconView();
  }
  return true;
}

void PrinterListView::UpdateMenu(HMENU menu) const {
  for (int command : {ID_PRINTER_PAUSE, ID_PRINTER_RESUME, ID_PRINTER_PURGE, ID_START_MONITOR,
                      ID_PRINTER_PROPERTIES, ID_AUTO_ARRANGE})
    EnableMenuItem(menu, command, MF_BYCOMMAND | (CommandEnabled(command) ? MF_ENABLED : MF_GRAYED));
  CheckMenuRadioItem(menu, ID_VIEW_LARGE_ICONS, ID_VIEW_LIST, ID_VIEW_LARGE_ICONS + ViewMode(),
                     MF_BYCOMMAND);
  CheckMenuItem(menu, ID_AUTO_ARRANGE, MF_BYCOMMAND | (AutoArrange() ? MF_CHECKED : MF_UNCHECKED));
}

bool PrinterListView::OnCommand(int command) {
  switch (command) {
    case ID_PRINTER_PAUSE: ControlPrinters(1); return true;
    case ID_PRINTER_RESUME: ControlPrinters(2); return true;
    case ID_PRINTER_PURGE: ControlPrinters(3); return true;
    case ID_START_MONITOR: StartMonitors(); return true;
    case ID_PRINTER_PROPERTIES: ShowProperties(); return true;
    case ID_REFRESH: Refresh(); return true;
    case ID_VIEW_LARGE_ICONS:
    case ID_VIEW_REPORT:
    case ID_VIEW_SMALL_ICONS:
    case ID_VIEW_LIST:
      SetViewMode(command - ID_VIEW_LARGE_ICONS);
      return true;
    case ID_ARRANGE_ICONS:
      if (ViewMode() != LVS_REPORT) settings_.sort_column = 0;
      settings_.descending = false;
      Sort();
      return true;
    case ID_AUTO_ARRANGE: {
      LONG style = GetWindowLongA(list_, GWL_STYLE);
      Restyle(style ^ LVS_AUTOARRANGE);
      if (!(style & LVS_AUTOARRANGE)) Sort();
      return true;
    }
    case ID_HELP_CONTENTS:
      WinHelpA(frame_, "QNlist.hlp", HELP_CONTENTS, 0);
      return true;
  }
  return false;
}

void PrinterListView::ShowErrorText(UINT format_id, int code) {
  char error[1548] = "";
  if (!zx_.ZX_MakeErrorString || zx_.ZX_MakeErrorString(code, error, sizeof error) <= 0 ||
      !error[0])
    return;
  boxes_->ShowText(Format(zp::ui::LoadText(instance_, format_id), error),
                   zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
}

void PrinterListView::ControlPrinters(int command) {
  if (!zx_.ZX_GetStatus || !zx_.ZX_SetPrinter) return;
  const auto kind = static_cast<PrinterCommand>(command);
  for (const std::string& printer : SelectedPrinters()) {
    DWORD flags = 0, code = 0;
    if (zx_.ZX_GetStatus(printer.c_str(), &flags, &code) < 0) continue;
    if (!CommandApplies(kind, flags)) continue;
    int result = zx_.ZX_SetPrinter(printer.c_str(), static_cast<DWORD>(command));
    if (result < 0)
      boxes_->ShowById(static_cast<UINT>(SetPrinterErrorTextId(result, kind)), IDS_CAPTION,
                       MB_ICONHAND);
  }
}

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

void PrinterListView::ShowProperties() {
  for (const std::string& printer : SelectedPrinters()) {
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    BOOL shown = FALSE;
    const zp::SpoolerFunctions& spooler = zp::Spooler();
    SetLastError(0);
    if (spooler.OpenPrinterA(const_cast<char*>(printer.c_str()), &handle, &defaults)) {
      shown = spooler.PrinterProperties(list_, handle) == TRUE;
      const DWORD error = GetLastError();
      spooler.ClosePrinter(handle);
      SetLastError(error);
    }
    if (shown) continue;
    const DWORD error = GetLastError();
    if (error != 0) ShowErrorText(IDS_PROPERTIES_FAILED, -static_cast<int>(error));
  }
}

void PrinterListView::Refresh() {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (!RefreshAllowed(last_rebuild_, now)) return;
  UpdateList(std::string(), 0);
  last_rebuild_ = now;
}

void PrinterListView::OnRightButton(WPARAM wparam, LPARAM lparam) {
  if (drag_item_ >= 0) EndIconDrag(false);
  CallList(WM_RBUTTONDOWN, wparam, lparam);
  LVHITTESTINFO hit = {};
  hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  const int item = static_cast<int>(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  POINT screen = hit.pt;
  ClientToScreen(list_, &screen);
  if (item >= 0 && (hit.flags & LVHT_ONITEM)) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    DWORD flags = 0, code = 0;
    if (!record || !zx_.ZX_GetStatus ||
        zx_.ZX_GetStatus(Text(record->printer_name).c_str(), &flags, &code) != 0)
      return;
    HMENU menu = CreatePopupMenu();
    struct Entry {
      int command;
      const char* suffix;
    };
    const Entry entries[] = {{(flags & 0x1) ? ID_PRINTER_RESUME : ID_PRINTER_PAUSE,
                              (flags & 0x1) ? "(&R)" : "(&A)"},
                             {ID_PRINTER_PURGE, "(&U)"},
                             {0, nullptr},
                             {ID_START_MONITOR, "(&E)..."},
                             {ID_PRINTER_PROPERTIES, "(&P)..."}};
    for (const Entry& entry : entries) {
      if (!entry.command) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      std::string text = zp::ui::LoadText(instance_, static_cast<UINT>(entry.command));
      text = text.substr(0, text.find('\n')) + entry.suffix;
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(entry.command), text.c_str());
    }
    const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0,
                                      list_, nullptr);
    DestroyMenu(menu);
    if (chosen) OnCommand(chosen);
    return;
  }
  HMENU menu = LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_LIST_VIEW_MENU));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  UpdateMenu(popup);
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, frame_, nullptr);
  DestroyMenu(menu);
}

// --- printing dropped files ---------------------------------------------------------------

int PrinterListView::CheckDefaultPrinter(const std::string& printer) {
  if (printer.empty()) return -87;
  if (!zx_.ZX_GetDefaultPrinter || !zx_.ZX_SetDefaultPrinter) return -87;
  DWORD needed = 0;
  int result = zx_.ZX_GetDefaultPrinter(nullptr, 0, &needed);
  if (needed == 0) return result < 0 ? result : -87;
  std::vector<char> text(needed + 1, '\0');
  result = zx_.ZX_GetDefaultPrinter(text.data(), needed, &needed);
  if (result < 0) return result;
  if (lstrcmpiA(DefaultPrinterName(text.data()).c_str(), printer.c_str()) == 0) return 1;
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
  if (item < 0 || !(hit.flags & LVHT_ONITEM)) return;
  const ZX_PRINTER_INFO_2* record = Record(item);
  if (!record) return;
  const int result = CheckDefaultPrinter(Text(record->printer_name));
  if (result < 0) {
    ShowErrorText(IDS_PRINT_FAILED, result);
    return;
  }
  if (result == 0) return;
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
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[MAX_PATH] = "";
    if (DragQueryFileA(drop, i, path, sizeof path)) files.push_back(path);
  }
  DropFiles(at, files);
  DragFinish(drop);
}

std::string PrinterListView::Describe() const {
  std::string text;
  char line[700];
  snprintf(line, sizeof line, "view %d auto %d sort %d %d waiting %u rebuilds %d\n", ViewMode(),
           AutoArrange() ? 1 : 0, settings_.sort_column, settings_.descending ? 1 : 0,
           static_cast<unsigned>(printer_.Waiting()), rebuilds_);
  text += line;
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    if (!record) continue;
    LVITEMA info = {};
    info.mask = LVIF_IMAGE | LVIF_STATE;
    info.stateMask = LVIS_SELECTED;
    info.iItem = item;
    SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    POINT at = {};
    SendMessageA(list_, LVM_GETITEMPOSITION, item, reinterpret_cast<LPARAM>(&at));
    snprintf(line, sizeof line, "item %s|image %d|status %s|flags 0x%lx|jobs %lu|at %ld,%ld%s\n",
             Text(record->printer_name).c_str(), info.iImage, ColumnText(record, 3).c_str(),
             static_cast<unsigned long>(record->status_flags),
             static_cast<unsigned long>(record->spooler_job_count), at.x, at.y,
             (info.state & LVIS_SELECTED) ? "|selected" : "");
    text += line;
  }
  return text;
}

}  // namespace zp::qnlist
