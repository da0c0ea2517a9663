// The status monitor's main frame: a fixed window titled "Zerapath (<printer>)" holding
// the tab sheet of the status, job and port pages. It binds the client API library and
// reads the first status while it is created, acts on the manager engine's notices for the
// printer, keeps the Job submenu in step with the active job page, and stores its position
// when it closes.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "apps/qnstmon/portable/status_monitor_rules.h"
#include "apps/qnstmon/win32/job_page.h"
#include "apps/qnstmon/win32/monitor_context.h"
#include "apps/qnstmon/win32/port_page.h"
#include "apps/qnstmon/win32/status_page.h"
#include "apps/ui/win32/monitoring_library.h"
#include "apps/ui/win32/tab_sheet.h"
#include "apps/ui/win32/window.h"

namespace zp::qnstmon {

class MainFrame;

// The sheet hands every notification it receives to the frame first (SMM_TAB_NOTIFY).
class StatusSheet : public zp::ui::TabSheet {
 public:
  explicit StatusSheet(HWND* frame) : frame_(frame) {}

 protected:
  void OnSheetNotify(WPARAM control_id, NMHDR* header) override;

 private:
  HWND* frame_;
};

class MainFrame : public zp::ui::Window {
 public:
  explicit MainFrame(MonitorContext* context);
  ~MainFrame() override;

  // Creates the frame; false when its creation failed (the user has been told why).
  bool Open();
  // Keyboard handling before the normal translation; true when the message was used.
  bool PreTranslate(MSG* message);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool OnCreate();
  bool BindAndReadFirstStatus();
  bool CreateSheet();
  void ChooseFirstPage();
  void PlaceWindow();
  void SizeToSheet();
  // Moves the window off another open monitor it would cover (CascadePlace).
  void CascadeOverOpenMonitors();
  struct OpenMonitors {
    HWND self;
    std::vector<Rect> open;
  };
  static BOOL CALLBACK AddOpenMonitor(HWND window, LPARAM context);
  bool ReadPrinterRecord(bool whole);
  void OnNotice(UINT notice, WPARAM wparam, LPARAM lparam);
  void UpdateStatus();
  // Gives the shell's taskbar a notice of the window after it has minimised itself, so that
  // its button comes back with the minimised window (main_frame.cpp says why).
  void ShowOnTaskbar();
  void RefreshPages(bool all);
  void OnTabNotify(NMHDR* header);
  JobPage* ActiveJobPage() const;
  void ToggleTopmost();
  void StorePlacement(UINT topmost_state);
  void Close();
  std::string StateDump() const;

  MonitorContext* context_;
  zp::ui::MonitoringLibrary library_;
  HWND frame_handle_ = nullptr;  // the sheet reaches the frame through it
  StatusSheet sheet_;
  StatusPage status_page_;
  JobPage spooler_page_;
  JobPage printer_page_;
  PortPage port_page_;
  HWND separator_ = nullptr;
  HMENU job_menu_ = nullptr;
  bool initialized_ = false;
  bool device_jobs_ = false;
  bool fax_title_ = false;
  bool job_menu_present_ = false;
  int active_page_ = -1;
  PopupState popup_;
};

}  // namespace zp::qnstmon
