// The printer list view's layout: the view modes, auto-arrange, the report columns and
// their fitted widths, the stored icon positions, and the settings written at the end and
// when the frame is maximised.
#include "apps/qnlist/win32/printer_list_view.h"

#include <vector>

#include "apps/qnlist/win32/printer_list_view_texts.h"
#include "apps/ui/win32/resource_text.h"

namespace zp::qnlist {

namespace {

// What a report cell or a column title adds to its text's width: the margins on both sides.
constexpr int kCellMargins = 12;


}  // namespace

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
  std::vector<int32_t> widths(kColumnCount);
  for (int column = 0; column < kColumnCount; ++column)
    widths[column] = static_cast<int32_t>(SendMessageA(list_, LVM_GETCOLUMNWIDTH, column, 0));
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
    const int32_t current = widths[column];
    const int32_t width =
        FittedColumnWidth(texts, current, ColumnWidthLimit(widths, column, client.right));
    if (width == current) continue;
    SendMessageA(list_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
    widths[column] = width;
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

}  // namespace zp::qnlist
