/*
 * Sends the ANSI list-view messages, building for each operation the LVCOLUMNA or LVITEMA it
 * needs; the text pointers point into the caller's strings only for the length of each send.
 */
#include "apps/ui/win32/list_view.h"

#include <commctrl.h>

#include <vector>

namespace zp::ui {

void ListView::InsertColumn(int index, const std::string& title, int width) {
  LVCOLUMNA column = {};
  column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<char*>(title.c_str());
  // A sub-item equal to index ties the column to the sub-item of the same number.
  column.iSubItem = index;
  SendMessageA(list_, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
}

int ListView::ColumnWidth(int index) const {
  return static_cast<int>(SendMessageA(list_, LVM_GETCOLUMNWIDTH, index, 0));
}

int ListView::InsertItem(int index, const std::string& text, int image, LPARAM param) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = index;
  item.pszText = const_cast<char*>(text.c_str());
  item.iImage = image;
  item.lParam = param;
  return static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void ListView::SetItem(int index, const std::string& text, int image) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = const_cast<char*>(text.c_str());
  item.iImage = image;
  SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void ListView::SetItemText(int index, int column, const std::string& text) {
  LVITEMA item = {};
  // Column 0 sets the item's own text, higher columns its sub-items.
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  SendMessageA(list_, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&item));
}

std::string ListView::ItemText(int index, int column, size_t max_bytes) const {
  // One byte beyond max_bytes holds the terminator, so with the default up to 516 bytes of text
  // fit.
  std::vector<char> text(max_bytes + 1, '\0');
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  SendMessageA(list_, LVM_GETITEMTEXTA, index, reinterpret_cast<LPARAM>(&item));
  // The string ends at the first null, where the control's text ended.
  return text.data();
}

LPARAM ListView::ItemParam(int index) const {
  LVITEMA item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  // An index without an item gives 0, the same as an item whose parameter is 0.
  if (!SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return item.lParam;
}

int ListView::Count() const {
  return static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
}

int ListView::Selected() const {
  // Searching from -1 starts before the first item, so the first selected item is found.
  return static_cast<int>(SendMessageA(list_, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

void ListView::Select(int index) {
  LVITEMA item = {};
  // Both bits are set on this one item; the states of other items are not touched here.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list_, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
}

void ListView::DeleteItem(int index) { SendMessageA(list_, LVM_DELETEITEM, index, 0); }

void ListView::DeleteAll() { SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0); }

void ListView::Sort(PFNLVCOMPARE compare, LPARAM context) {
  // LVM_SORTITEMS hands compare the items' parameters, not their indices, with context as its
  // third argument.
  SendMessageA(list_, LVM_SORTITEMS, context, reinterpret_cast<LPARAM>(compare));
}

}  // namespace zp::ui
