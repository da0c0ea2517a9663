/*
 * Builds and runs the system's modal property sheet from the pages added to ModalPropertySheet,
 * and routes each page's dialog messages into its PropertySheetPage object. Run fills one page
 * record per page, points each record at PageProcedure with the page object as lParam, and lends
 * every page pointers to the sheet's help handler and to a flag local to Run. A page's PSN_APPLY
 * sets that flag, and the flag becomes Run's result. The lent pointers are cleared once
 * PropertySheetA returns, so a page does not keep them past Run.
 */
#include "apps/ui/win32/property_sheet.h"

#include <commctrl.h>

#include "apps/ui/win32/centre_on_owner.h"

namespace zp::ui {

// PSN_APPLY reaches only pages the system has created. The shared flag is set before OnApply, so
// OK on any created page makes Run return true. PSNRET_NOERROR tells the sheet that the page
// accepts the change.
INT_PTR PropertySheetPage::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->code == static_cast<UINT>(PSN_APPLY)) {
      if (applied_) *applied_ = true;
      OnApply();
      return Answer(PSNRET_NOERROR);
    }
    // Help goes to the sheet's handler only while Run has lent it and the handler holds a
    // callable; otherwise the notification is answered and nothing runs.
    if (header->code == static_cast<UINT>(PSN_HELP)) {
      if (help_ && *help_) (*help_)();
      return TRUE;
    }
  }
  return HandlePageMessage(message, wparam, lparam);
}

INT_PTR CALLBACK PropertySheetPage::PageProcedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  // The system passes its page record; the page object is in the record's lParam.
  if (message == WM_INITDIALOG)
    lparam = reinterpret_cast<const PROPSHEETPAGEA*>(lparam)->lParam;
  return Procedure(window, message, wparam, lparam);
}

namespace {

// The sheet is made and sized: it moves over the middle of its owner before it shows.
int CALLBACK SheetCallback(HWND sheet, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED) CentreOnOwner(sheet);
  return 0;
}

}  // namespace

void ModalPropertySheet::AddPage(PropertySheetPage* page, int template_id) {
  pages_.push_back({page, template_id});
}

bool ModalPropertySheet::Run(HINSTANCE instance, HWND owner, const std::string& caption,
                             int start_page) {
  bool applied = false;
  std::vector<PROPSHEETPAGEA> records(pages_.size());
  for (size_t i = 0; i < pages_.size(); ++i) {
    PROPSHEETPAGEA& record = records[i];
    record = {};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DEFAULT | (help_ ? PSP_HASHELP : 0);
    record.hInstance = instance;
    record.pszTemplate = MAKEINTRESOURCEA(pages_[i].template_id);
    record.pfnDlgProc = &PropertySheetPage::PageProcedure;
    // Stored as a Dialog pointer, the base type whose Procedure receives it at WM_INITDIALOG, so
    // the address matches what that base expects.
    record.lParam = reinterpret_cast<LPARAM>(static_cast<Dialog*>(pages_[i].page));
    pages_[i].page->help_ = &help_;
    pages_[i].page->applied_ = &applied;
  }
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof header;
  header.dwFlags =
      PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USECALLBACK | (help_ ? PSH_HASHELP : 0);
  header.hwndParent = owner;
  header.hInstance = instance;
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<UINT>(records.size());
  // A start page out of range, such as 5 with two pages or -1, falls back to the first page.
  header.nStartPage = start_page >= 0 && start_page < static_cast<int>(records.size())
                          ? static_cast<UINT>(start_page)
                          : 0;
  header.ppsp = records.data();
  header.pfnCallback = &SheetCallback;
  // What the system returns after OK differs between versions; OK is what reached a page.
  PropertySheetA(&header);
  // Cleared after the sheet ends, because help_ and applied_ point at this object and at Run's
  // local flag.
  for (Page& page : pages_) {
    page.page->help_ = nullptr;
    page.page->applied_ = nullptr;
  }
  return applied;
}

}  // namespace zp::ui
