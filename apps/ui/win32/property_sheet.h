// A modal property sheet: the system's sheet with pages from dialog templates of the
// program's resources, OK and Cancel, no Apply button, optionally a Help button. OK
// reaches only the pages that were shown at least once (the system creates a page when
// it is first shown), so a page that was never opened writes nothing; Cancel reaches
// none. The sheet does not own its pages; they must outlive Run.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <functional>
#include <string>
#include <vector>

#include "apps/ui/win32/dialog.h"

namespace zp::ui {

class PropertySheetPage : public Dialog {
 protected:
  // OK was pressed and this page was shown: store what it shows.
  virtual void OnApply() {}
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  // Every other message of the page; FALSE for the default handling.
  virtual INT_PTR HandlePageMessage(UINT message, WPARAM wparam, LPARAM lparam) { return FALSE; }

 private:
  friend class ModalPropertySheet;
  static INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam);
  std::function<void()>* help_ = nullptr;
  bool* applied_ = nullptr;
};

class ModalPropertySheet {
 public:
  // Pages in tab order; the tab text is the template's caption.
  void AddPage(PropertySheetPage* page, int template_id);
  // With a handler the sheet has a Help button, which calls it.
  void SetHelp(std::function<void()> help) { help_ = std::move(help); }

  // Shows the sheet centred on owner with caption and start_page selected, until OK or Cancel:
  // true after OK, false after Cancel or when the sheet could not be shown.
  bool Run(HINSTANCE instance, HWND owner, const std::string& caption, int start_page = 0);

 private:
  struct Page {
    PropertySheetPage* page;
    int template_id;
  };
  std::vector<Page> pages_;
  std::function<void()> help_;
};

}  // namespace zp::ui
