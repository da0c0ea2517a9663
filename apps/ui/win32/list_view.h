// Thin access to a report-view list control: columns, items with a text, an image and a
// parameter, sub-item texts and the single selection.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace zp::ui {

class ListView {
 public:
  explicit ListView(HWND list = nullptr) : list_(list) {}
  void Attach(HWND list) { list_ = list; }
  HWND handle() const { return list_; }

  void InsertColumn(int index, const std::string& title, int width);
  int ColumnWidth(int index) const;
  // Inserts at index (at the end for a large index); the new item's index, or -1.
  int InsertItem(int index, const std::string& text, int image, LPARAM param);
  void SetItem(int item, const std::string& text, int image);
  void SetItemText(int item, int column, const std::string& text);
  std::string ItemText(int item, int column, size_t max_bytes = 516) const;
  LPARAM ItemParam(int item) const;
  // Index of the first item whose parameter satisfies match(param), or -1.
  template <typename Match>
  int FindItem(Match match) const {
    for (int i = 0; i < Count(); ++i)
      if (match(ItemParam(i))) return i;
    return -1;
  }
  int Count() const;
  int Selected() const;  // -1 without a selection
  void Select(int item);
  void DeleteItem(int item);
  void DeleteAll();
  // Sorts with compare(param a, param b) (negative, zero, positive).
  void Sort(PFNLVCOMPARE compare, LPARAM context);

 private:
  HWND list_;
};

}  // namespace zp::ui
