// The printer list's view: a list control with one item per printer the manager engine
// monitors. It binds the client API library, registers its window for the manager's
// notices about all printers and keeps each item's level-2 record (ZX_PRINTER_INFO_2, in a
// LocalAlloc block the item owns) in step with them: a notice adds, removes or re-reads
// one printer; only the first notice, and a notice without a printer, rebuild the whole
// list. It shows the printers as large icons, small icons, a list or six report columns,
// with a state icon and text from the status flags, sorts them by any column, lets the
// user move icons, and carries the printer commands (pause, resume, purge, status monitor,
// driver properties, refresh, view modes) and the printing of dropped files.
//
// The list control is subclassed; everything runs on the user-interface thread except
// the print worker (PrintWorker). The class is defined across files by concern:
// printer_list_view.cpp (creation, window procedure, notifications), printer_list_records.cpp
// (notices and records), printer_list_layout.cpp (view modes, columns, icon positions,
// settings), printer_list_commands.cpp, printer_list_monitors.cpp (starting status
// monitors), printer_list_drop.cpp (printing dropped files), printer_list_dump.cpp.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/qnlist/win32/list_settings.h"
#include "apps/qnlist/win32/print_worker.h"
#include "apps/ui/win32/image_list.h"
#include "apps/ui/win32/list_drop_target.h"
#include "apps/ui/win32/message_boxes.h"
#include "apps/ui/win32/monitoring_library.h"
#include "contracts/win32/zp2api.h"

namespace zp::qnlist {

class PrinterListView {
 public:
  PrinterListView(HINSTANCE instance, zp::ui::MessageBoxes* boxes);
  ~PrinterListView();
  PrinterListView(const PrinterListView&) = delete;
  PrinterListView& operator=(const PrinterListView&) = delete;

  // Creates the list as child control_id of frame and registers it with the manager;
  // false when the window could not be made or the manager refused it.
  bool Create(HWND frame, int control_id);
  HWND handle() const { return list_; }

  // The first full rebuild, then the stored icon positions.
  void InitialUpdate();

  // WM_NOTIFY of the list (the frame passes it on); true when handled.
  bool OnNotify(NMHDR* header, LRESULT* result);
  // A command of the menu, a toolbar or a popup; true when it is the view's.
  bool OnCommand(int command);
  // Enables and checks the view's items of a menu that is about to open.
  void UpdateMenu(HMENU menu) const;
  // Whether a command is available now (toolbar buttons follow it).
  bool CommandEnabled(int command) const;

  // Settings: at destruction or the end of the session (frame_maximized tells which
  // values are written), and when the frame is maximised.
  void StoreSettings(bool frame_maximized);
  void StoreAtMaximize();
  // Unregisters from the manager (also done when the window is destroyed).
  void Unregister();

  // Drop of files at point (list client coordinates): on the printer there, after making
  // it the default printer.
  void DropFiles(POINT at, const std::vector<std::string>& files);
  size_t WaitingDocuments() const { return printer_.Waiting(); }
  void EndPrinting() { printer_.Shutdown(5000); }

  // For the test-only state dump: one line per item and the view's settings.
  std::string Describe() const;

 private:
  static LRESULT CALLBACK ListProcedure(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT CallList(UINT message, WPARAM wparam, LPARAM lparam);

  void OnNotice(UINT message, WPARAM wparam);
  void UpdateList(const std::string& printer, UINT message);
  void Rebuild();
  ZX_PRINTER_INFO_2* ReadRecord(const std::string& printer) const;
  int InsertPrinter(ZX_PRINTER_INFO_2* record);
  int FindPrinter(const std::string& printer) const;
  const ZX_PRINTER_INFO_2* Record(int item) const;
  std::string ColumnText(const ZX_PRINTER_INFO_2* record, int column) const;
  std::string SortKey(const ZX_PRINTER_INFO_2* record, int column) const;
  void Sort();
  static int CALLBACK Compare(LPARAM a, LPARAM b, LPARAM self);
  std::vector<std::string> SelectedPrinters() const;

  int ViewMode() const;
  bool AutoArrange() const;
  bool IconView() const;
  void SetViewMode(int mode);
  // Sets the list's window style and draws the whole list again.
  void Restyle(LONG style);
  // After a rebuild, an added printer and a changed one. In the report view: fits the
  // columns to their texts (FittedColumnWidth), none past the list's right edge
  // (ColumnWidthLimit); in another view, notes that they are fitted when the report view
  // comes back.
  void FitColumns();
  void TakeWidths();
  void StoreItemPositions();
  // The stored icon positions of every item, or of one item inserted later.
  void RestoreItemPositions();
  void RestoreItemPosition(int item);
  void ApplyStoredPosition(int item);
  // Makes the list control measure and place its items before positions are set.
  void LayOutItemsNow();

  void ControlPrinters(int command);
  void StartMonitors();
  void ShowProperties();
  void Refresh();
  void ShowErrorText(UINT format_id, int code);
  void OnRightButton(WPARAM wparam, LPARAM lparam);
  void EndIconDrag(bool place);
  int CheckDefaultPrinter(const std::string& printer);
  void OnDropFiles(HDROP drop);

  HINSTANCE instance_;
  zp::ui::MessageBoxes* boxes_;
  zp::ui::MonitoringLibrary library_;
  ZX_MonitoringFunctions zx_ = {};
  HWND list_ = nullptr;
  HWND frame_ = nullptr;
  WNDPROC list_procedure_ = nullptr;
  bool not_ready_ = true;
  bool registered_ = false;
  bool built_ = false;
  bool settings_stored_ = false;
  bool columns_to_fit_ = false;
  ListViewSettings settings_;
  int64_t last_rebuild_ = 0;
  int rebuilds_ = 0;  // full rebuilds so far (the state dump shows them)
  zp::ui::ImageList small_images_;
  zp::ui::ImageList large_images_;
  std::unique_ptr<zp::ui::ListDropTarget> drop_target_;
  PrintWorker printer_;
  // Moving an icon.
  int drag_item_ = -1;
  POINT drag_offset_ = {};
  HIMAGELIST drag_image_ = nullptr;
};

}  // namespace zp::qnlist
