// Tab sheet: a child window holding a tab control and one modeless child dialog per tab
// (the pages). Created once with all its pages; every page is created, and shown once in
// turn, before the sheet is returned, so every page has run its initialisation before the
// program sends it anything. Only the active page is visible.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/window.h"

namespace zp::ui {

class TabSheet : public Window {
 public:
  // Pages are added before Create, in tab order; the sheet does not own them.
  void AddPage(Dialog* page, int template_id, const std::string& title);

  // Creates the sheet as a child of parent at (x, y), sized to hold the largest page
  // below the tab strip; every page created and activated once, the first page active.
  bool Create(HINSTANCE instance, HWND parent, int x, int y, int control_id);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  Dialog* PageAt(int index) const;
  HWND TabControl() const { return tabs_; }
  int ActiveIndex() const;
  // Shows page index and selects its tab; false for an index out of range.
  bool SetActive(int index);
  // Index of the tab whose text equals title, or -1.
  int FindTab(const std::string& title) const;
  std::string TabText(int index) const;
  void SetTabText(int index, const std::string& title);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  // Every WM_NOTIFY that reaches the sheet, before the sheet handles it.
  virtual void OnSheetNotify(WPARAM control_id, NMHDR* header) {}

 private:
  struct Page {
    Dialog* dialog;
    int template_id;
    std::string title;
  };
  void ShowOnly(int index);
  std::vector<Page> pages_;
  HWND tabs_ = nullptr;
};

}  // namespace zp::ui
