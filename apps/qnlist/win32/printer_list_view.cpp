// The printer list view itself: loading the client API library, creating the subclassed
// list control with its images and columns, registering with the manager, the list's
// window procedure and its notifications (display texts, tips, sorting by a column, freeing
// records, moving icons). The other parts of the class live in printer_list_*.cpp.
#include "apps/qnlist/win32/printer_list_view.h"

#include <shellapi.h>

#include <ctime>

#include "apps/qnlist/win32/list_resources.h"
#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"

namespace zp::qnlist {

namespace {

// This is the name passed to Bind and shown in the load-failure message.
constexpr char kLibraryName[] = "ZP2api.DLL";

}  // namespace

// Only a missing library brings up a message box. last_rebuild_ starts at the current time in
// seconds.
PrinterListView::PrinterListView(HINSTANCE instance, zp::ui::MessageBoxes* boxes)
    : instance_(instance), boxes_(boxes) {
  // The getter fills the table here already; creation takes it over.
  if (library_.Bind(kLibraryName) == zp::ui::MonitoringBinding::kLibraryMissing) {
    boxes_->ShowText(Format(zp::ui::LoadText(instance_, IDS_LOAD_FAILED), kLibraryName),
                     zp::ui::LoadText(instance_, IDS_CAPTION), MB_ICONHAND);
  }
  last_rebuild_ = static_cast<int64_t>(time(nullptr));
}

// The window is destroyed first, so its WM_DESTROY handling runs while the library is still
// loaded.
PrinterListView::~PrinterListView() {
  // The close has waited for the print worker already (EndPrinting); a worker still inside
  // the shell keeps the queue it shares and ends on its own.
  if (list_ && IsWindow(list_)) DestroyWindow(list_);
  library_.Free();
}

// not_ready_ stays true until registration succeeds, so no notice is handled before then.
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
  // The view is stored before the window procedure is replaced, so the first subclassed message
  // can find it.
  SetWindowLongPtrA(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The list's own procedure is kept for CallList and is put back on WM_DESTROY.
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
    // Both image lists get the same icons in the same order, so one image index fits every view
    // mode.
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

  // A negative result is a negated error code, which becomes the last error, and Create fails.
  // Without the export, Create succeeds but not_ready_ stays true, so every notice is ignored.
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
  // not_ready_ is set before cancelling, so notices that arrive from now on are dropped.
  not_ready_ = true;
  if (registered_ && zx_.ZX_CancelNotify) zx_.ZX_CancelNotify(nullptr, list_);
  registered_ = false;
}

void PrinterListView::InitialUpdate() {
  // The items must exist before their stored positions can be applied.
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
  // Every manager notice in this range is handled here and answered with 1.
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
      // Settings are stored while the items still exist. Then every record is freed, the list's
      // own procedure runs, and the original procedure is put back. list_ is cleared so that the
      // destructor does not destroy the window a second time.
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

// --- notifications of the list control ---------------------------------------------------

bool PrinterListView::OnNotify(NMHDR* header, LRESULT* result) {
  *result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOA: {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
      // The text is filled only when it is asked for and a buffer exists. lstrcpynA cuts it to
      // cchTextMax, counting the terminating zero.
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
      // Clicking the sort column again flips the order, and clicking another column sorts by it in
      // ascending order. For example, with column 0 ascending, a click on 0 makes it descending,
      // and a click on 2 sorts column 2 ascending.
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
      // The offset runs from the click to the item's corner. For example, an item at (100,40)
      // clicked at (110,50) gives (-10,-10), and a release at (210,150) places it at (200,140).
      drag_offset_ = {at.x - item->ptAction.x, at.y - item->ptAction.y};
      POINT origin = {};
      drag_image_ = reinterpret_cast<HIMAGELIST>(
          SendMessageA(list_, LVM_CREATEDRAGIMAGE, item->iItem, reinterpret_cast<LPARAM>(&origin)));
      if (drag_image_) {
        ImageList_BeginDrag(drag_image_, 0, -drag_offset_.x, -drag_offset_.y);
        ImageList_DragEnter(list_, item->ptAction.x, item->ptAction.y);
      }
      // Capture sends the mouse moves and the button release to the list while the icon is
      // dragged.
      SetCapture(list_);
      return true;
    }
    case NM_DBLCLK:
    case NM_RETURN:
      StartMonitors();
      return true;
    case LVN_ITEMCHANGED:
      // The notice is left unhandled, so the frame handles it.
      return false;  // the frame updates its buttons
  }
  return false;
}

// The item is placed at the cursor's current position plus the offset. Setting drag_item_ back to
// -1 ends drag handling in HandleMessage.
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

}  // namespace zp::qnlist
