// The job pages: the spooler's jobs for the printer (level-2 records) or the printer's own
// jobs (level-4 records) in a list with document, state, owner and size; the selected
// job's header above it; pause, resume and cancel through ZX_SetJob. Each item owns a copy
// of its job's record. The lists follow the frame's job messages; the job commands change
// nothing themselves, the manager's notices that follow do.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "apps/qnstmon/win32/monitor_context.h"
#include "apps/qnstmon/win32/stmon_settings.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/image_list.h"
#include "apps/ui/win32/list_view.h"

namespace zp::qnstmon {

class JobPage : public zp::ui::Dialog {
 public:
  JobPage(MonitorContext* context, JobPageKind kind) : context_(context), kind_(kind) {}

  JobPageKind kind() const { return kind_; }
  // The selected job's id and status flags; false without a selection.
  bool SelectedJob(uint32_t* job_id, uint32_t* status) const;
  // Job commands 32776 (pause), 32777 (resume), 32778 (cancel) on the selected job.
  void RunJobCommand(int command);

 protected:
  BOOL OnInitDialog() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  int Level() const { return kind_ == JobPageKind::kSpooler ? 2 : 4; }
  size_t RecordSize() const;
  static uint32_t JobId(const void* record) { return *static_cast<const uint32_t*>(record); }
  int FindJob(uint32_t job_id) const;
  void ShowItem(int item, const void* record, bool set_text);
  void InsertJob(const void* record);
  void ReloadAll();
  void AddJob(uint32_t job_id);
  void RemoveJob(uint32_t job_id);
  void UpdateJob(uint32_t job_id);
  void Sort();
  void UpdateHeader();
  void ShowContextMenu();
  void SaveWidths();
  std::string SizeText(const void* record) const;

  MonitorContext* context_;
  JobPageKind kind_;
  zp::ui::ListView list_;
  zp::ui::ImageList states_;
  HMENU context_menu_ = nullptr;
  uint32_t remembered_job_ = 0;
};

}  // namespace zp::qnstmon
