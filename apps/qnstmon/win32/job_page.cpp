/*
 * Shows the print jobs of one printer in a list view and keeps that list current. Depending on
 * kind_, it reads either spooler records (level 2, ZX_JOB_INFO_2) or device records (level 4,
 * ZX_DEVJOB_INFO_4) through the plugin table. Each row's param is a heap copy of its record:
 * InsertJob allocates it, ReloadAll and UpdateJob overwrite it in place, and the LVN_DELETEITEM
 * case in HandleMessage frees it. The frame's job messages lead to ReloadAll (job id 0), AddJob,
 * RemoveJob or UpdateJob, each of which re-sorts the list, and then to UpdateHeader. UpdateHeader
 * fills the header fields and sends the frame a tab notice so its job menu follows the selection.
 */
#include "apps/qnstmon/win32/job_page.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apps/qnstmon/portable/status_monitor_rules.h"
#include "apps/qnstmon/win32/stmon_resources.h"
#include "apps/ui/portable/shortened_text.h"
#include "apps/ui/win32/resource_text.h"
#include "contracts/portable/job_status.h"
#include "contracts/portable/plugin_exports.h"
#include "contracts/portable/sized_record_read.h"
#include "contracts/portable/status_codes.h"

namespace zp::qnstmon {
namespace {

// The accessors below read one field from either record layout. The kind passed must match the
// record's real type, since the cast is not checked.
const char* Document(const void* record, JobPageKind kind) {
  return kind == JobPageKind::kSpooler ? static_cast<const ZX_JOB_INFO_2*>(record)->document
                                       : static_cast<const ZX_DEVJOB_INFO_4*>(record)->document;
}
const char* Owner(const void* record, JobPageKind kind) {
  return kind == JobPageKind::kSpooler ? static_cast<const ZX_JOB_INFO_2*>(record)->user_name
                                       : static_cast<const ZX_DEVJOB_INFO_4*>(record)->owner;
}
// For device records, status and size are read from the values array, at the kDeviceJobStateValue
// and kDeviceJobSizeValue slots, rather than from named fields.
uint32_t Status(const void* record, JobPageKind kind) {
  return kind == JobPageKind::kSpooler ? static_cast<const ZX_JOB_INFO_2*>(record)->status
                                       : static_cast<const ZX_DEVJOB_INFO_4*>(record)
                                             ->values[kDeviceJobStateValue];
}
uint32_t Size(const void* record, JobPageKind kind) {
  return kind == JobPageKind::kSpooler ? static_cast<const ZX_JOB_INFO_2*>(record)->size
                                       : static_cast<const ZX_DEVJOB_INFO_4*>(record)
                                             ->values[kDeviceJobSizeValue];
}
// A row's icon and state text come from this state; spooler and device status words go through
// different mapping rules.
JobState StateOf(const void* record, JobPageKind kind) {
  return kind == JobPageKind::kSpooler ? SpoolerJobState(Status(record, kind))
                                       : PrinterJobState(Status(record, kind));
}

// Decides whether a fresh record differs enough from the row's stored copy to redraw the row. A
// record with an empty document name never counts as changed. Both layouts compare document,
// status and size. Spooler records also compare page count, data type and queue position, which
// feed the size column and the sort order.
bool Changed(const void* now, const void* before, JobPageKind kind) {
  if (Document(now, kind)[0] == '\0') return false;
  if (strcmp(Document(now, kind), Document(before, kind)) != 0 ||
      Status(now, kind) != Status(before, kind) || Size(now, kind) != Size(before, kind))
    return true;
  if (kind != JobPageKind::kSpooler) return false;
  auto* a = static_cast<const ZX_JOB_INFO_2*>(now);
  auto* b = static_cast<const ZX_JOB_INFO_2*>(before);
  return a->total_pages != b->total_pages || strcmp(a->data_type, b->data_type) != 0 ||
         a->position != b->position;
}

// List view sort callback; the page kind arrives as the sort's extra parameter (see Sort). Spooler
// rows are ordered by queue position, device rows by job id. Comparing rather than subtracting
// keeps the sign right: 1 minus 4294967295 in uint32_t wraps to 2, which would put the rows the
// wrong way round.
int CALLBACK CompareJobs(LPARAM a, LPARAM b, LPARAM kind) {
  uint32_t ka, kb;
  if (static_cast<JobPageKind>(kind) == JobPageKind::kSpooler) {
    ka = reinterpret_cast<const ZX_JOB_INFO_2*>(a)->position;
    kb = reinterpret_cast<const ZX_JOB_INFO_2*>(b)->position;
  } else {
    ka = reinterpret_cast<const ZX_DEVJOB_INFO_4*>(a)->job_id;
    kb = reinterpret_cast<const ZX_DEVJOB_INFO_4*>(b)->job_id;
  }
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace

size_t JobPage::RecordSize() const {
  return kind_ == JobPageKind::kSpooler ? sizeof(ZX_JOB_INFO_2) : sizeof(ZX_DEVJOB_INFO_4);
}

BOOL JobPage::OnInitDialog() {
  list_.Attach(Item(IDC_JOB_LIST));
  RECT client;
  GetClientRect(list_.handle(), &client);
  ColumnWidths widths;
  // Widths come from the printer's stored settings. Otherwise each of the four columns gets a
  // quarter of the list's client width, for example 100 pixels each in a 400-pixel list.
  if (auto stored = ReadWidths(context_->printer, kind_)) {
    widths = *stored;
  } else {
    for (uint32_t& w : widths.width) w = static_cast<uint32_t>(client.right / 4);
  }
  static const int kTitles[4] = {IDS_COLUMN_DOCUMENT, IDS_COLUMN_STATE, IDS_COLUMN_OWNER,
                                 IDS_COLUMN_SIZE};
  for (int i = 0; i < 4; ++i)
    list_.InsertColumn(i, zp::ui::LoadText(context_->instance, kTitles[i]),
                       static_cast<int>(widths.width[i]));
  // The image list holds one icon per job mark from kJobMarkFirst to kJobMarkLast, in order, so a
  // state's image index is icon_id minus kJobMarkFirst. If the list cannot be created, rows appear
  // without icons.
  if (states_.Create(16, 16, 2, 2)) {
    for (int id = kJobMarkFirst; id <= kJobMarkLast; ++id)
      states_.AddIcon(context_->table.ZX_GetIconData(context_->printer.c_str(), id));
    ListView_SetImageList(list_.handle(), states_.handle(), LVSIL_SMALL);
  }
  // Fills the list before the page is shown; later changes arrive through the job messages in
  // HandleMessage.
  ReloadAll();
  return TRUE;
}

std::string JobPage::SizeText(const void* record) const {
  if (kind_ == JobPageKind::kSpooler) {
    auto* job = static_cast<const ZX_JOB_INFO_2*>(record);
    // Spooler jobs whose data type IsEmfDataType accepts show a page count instead of a byte size.
    if (IsEmfDataType(job->data_type)) return JobPagesText(job->total_pages);
  }
  return JobSizeText(Size(record, kind_));
}

// Linear search for the row whose stored record carries job_id, skipping rows with a null param.
// Callers treat a negative result as not listed.
int JobPage::FindJob(uint32_t job_id) const {
  return list_.FindItem([job_id](LPARAM p) {
    return p && JobId(reinterpret_cast<const void*>(p)) == job_id;
  });
}

// set_text is false right after InsertItem, which already set the document text and image; updates
// pass true to refresh both. A state whose text_id is 0 leaves the state column empty.
void JobPage::ShowItem(int item, const void* record, bool set_text) {
  JobState state = StateOf(record, kind_);
  if (set_text) list_.SetItem(item, Document(record, kind_), state.icon_id - kJobMarkFirst);
  list_.SetItemText(item, 1,
                    state.text_id ? zp::ui::LoadText(context_->instance, state.text_id) : "");
  list_.SetItemText(item, 2, Owner(record, kind_));
  list_.SetItemText(item, 3, SizeText(record));
}

void JobPage::InsertJob(const void* record) {
  char* copy = new char[RecordSize()];
  memcpy(copy, record, RecordSize());
  JobState state = StateOf(copy, kind_);
  // Inserting at INT_MAX appends past every existing row; callers sort afterwards.
  int item = list_.InsertItem(INT_MAX, Document(copy, kind_), state.icon_id - kJobMarkFirst,
                              reinterpret_cast<LPARAM>(copy));
  // A row the list refused never took the copy, so it is freed here.
  if (item < 0) {
    delete[] copy;
    return;
  }
  ShowItem(item, copy, false);
}

void JobPage::ReloadAll() {
  const char* printer = context_->printer.c_str();
  DWORD count = 0;
  std::vector<uint8_t> jobs;
  // A job added between the size call and the read makes the list read again at its new
  // size; a list that cannot be read leaves the rows as they are, an empty one empties them.
  if (!ReadSizedListInto(
          [&](void* data, uint32_t size, uint32_t* needed) {
            DWORD got = 0;
            const int result = context_->table.ZX_EnumJobs(
                printer, Level(), static_cast<BYTE*>(data), size, &got, &count);
            *needed = got;
            return result;
          },
          &jobs))
    return;
  // An empty buffer means no jobs, whatever count the last call reported.
  if (jobs.empty()) count = 0;
  std::vector<uint32_t> listed;
  // Only whole records inside the buffer are read: with count 5 but a buffer holding three
  // records, the loop stops after the third.
  for (DWORD i = 0; i < count && static_cast<size_t>(i + 1) * RecordSize() <= jobs.size(); ++i) {
    const void* record = &jobs[i * RecordSize()];
    listed.push_back(JobId(record));
    int item = FindJob(JobId(record));
    if (item < 0) {
      InsertJob(record);
    } else {
      // An existing row is updated by overwriting its own copy, so its param keeps the same
      // pointer.
      void* copy = reinterpret_cast<void*>(list_.ItemParam(item));
      if (Changed(record, copy, kind_)) {
        memcpy(copy, record, RecordSize());
        ShowItem(item, copy, true);
      }
    }
  }
  // Removes rows whose job was not listed, walking backwards so a deletion does not shift the
  // indexes still to visit. The LVN_DELETEITEM case frees each removed row's copy.
  for (int item = list_.Count() - 1; item >= 0; --item) {
    uint32_t id = JobId(reinterpret_cast<const void*>(list_.ItemParam(item)));
    bool kept = false;
    for (uint32_t l : listed) kept |= l == id;
    if (!kept) list_.DeleteItem(item);
  }
  Sort();
}

void JobPage::AddJob(uint32_t job_id) {
  const char* printer = context_->printer.c_str();
  DWORD needed = 0;
  context_->table.ZX_GetJob(printer, job_id, Level(), nullptr, 0, &needed);
  // A size of 0 means the job could not be read. A printer page then empties its whole list; a
  // spooler page leaves its list unchanged.
  if (needed == 0) {
    if (kind_ == JobPageKind::kPrinter) list_.DeleteAll();
    return;
  }
  // The buffer is at least RecordSize bytes, so InsertJob's fixed-size copy stays inside it even
  // when the reported size is smaller.
  std::vector<BYTE> record(std::max<size_t>(needed, RecordSize()), 0);
  if (context_->table.ZX_GetJob(printer, job_id, Level(), record.data(), needed, &needed) < 0)
    return;
  InsertJob(record.data());
  Sort();
}

void JobPage::RemoveJob(uint32_t job_id) {
  int item = FindJob(job_id);
  if (item >= 0) list_.DeleteItem(item);
  Sort();
}

void JobPage::UpdateJob(uint32_t job_id) {
  const char* printer = context_->printer.c_str();
  DWORD needed = 0;
  context_->table.ZX_GetJob(printer, job_id, Level(), nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<BYTE> record(std::max<size_t>(needed, RecordSize()), 0);
  if (context_->table.ZX_GetJob(printer, job_id, Level(), record.data(), needed, &needed) < 0)
    return;
  int item = FindJob(job_id);
  // A job that is not in the list is ignored here.
  if (item < 0) return;
  void* copy = reinterpret_cast<void*>(list_.ItemParam(item));
  memcpy(copy, record.data(), RecordSize());
  // The copy is always refreshed, but the row text is redrawn only when the new record has a
  // document name, matching the rule in Changed.
  if (Document(copy, kind_)[0] != '\0') ShowItem(item, copy, true);
  Sort();
}

// kind_ is passed as the callback's extra parameter, so one static comparator serves both page
// kinds.
void JobPage::Sort() { list_.Sort(&CompareJobs, static_cast<LPARAM>(kind_)); }

// Reads the row's stored copy, so the status is the last one this page received, not a fresh
// query.
bool JobPage::SelectedJob(uint32_t* job_id, uint32_t* status) const {
  int item = list_.Selected();
  if (item < 0) return false;
  const void* record = reinterpret_cast<const void*>(list_.ItemParam(item));
  if (!record) return false;
  *job_id = JobId(record);
  *status = Status(record, kind_);
  return true;
}

void JobPage::UpdateHeader() {
  // A synthetic TCN_SELCHANGE from the list, sent to the frame as SMM_TAB_NOTIFY, makes
  // MainFrame::OnTabNotify rebuild its job menu for the current selection.
  NMHDR header = {handle(), static_cast<UINT_PTR>(IDC_JOB_LIST), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageA(context_->frame, SMM_TAB_NOTIFY, IDC_JOB_LIST, reinterpret_cast<LPARAM>(&header));
  int item = list_.Selected();
  if (item >= 0) {
    // The document field shows a shortened form of column 0; owner and size repeat columns 2 and
    // 3. With no selection, all three fields are cleared.
    SetItemText(IDC_JOB_DOCUMENT, zp::ui::ShortenWithEllipsis(list_.ItemText(item, 0), 36, 33));
    SetItemText(IDC_JOB_OWNER, list_.ItemText(item, 2));
    SetItemText(IDC_JOB_SIZE, list_.ItemText(item, 3));
  } else {
    SetItemText(IDC_JOB_DOCUMENT, "");
    SetItemText(IDC_JOB_OWNER, "");
    SetItemText(IDC_JOB_SIZE, "");
  }
}

// The menu is kept in context_menu_ while TrackPopupMenu runs, so an SMM_REFRESH arriving
// meanwhile can end and destroy it. The handle is then null, and the menu is not destroyed a
// second time below.
void JobPage::ShowContextMenu() {
  uint32_t job_id, status;
  if (!SelectedJob(&job_id, &status)) return;
  POINT at;
  GetCursorPos(&at);
  context_menu_ = CreatePopupMenu();
  // A job whose status has kDeleting gets every command grayed.
  const UINT grayed = (status & zp::job_status::kDeleting) ? MF_GRAYED : 0;
  auto add = [&](int id) {
    AppendMenuA(context_menu_, MF_STRING | grayed, id,
                zp::ui::LoadText(context_->instance, id).c_str());
  };
  // Only spooler jobs offer pause or resume; bit 0x1 of the status chooses resume over pause.
  if (kind_ == JobPageKind::kSpooler) add((status & 0x1) ? ID_JOB_RESUME : ID_JOB_PAUSE);
  add(ID_JOB_CANCEL);
  TrackPopupMenu(context_menu_, TPM_RIGHTBUTTON, at.x, at.y, 0, handle(), nullptr);
  if (context_menu_) DestroyMenu(context_menu_);
  context_menu_ = nullptr;
}

void JobPage::RunJobCommand(int command) {
  uint32_t job_id, status;
  if (!SelectedJob(&job_id, &status)) return;
  const char* printer = context_->printer.c_str();
  // The value passed with cancel follows the same spooler/device split as Level: 0 for spooler
  // jobs, 4 for device jobs.
  const int kind = kind_ == JobPageKind::kSpooler ? 0 : 4;
  if (command == ID_JOB_PAUSE || command == ID_JOB_RESUME) {
    // Pause and resume do nothing on a device page.
    if (kind_ != JobPageKind::kSpooler) return;
    bool pause = command == ID_JOB_PAUSE;
    if (context_->table.ZX_SetJob(printer, job_id, 0, pause ? 1 : 2, 0) != 0)
      context_->boxes.ShowById(pause ? IDS_PAUSE_FAILED : IDS_RESUME_FAILED, IDS_CAPTION,
                               MB_ICONHAND);
    return;
  }
  if (command != ID_JOB_CANCEL) return;
  const std::string question_format = zp::ui::LoadText(context_->instance, IDS_CANCEL_QUESTION);
  const std::string document = list_.ItemText(list_.Selected(), 0);
  // Sized as format length plus document length plus one. That holds the result when the format
  // inserts the document once through %s; snprintf truncates anything longer.
  std::vector<char> question(question_format.size() + document.size() + 1);
  snprintf(question.data(), question.size(), question_format.c_str(), document.c_str());
  // No is the default button, so pressing Enter does not cancel the job.
  if (context_->boxes.ShowText(question.data(), zp::ui::LoadText(context_->instance, IDS_CAPTION),
                               MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return;
  // Any nonzero result from ZX_SetJob is reported as a failure.
  if (context_->table.ZX_SetJob(printer, job_id, kind, 3, 0) != 0)
    context_->boxes.ShowById(IDS_CANCEL_FAILED, IDS_CAPTION, MB_ICONHAND);
}

// Saved per printer and page kind on WM_DESTROY, for OnInitDialog to read back.
void JobPage::SaveWidths() {
  ColumnWidths widths;
  for (int i = 0; i < 4; ++i) widths.width[i] = static_cast<uint32_t>(list_.ColumnWidth(i));
  WriteWidths(context_->printer, kind_, widths);
}

INT_PTR JobPage::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  const bool spooler = kind_ == JobPageKind::kSpooler;
  switch (message) {
    // A refresh does not reload the list: it closes an open context menu and redraws the page icon
    // from the current snapshot.
    case SMM_REFRESH:
      if (context_menu_) {
        EndMenu();
        DestroyMenu(context_menu_);
        context_menu_ = nullptr;
      }
      InvalidateRect(Item(IDC_JOB_PAGE_ICON), nullptr, TRUE);
      return Answer(0);
    case SMM_JOB_ADDED: case SMM_JOB_DELETED: case SMM_JOB_CHANGED:
    case SMM_DEVJOB_ADDED: case SMM_DEVJOB_DELETED: case SMM_DEVJOB_CHANGED: {
      const uint32_t job_id = static_cast<uint32_t>(lparam);
      // A page acts only on its own three messages. Base, base plus 1 and base plus 2 must mean
      // added, deleted and changed in that order, matching how MainFrame::OnNotice offsets them.
      const UINT base = spooler ? SMM_JOB_ADDED : SMM_DEVJOB_ADDED;
      if (message < base || message > base + 2) return Answer(0);
      // A job id of 0 reloads the whole list instead of one row.
      if (job_id == 0) ReloadAll();
      else if (message == base) AddJob(job_id);
      else if (message == base + 1) RemoveJob(job_id);
      else UpdateJob(job_id);
      UpdateHeader();
      return Answer(0);
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (header->idFrom != IDC_JOB_LIST) return FALSE;
      if (header->code == LVN_ITEMCHANGED) {
        UpdateHeader();
      } else if (header->code == static_cast<UINT>(NM_RCLICK)) {
        UpdateHeader();
        ShowContextMenu();
      } else if (header->code == static_cast<UINT>(NM_KILLFOCUS)) {
        // The selected job's id is kept across focus loss, so NM_SETFOCUS can find its row again
        // by id even after re-sorting; 0 means no job to restore.
        uint32_t id = 0, status;
        remembered_job_ = SelectedJob(&id, &status) ? id : 0;
      } else if (header->code == static_cast<UINT>(NM_SETFOCUS)) {
        int item = remembered_job_ ? FindJob(remembered_job_) : -1;
        if (item >= 0) list_.Select(item);
      } else if (header->code == LVN_DELETEITEM) {
        // Frees the record copy that InsertJob allocated for the row being removed.
        delete[] reinterpret_cast<char*>(reinterpret_cast<NMLISTVIEW*>(lparam)->lParam);
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != IDC_JOB_PAGE_ICON) return FALSE;
      // The page icon follows the snapshot's status flags: paused or sending on the spooler page,
      // warning or receiving on the printer page.
      const uint32_t flags = context_->snapshot.status_flags;
      int icon = spooler ? ((flags & kStatusPaused) ? kIconSpoolerPaused : kIconSpoolerSending)
                         : ((flags & kStatusWarning) ? kIconPrinterWarning : kIconPrinterReceiving);
      DrawCentredIcon(item, context_->table.ZX_GetIconData(context_->printer.c_str(), icon));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == ID_JOB_PAUSE || LOWORD(wparam) == ID_JOB_RESUME ||
          LOWORD(wparam) == ID_JOB_CANCEL) {
        RunJobCommand(LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Returning FALSE lets default destruction continue.
      SaveWidths();
      return FALSE;
  }
  return FALSE;
}

}  // namespace zp::qnstmon
