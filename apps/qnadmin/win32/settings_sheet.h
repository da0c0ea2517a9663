// CPropDlg: the manager's settings sheet "Zerapath Managerのﾌﾟﾛﾊﾟﾃｨ", modal, with the pages
// options (CProp1Dlg), service (CProp2Dlg) and status monitor (CProp3Dlg), OK, Cancel and
// Help, no Apply. OK stores what each page that was shown at least once shows; Cancel
// stores nothing.
#pragma once

#include <windows.h>

#include "apps/qnadmin/win32/manager_context.h"
#include "apps/ui/win32/property_sheet.h"

namespace zp::qnadmin {

class CProp1Dlg : public zp::ui::PropertySheetPage {
 public:
  explicit CProp1Dlg(ManagerContext* context) : context_(context) {}

 protected:
  BOOL OnInitDialog() override;
  void OnApply() override;
  INT_PTR HandlePageMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  ManagerContext* context_;
};

class CProp2Dlg : public zp::ui::PropertySheetPage {
 public:
  explicit CProp2Dlg(ManagerContext* context) : context_(context) {}

 protected:
  BOOL OnInitDialog() override;
  void OnApply() override;
  INT_PTR HandlePageMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void ShowAgentState(bool running);
  void StartAgent95();
  void StopAgent95();
  int AgentBox(UINT text, DWORD error);
  ManagerContext* context_;
  bool locked_ = false;
};

class CProp3Dlg : public zp::ui::PropertySheetPage {
 public:
  explicit CProp3Dlg(ManagerContext* context) : context_(context) {}

 protected:
  BOOL OnInitDialog() override;
  void OnApply() override;

 private:
  ManagerContext* context_;
};

class SettingsSheet {
 public:
  explicit SettingsSheet(ManagerContext* context);
  // Runs the sheet over owner, first page selected, until OK or Cancel.
  void Run(HWND owner);
  // The sheet's window while it is open, else null.
  HWND Window() const;

 private:
  ManagerContext* context_;
  CProp1Dlg options_;
  CProp2Dlg service_;
  CProp3Dlg monitor_;
};

}  // namespace zp::qnadmin
