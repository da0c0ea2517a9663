// The status page: the plug-in's title and message for the printer's status, its picture
// over a shade whose colours follow the severity, the severity icon, the port, the server
// and the error count. It shows the frame's snapshot on every SMM_REFRESH.
#pragma once

#include <windows.h>

#include "apps/qnstmon/portable/status_monitor_rules.h"
#include "apps/qnstmon/win32/monitor_context.h"
#include "apps/ui/win32/dialog.h"
#include "apps/ui/win32/image_list.h"

namespace zp::qnstmon {

class StatusPage : public zp::ui::Dialog {
 public:
  explicit StatusPage(MonitorContext* context) : context_(context) {}
  ~StatusPage() override;

 protected:
  BOOL OnInitDialog() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Refresh();
  void DrawPicture(const DRAWITEMSTRUCT* item);
  HBITMAP ShadeBitmap(int shade_index, HDC dc, const RECT& client);

  MonitorContext* context_;
  zp::ui::ImageList pictures_;
  int picture_id_ = 401;
  HBITMAP shades_[3] = {};
};

}  // namespace zp::qnstmon
