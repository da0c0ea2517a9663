// The test-only state dump of the printer list view: its settings and one line per item.
#include "apps/qnlist/win32/printer_list_view.h"

#include <cstdio>

#include "apps/qnlist/win32/printer_list_view_texts.h"

namespace zp::qnlist {

// Builds a first line of the view's settings, e.g. "view 1 auto 1 sort 0 0 waiting 0 rebuilds 2",
// then one line per item with a record: name, image, status column text, flags, job count,
// position and a selected mark. Items without a record are left out, and snprintf cuts any line
// longer than the buffer.
std::string PrinterListView::Describe() const {
  std::string text;
  char line[700];
  snprintf(line, sizeof line, "view %d auto %d sort %d %d waiting %u rebuilds %d\n", ViewMode(),
           AutoArrange() ? 1 : 0, settings_.sort_column, settings_.descending ? 1 : 0,
           static_cast<unsigned>(printer_.Waiting()), rebuilds_);
  text += line;
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ZX_PRINTER_INFO_2* record = Record(item);
    if (!record) continue;
    LVITEMA info = {};
    // Only the image and the selected state are fetched.
    info.mask = LVIF_IMAGE | LVIF_STATE;
    info.stateMask = LVIS_SELECTED;
    info.iItem = item;
    SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    POINT at = {};
    SendMessageA(list_, LVM_GETITEMPOSITION, item, reinterpret_cast<LPARAM>(&at));
    snprintf(line, sizeof line, "item %s|image %d|status %s|flags 0x%lx|jobs %lu|at %ld,%ld%s\n",
             Text(record->printer_name).c_str(), info.iImage, ColumnText(record, 3).c_str(),
             static_cast<unsigned long>(record->status_flags),
             static_cast<unsigned long>(record->spooler_job_count), at.x, at.y,
             (info.state & LVIS_SELECTED) ? "|selected" : "");
    text += line;
  }
  return text;
}

}  // namespace zp::qnlist
