/*
 * Runs the status monitor's top window for one printer. At WM_CREATE it binds the monitoring
 * library and reads the first status. It then builds a property sheet with a status page, a
 * spooler jobs page, an optional printer jobs page and a port page, and places and sizes itself.
 * Library notices between ZXN_CLOSE and ZXN_PORT_CHANGED are filtered by printer name and turned
 * into a status update, page refreshes, job messages to the job pages, or an exit. Frame and pages
 * share the MonitorContext, whose frame handle, table and snapshot are set here before any page
 * reads them. While a job page is active, a job submenu sits in the menu bar's first menu and is
 * rebuilt on each tab or selection notice.
 */
#include "apps/qnstmon/win32/main_frame.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "apps/qnstmon/win32/stmon_resources.h"
#include "apps/qnstmon/win32/stmon_settings.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/resource_text.h"
#include "apps/ui/win32/state_dump.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "contracts/portable/job_status.h"
#include "contracts/portable/sized_record_read.h"

namespace zp::qnstmon {
namespace {

// The same class name lets AddOpenMonitor recognise other monitor windows.
constexpr char kFrameClass[] = "ZpStatusMonitorFrame";
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kSeparatorId = 65535;
constexpr int kSheetId = 1;

// The monitor runs only with every slot it or its pages call.
bool FillsTheSlotsTheMonitorCalls(const ZX_MonitoringFunctions& t) {
  // A single null slot makes BindAndReadFirstStatus refuse the library with the same message as a
  // library that could not be bound.
  return t.ZX_RequestNotify && t.ZX_CancelNotify && t.ZX_MakeStringFromWPARAM && t.ZX_GetPrinter &&
         t.ZX_GetStatus && t.ZX_EnumPorts && t.ZX_SelectPort && t.ZX_EnumJobs && t.ZX_GetJob &&
         t.ZX_SetJob && t.ZX_FindResourceDll && t.ZX_GetPrinterCategory && t.ZX_GetStatusMessage &&
         t.ZX_GetBitmapData && t.ZX_GetIconData;
}

}  // namespace

// frame_ points at MainFrame::frame_handle_, which WM_CREATE fills, so sheet notices reach the
// frame as SMM_TAB_NOTIFY once the window exists.
void StatusSheet::OnSheetNotify(WPARAM control_id, NMHDR* header) {
  SendMessageA(*frame_, SMM_TAB_NOTIFY, control_id, reinterpret_cast<LPARAM>(header));
}

// The sheet gets the address of frame_handle_ rather than a handle, because the window does not
// exist during construction.
MainFrame::MainFrame(MonitorContext* context)
    : context_(context),
      sheet_(&frame_handle_),
      status_page_(context),
      spooler_page_(context, JobPageKind::kSpooler),
      printer_page_(context, JobPageKind::kPrinter),
      port_page_(context) {}

MainFrame::~MainFrame() {
  // A job menu attached to the menu bar goes away with the bar, so only a detached one is
  // destroyed here.
  if (job_menu_ && !job_menu_present_) DestroyMenu(job_menu_);
}

bool MainFrame::Open() {
  HINSTANCE instance = context_->instance;
  if (!RegisterWindowClass(instance, kFrameClass,
                           LoadIconA(instance, MAKEINTRESOURCEA(IDR_STMON_ICON)), nullptr))
    return false;
  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_STMON_MENU));
  // The caption is replaced in OnCreate with one naming the printer, and the size is replaced by
  // SizeToSheet once the sheet exists.
  return Create(0, kFrameClass, "Zerapatl", kFrameStyle, 0, 0, 400, 285, nullptr, menu,
                instance) != nullptr;
}

LRESULT MainFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // Both handles are set before OnCreate builds the pages that send to context_->frame.
      // Returning -1 makes creation fail, so Open returns false.
      frame_handle_ = handle();
      context_->frame = handle();
      return OnCreate() ? 0 : -1;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(handle(), &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case ID_TOPMOST: ToggleTopmost(); return 0;
        case ID_HELP_CONTENTS: WinHelpA(handle(), "QNstmon.hlp", HELP_CONTENTS, 0); return 0;
        case ID_APP_ABOUT: {
          zp::ui::InformationDialog about;
          context_->boxes.EnterDialog();
          about.RunModal(context_->instance, IDD_ABOUT, handle());
          context_->boxes.LeaveDialog();
          return 0;
        }
        case ID_APP_EXIT: PostMessageA(handle(), WM_CLOSE, 0, 0); return 0;
        // Pause and resume reach only the spooler page; cancel reaches either job page.
        case ID_JOB_PAUSE: case ID_JOB_RESUME: case ID_JOB_CANCEL:
          if (JobPage* page = ActiveJobPage()) {
            if (LOWORD(wparam) == ID_JOB_CANCEL || page->kind() == JobPageKind::kSpooler)
              page->RunJobCommand(LOWORD(wparam));
          }
          return 0;
      }
      break;
    case WM_INITMENUPOPUP:
      // When the job menu opens, all three commands are grayed if the selected job has kDeleting.
      // Otherwise, including when nothing is selected, they are enabled.
      if (reinterpret_cast<HMENU>(wparam) == job_menu_) {
        uint32_t id, status;
        JobPage* page = ActiveJobPage();
        UINT state = page && page->SelectedJob(&id, &status) && (status & zp::job_status::kDeleting) ? MF_GRAYED
                                                                              : MF_ENABLED;
        for (UINT item : {ID_JOB_PAUSE, ID_JOB_RESUME, ID_JOB_CANCEL})
          EnableMenuItem(job_menu_, item, MF_BYCOMMAND | state);
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_ENDSESSION:
      // Only when the session really ends: placement and the topmost check are stored here. The
      // sheet is destroyed first so its pages run their WM_DESTROY handling.
      if (wparam) {
        UINT topmost = GetMenuState(GetMenu(handle()), ID_TOPMOST, MF_BYCOMMAND) & MF_CHECKED;
        SetFocus(handle());
        DestroyWindow(sheet_.handle());
        StorePlacement(topmost);
      }
      break;
    case WM_KEYDOWN:
      DefaultHandling(message, wparam, lparam);
      // Escape exits through the same command as the menu's Exit.
      if (wparam == VK_ESCAPE) SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      return 0;
    case WM_SETFOCUS:
      DefaultHandling(message, wparam, lparam);
      if (sheet_.handle()) SetFocus(sheet_.TabControl());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COPYDATA:
      return zp::ui::AnswerStateDump(reinterpret_cast<COPYDATASTRUCT*>(lparam), StateDump());
    case SMM_TAB_NOTIFY:
      OnTabNotify(reinterpret_cast<NMHDR*>(lparam));
      return 0;
  }
  // Messages in the library's notice range go to OnNotice; all others fall through to default
  // handling.
  if (message >= ZXN_CLOSE && message <= ZXN_PORT_CHANGED) {
    OnNotice(message, wparam, lparam);
    return 0;
  }
  return DefaultHandling(message, wparam, lparam);
}

bool MainFrame::OnCreate() {
  char title[300];
  snprintf(title, sizeof title, "Zerapath (%s)", context_->printer.c_str());
  SetWindowTextA(handle(), title);
  // Maximise and resize are removed from the system menu, because the frame's size follows the
  // sheet.
  HMENU system_menu = GetSystemMenu(handle(), FALSE);
  DeleteMenu(system_menu, SC_MAXIMIZE, MF_BYCOMMAND);
  DeleteMenu(system_menu, SC_SIZE, MF_BYCOMMAND);
  // Binding comes first: the category query, the pages and every later library call go through
  // context_->table.
  if (!BindAndReadFirstStatus()) return false;
  SheetPages pages = PagesForCategory(
      context_->table.ZX_GetPrinterCategory(context_->printer.c_str()));
  device_jobs_ = pages.device_jobs;
  fax_title_ = pages.fax_title;
  if (!CreateSheet()) return false;
  // initialized_ is set only after the sheet exists. Until then OnNotice ignores notices, and
  // ReadPrinterRecord still copies the error-count switch.
  initialized_ = true;
  ChooseFirstPage();
  PlaceWindow();
  SizeToSheet();
  // Cascading runs after placement and sizing, so it starts from the stored position and the final
  // size.
  CascadeOverOpenMonitors();
  // The job menu is created last; OnTabNotify ignores tab notices while it is null.
  job_menu_ = CreatePopupMenu();
  return true;
}

bool MainFrame::BindAndReadFirstStatus() {
  HINSTANCE instance = context_->instance;
  // The library named in the string table, from the library folder by full path.
  if (library_.Bind(zp::ui::LoadText(instance, IDS_LIBRARY_NAME)) !=
          zp::ui::MonitoringBinding::kBound ||
      !FillsTheSlotsTheMonitorCalls(library_.table())) {
    context_->boxes.ShowById(IDS_NO_LIBRARY, IDS_CAPTION, MB_ICONHAND);
    return false;
  }
  context_->table = library_.table();
  const char* printer = context_->printer.c_str();
  if (context_->table.ZX_FindResourceDll(printer) == 0) {
    context_->boxes.ShowById(IDS_NO_PLUGIN, IDS_CAPTION, MB_ICONHAND);
    return false;
  }
  StatusSnapshot& s = context_->snapshot;
  memset(&s, 0, sizeof s);
  int result = context_->table.ZX_GetStatus(printer, &s.status_flags, &s.status_detail);
  if (result < 0) {
    context_->boxes.ShowById(StatusReadErrorStringId(result), IDS_CAPTION, MB_ICONHAND);
    return false;
  }
  // Fixed starting bitmap and icon ids, kept until UpdateStatus stores the ids returned with the
  // status message.
  s.bitmap_id = 401;
  s.icon_id = 500;
  s.server_name[0] = s.port_name[0] = '\0';
  // A record that cannot be sized ends the program without a message; a failed read of
  // the sized record is not an error.
  DWORD needed = 0;
  context_->table.ZX_GetPrinter(printer, 3, nullptr, 0, &needed);
  if (needed == 0) return false;
  // This read runs while initialized_ is false, so it also takes the error-count switch.
  ReadPrinterRecord(false);
  return true;
}

// Reads the printer's level-3 record: with whole, everything a status update copies;
// otherwise the server, the port and (at start) the error-count switch. False when the
// record could not be read.
bool MainFrame::ReadPrinterRecord(bool whole) {
  const char* printer = context_->printer.c_str();
  // The engine may change the record between the size and the read (a longer document name
  // or port): it is then read again at its new size rather than skipped.
  std::vector<BYTE> buffer;
  if (!ReadSizedRecordInto(
          [&](void* data, uint32_t size, uint32_t* needed) {
            DWORD got = 0;
            const int result =
                context_->table.ZX_GetPrinter(printer, 3, static_cast<BYTE*>(data), size, &got);
            *needed = got;
            return result;
          },
          sizeof(ZX_PRINTER_INFO_3), &buffer))
    return false;
  auto* info = reinterpret_cast<const ZX_PRINTER_INFO_3*>(buffer.data());
  StatusSnapshot& s = context_->snapshot;
  // Null string pointers in the record are copied as empty text, and CopyTextCut trims each string
  // to its buffer.
  CopyTextCut(s.server_name, sizeof s.server_name, info->server_name ? info->server_name : "");
  CopyTextCut(s.port_name, sizeof s.port_name, info->selected_port ? info->selected_port : "");
  // The error-count switch is read once, at start; later reads leave it alone.
  if (!initialized_) s.error_count_flag = static_cast<int32_t>(info->error_count_switch);
  if (whole) {
    s.status_flags = info->status_flags;
    s.status_detail = info->status_code;
    CopyTextCut(s.job_name, sizeof s.job_name,
                info->printing_document ? info->printing_document : "");
    s.error_count = static_cast<int32_t>(info->error_count);
  }
  return true;
}

bool MainFrame::CreateSheet() {
  HINSTANCE instance = context_->instance;
  // Tabs go in the order status, spooler jobs, printer jobs if present, port. So the port page is
  // tab 2 without device jobs and tab 3 with them, and ActiveJobPage depends on this order.
  sheet_.AddPage(&status_page_, IDD_STATUS_PAGE,
                 zp::ui::LoadText(instance, fax_title_ ? IDS_TAB_FAX_STATUS : IDS_TAB_STATUS));
  sheet_.AddPage(&spooler_page_, IDD_SPOOLER_JOB_PAGE,
                 zp::ui::LoadText(instance, IDS_TAB_SPOOLER_JOBS));
  if (device_jobs_)
    sheet_.AddPage(&printer_page_, IDD_PRINTER_JOB_PAGE,
                   zp::ui::LoadText(instance, IDS_TAB_PRINTER_JOBS));
  sheet_.AddPage(&port_page_, IDD_PORT_PAGE, zp::ui::LoadText(instance, IDS_TAB_PORT));
  return sheet_.Create(instance, handle(), 0, 0, kSheetId);
}

void MainFrame::ChooseFirstPage() {
  HINSTANCE instance = context_->instance;
  // titles lists all four pages in full order. A stored page whose tab is absent falls back to the
  // nearest lower one: a stored 2 on a printer without device jobs opens the spooler jobs tab.
  const int titles[4] = {fax_title_ ? IDS_TAB_FAX_STATUS : IDS_TAB_STATUS, IDS_TAB_SPOOLER_JOBS,
                         IDS_TAB_PRINTER_JOBS, IDS_TAB_PORT};
  for (int page = static_cast<int>(ReadDispPage()); page >= 0; --page) {
    int tab = sheet_.FindTab(zp::ui::LoadText(instance, titles[page]));
    if (tab >= 0) {
      sheet_.SetActive(tab);
      return;
    }
  }
}

void MainFrame::PlaceWindow() {
  HMENU menu = GetMenu(handle());
  // A stored position is clamped to the screen and only its top-left corner is used, since
  // SizeToSheet sets the size. Without a stored position the window starts topmost, with the menu
  // item checked.
  if (auto stored = ReadWindowPos(context_->printer)) {
    const bool topmost = stored->topmost != 0;
    SetWindowPos(handle(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    CheckMenuItem(menu, ID_TOPMOST, MF_BYCOMMAND | (topmost ? MF_CHECKED : MF_UNCHECKED));
    Rect r = ClampToScreen(stored->normal, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(handle(), nullptr, r.left, r.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    CheckMenuItem(menu, ID_TOPMOST, MF_BYCOMMAND | MF_CHECKED);
  }
}

// The other monitors on the screen: windows of this program's class in any process.
BOOL CALLBACK MainFrame::AddOpenMonitor(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<OpenMonitors*>(context);
  char class_name[64] = "";
  RECT r;
  if (window != search->self && IsWindowVisible(window) && !IsIconic(window) &&
      GetClassNameA(window, class_name, sizeof class_name) &&
      strcmp(class_name, kFrameClass) == 0 && GetWindowRect(window, &r))
    search->open.push_back({r.left, r.top, r.right, r.bottom});
  return TRUE;
}

void MainFrame::CascadeOverOpenMonitors() {
  OpenMonitors search = {handle(), {}};
  EnumWindows(&MainFrame::AddOpenMonitor, reinterpret_cast<LPARAM>(&search));
  // Nothing moves when no other monitor window is visible.
  if (search.open.empty()) return;
  RECT window, work;
  GetWindowRect(handle(), &window);
  // The full screen size stands in for the work area when the work area cannot be read.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // One caption and the frame below it: the window above keeps its title in sight.
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
  const Rect place = CascadePlace({window.left, window.top, window.right, window.bottom},
                                  search.open, {work.left, work.top, work.right, work.bottom},
                                  step);
  // The window moves only when CascadePlace chose a different top-left corner; its size is kept.
  if (place.left != window.left || place.top != window.top)
    SetWindowPos(handle(), nullptr, place.left, place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainFrame::SizeToSheet() {
  RECT sheet;
  GetClientRect(sheet_.handle(), &sheet);
  // Sizes the window so its client area is the sheet's client plus 2 pixels of height for the
  // separator line. AdjustWindowRectEx adds the caption, frame and menu bar (the TRUE argument).
  RECT window = {0, 0, sheet.right, sheet.bottom + 2};
  AdjustWindowRectEx(&window, GetWindowLongA(handle(), GWL_STYLE), TRUE,
                     GetWindowLongA(handle(), GWL_EXSTYLE));
  SetWindowPos(handle(), nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client;
  GetClientRect(handle(), &client);
  separator_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_GRAYFRAME | SS_SUNKEN,
                               0, 0, client.right, 2, handle(),
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSeparatorId)),
                               context_->instance, nullptr);
  // Centres the sheet in the client area: with a client 2 pixels taller than the sheet, the sheet
  // sits 1 pixel down.
  SetWindowPos(sheet_.handle(), nullptr, (client.right - sheet.right) / 2,
               (client.bottom - sheet.bottom) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainFrame::OnNotice(UINT notice, WPARAM wparam, LPARAM lparam) {
  if (!initialized_) return;
  char name[210] = "";
  int size = sizeof name;
  // The library rebuilds the notice's printer name from wparam. A name it cannot make, or one that
  // differs from this printer's name ignoring case, drops the notice.
  if (!context_->table.ZX_MakeStringFromWPARAM(&wparam, name, &size)) return;
  if (!EqualNamesIgnoreCase(name, context_->printer.c_str())) return;
  switch (notice) {
    case ZXN_CLOSE:
      SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      break;
    case ZXN_PRINTER_RENAMED:
      context_->boxes.ShowById(IDS_PRINTER_RENAMED, IDS_CAPTION, MB_ICONHAND);
      SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      break;
    case ZXN_STATUS_CHANGED:
      UpdateStatus();
      break;
    // These notices refresh only the status and port pages, after re-reading the server and port.
    case ZXN_DEVICE_CHANGED: case ZXN_PRINTER_CHANGED: case ZXN_PORT_CHANGED:
      ReadPrinterRecord(false);
      RefreshPages(false);
      break;
    case ZXN_DRIVER_CHANGED:
      if (context_->boxes.ShowById(IDS_DRIVER_CHANGED, IDS_CAPTION,
                                   MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES)
        RefreshPages(true);
      else
        SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      break;
    // Job notices map to page messages by their offset from the first notice, so ZXN_JOB_CHANGED
    // becomes SMM_JOB_ADDED plus 2. lparam carries the job id, and 0 makes the page reload its
    // whole list.
    case ZXN_JOB_ADDED: case ZXN_JOB_DELETED: case ZXN_JOB_CHANGED:
      SendMessageA(spooler_page_.handle(), SMM_JOB_ADDED + (notice - ZXN_JOB_ADDED), 0, lparam);
      break;
    case ZXN_DEVJOB_ADDED: case ZXN_DEVJOB_DELETED: case ZXN_DEVJOB_CHANGED:
      // Device job notices are dropped when the printer has no printer jobs page.
      if (device_jobs_)
        SendMessageA(printer_page_.handle(), SMM_DEVJOB_ADDED + (notice - ZXN_DEVJOB_ADDED), 0,
                     lparam);
      break;
  }
}

void MainFrame::UpdateStatus() {
  // Nothing is updated when the whole printer record cannot be read.
  if (!ReadPrinterRecord(true)) return;
  StatusSnapshot& s = context_->snapshot;
  auto record = std::make_unique<ZX_StatusMessage>();
  memset(record.get(), 0, sizeof *record);
  record->Flags = s.status_flags;
  record->Code = s.status_detail;
  CopyTextCut(record->JobName, sizeof record->JobName, s.job_name);
  record->Warnings = s.error_count;
  const char* printer = context_->printer.c_str();
  // The plugin fills in the bitmap and icon ids, title and message from the flags, code, job name
  // and warning count set above.
  context_->table.ZX_GetStatusMessage(printer, record.get());
  // A zero bitmap or icon id is handled like a missing plugin: a message box, then exit.
  if (record->BitmapId == 0 || record->IconId == 0) {
    context_->boxes.ShowById(IDS_NO_PLUGIN, IDS_CAPTION, MB_ICONHAND);
    SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
    return;
  }
  s.bitmap_id = record->BitmapId;
  s.icon_id = record->IconId;
  CopyTextCut(s.title, sizeof s.title, record->Title);
  CopyTextCut(s.message, sizeof s.message, record->Message);
  SendMessageA(handle(), WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(context_->table.ZX_GetIconData(printer, s.icon_id)));
  // OnSeverity decides, from the new icon, the window state and the settings, whether to show the
  // status page, restore or minimise. popup_ carries state such as error_shown between calls.
  PopupAction action = OnSeverity(&popup_, s.icon_id, IsIconic(handle()), ReadErrorPopup(),
                                  ReadMinimize(), context_->boxes.DialogOpen());
  if (action.show_status_page) sheet_.SetActive(0);
  if (action.restore) ShowWindow(handle(), SW_SHOWNORMAL);
  if (action.minimise) {
    ShowWindow(handle(), SW_HIDE);
    ShowWindow(handle(), SW_MINIMIZE);
    ShowWindow(handle(), SW_SHOW);
    ShowOnTaskbar();
  }
  // Every page is refreshed, job pages included.
  RefreshPages(true);
}

// A shell's taskbar learns of a window's state from notices that the window's thread posts
// it, and looks at the windows as they are when it handles one. Wine's taskbar gets one when
// a window is created or first shown, activated or deactivated, or its title or icon is
// set: of the hide, the minimise and the show only the hide gives one (the window loses the
// activation). A taskbar that handles it while the window is hidden, before the minimise
// (often so when the machine is busy), drops the button, and nothing brings it back until
// the next notice of some window. Setting the title again, unchanged, gives a notice after
// the window is minimised and shown again, so its button comes back with it.
void MainFrame::ShowOnTaskbar() {
  char title[300] = "";
  GetWindowTextA(handle(), title, sizeof title);
  SetWindowTextA(handle(), title);
}

void MainFrame::RefreshPages(bool all) {
  // With all false, only the status and port pages are refreshed. A job page's refresh only closes
  // its context menu and redraws its icon; its rows come from job messages.
  SendMessageA(status_page_.handle(), SMM_REFRESH, 0, 0);
  if (all) {
    SendMessageA(spooler_page_.handle(), SMM_REFRESH, 0, 0);
    if (device_jobs_) SendMessageA(printer_page_.handle(), SMM_REFRESH, 0, 0);
  }
  SendMessageA(port_page_.handle(), SMM_REFRESH, 0, 0);
}

JobPage* MainFrame::ActiveJobPage() const {
  // Tab 1 is always the spooler page. Tab 2 is the printer page only when that page exists;
  // otherwise it is the port page.
  if (active_page_ == 1) return const_cast<JobPage*>(&spooler_page_);
  if (active_page_ == 2 && device_jobs_) return const_cast<JobPage*>(&printer_page_);
  return nullptr;
}

void MainFrame::OnTabNotify(NMHDR* header) {
  // Only tab-change notices count: real ones from the sheet and the synthetic ones
  // JobPage::UpdateHeader sends on each selection change.
  if (header->code != static_cast<UINT>(TCN_SELCHANGE) || !job_menu_) return;
  active_page_ = sheet_.ActiveIndex();
  HMENU options = GetSubMenu(GetMenu(handle()), 0);
  if (JobPage* page = ActiveJobPage()) {
    // All three commands are removed and added again to match the current selection: pause or
    // resume (spooler only, chosen by status bit 0x1), then cancel.
    for (UINT item : {ID_JOB_RESUME, ID_JOB_PAUSE, ID_JOB_CANCEL})
      DeleteMenu(job_menu_, item, MF_BYCOMMAND);
    uint32_t id = 0, status = 0;
    const bool selected = page->SelectedJob(&id, &status);
    auto add = [&](int item) {
      AppendMenuA(job_menu_, MF_STRING, item, zp::ui::LoadText(context_->instance, item).c_str());
    };
    if (selected) {
      if (page->kind() == JobPageKind::kSpooler)
        add((status & 0x1) ? ID_JOB_RESUME : ID_JOB_PAUSE);
      add(ID_JOB_CANCEL);
    }
    const std::string title = zp::ui::LoadText(context_->instance, IDS_JOB_MENU);
    const UINT flags = MF_BYPOSITION | MF_POPUP | MF_STRING | (selected ? MF_ENABLED : MF_GRAYED);
    // The submenu sits at position 1 of the first menu: inserted the first time, modified
    // afterwards, and removed when a non-job page becomes active. job_menu_present_ records which
    // applies, for the destructor and Close.
    if (job_menu_present_)
      ModifyMenuA(options, 1, flags, reinterpret_cast<UINT_PTR>(job_menu_), title.c_str());
    else
      InsertMenuA(options, 1, flags, reinterpret_cast<UINT_PTR>(job_menu_), title.c_str());
    job_menu_present_ = true;
  } else if (job_menu_present_) {
    RemoveMenu(options, 1, MF_BYPOSITION);
    job_menu_present_ = false;
  }
  DrawMenuBar(handle());
}

void MainFrame::ToggleTopmost() {
  HMENU menu = GetMenu(handle());
  // The menu check mark holds the current topmost state; the window and the mark are flipped
  // together.
  const bool checked = GetMenuState(menu, ID_TOPMOST, MF_BYCOMMAND) & MF_CHECKED;
  SetWindowPos(handle(), checked ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
  CheckMenuItem(menu, ID_TOPMOST, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
}

// Stores, per printer, the show command, the minimised and maximised positions, the restored
// rectangle and the caller's topmost state, for PlaceWindow to read back.
void MainFrame::StorePlacement(UINT topmost_state) {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(handle(), &placement)) return;
  StoredPlacement stored{};
  stored.flags = 0;
  stored.show_command = placement.showCmd;
  stored.min_x = placement.ptMinPosition.x;
  stored.min_y = placement.ptMinPosition.y;
  stored.max_x = placement.ptMaxPosition.x;
  stored.max_y = placement.ptMaxPosition.y;
  stored.normal = {placement.rcNormalPosition.left, placement.rcNormalPosition.top,
                   placement.rcNormalPosition.right, placement.rcNormalPosition.bottom};
  stored.topmost = topmost_state;
  WriteWindowPos(context_->printer, stored);
}

// Order matters here. The sheet is destroyed first so its pages run their WM_DESTROY handling, and
// notifications are cancelled only once initialized_ is set. Placement is stored while the window
// still exists. The job menu is detached from the bar before it is destroyed, so the bar keeps no
// handle to a destroyed menu.
void MainFrame::Close() {
  SetFocus(handle());
  DestroyWindow(sheet_.handle());
  if (initialized_) context_->table.ZX_CancelNotify(context_->printer.c_str(), handle());
  StorePlacement(GetMenuState(GetMenu(handle()), ID_TOPMOST, MF_BYCOMMAND) & MF_CHECKED);
  if (job_menu_present_) {
    RemoveMenu(GetSubMenu(GetMenu(handle()), 0), 1, MF_BYPOSITION);
    job_menu_present_ = false;
  }
  if (job_menu_) DestroyMenu(job_menu_);
  job_menu_ = nullptr;
  DestroyWindow(handle());
}

bool MainFrame::PreTranslate(MSG* message) {
  // Applies only to messages for descendants of the sheet.
  if (!sheet_.handle() || !IsChild(sheet_.handle(), message->hwnd)) return false;
  if (message->message == WM_KEYDOWN) {
    const int focus = GetDlgCtrlID(GetFocus());
    if (message->wParam == VK_ESCAPE) {
      SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      return true;
    }
    // Enter exits, except on the port apply button and the status message control, where it goes
    // on to the page's dialog handling.
    if (message->wParam == VK_RETURN && focus != IDC_PORT_APPLY && focus != IDC_STATUS_MESSAGE) {
      SendMessageA(handle(), WM_COMMAND, ID_APP_EXIT, 0);
      return true;
    }
    // Tab from the status message control moves focus to the tab strip instead of the next
    // control.
    if (message->wParam == VK_TAB && focus == IDC_STATUS_MESSAGE) {
      SetFocus(sheet_.TabControl());
      return true;
    }
  }
  // Everything else goes through IsDialogMessageA for the active page's keyboard navigation.
  zp::ui::Dialog* page = sheet_.PageAt(sheet_.ActiveIndex());
  return page && IsDialogMessageA(page->handle(), message);
}

// Answers WM_COPYDATA state requests with the menu's description followed by one key=value line
// per field, for example active=1 when the spooler jobs tab is active.
std::string MainFrame::StateDump() const {
  std::string text;
  zp::ui::DescribeMenu(GetMenu(handle()), 0, &text);
  char line[200];
  snprintf(line, sizeof line,
           "active=%d\ntopmost=%d\nerror_shown=%d\njob_menu=%d\nicon=%d\npicture=%d\n",
           sheet_.ActiveIndex(), (GetWindowLongA(handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0,
           popup_.error_shown ? 1 : 0, job_menu_present_ ? 1 : 0,
           static_cast<int>(context_->snapshot.icon_id),
           static_cast<int>(context_->snapshot.bitmap_id));
  return text + line;
}

}  // namespace zp::qnstmon
