// The port page: the ports the client API offers for the printer, the one in use selected,
// and Apply to choose another (ZX_SelectPort; the manager's port notice then refreshes it).
#pragma once

#include "apps/qnstmon/win32/monitor_context.h"
#include "apps/ui/win32/dialog.h"

namespace zp::qnstmon {

class PortPage : public zp::ui::Dialog {
 public:
  explicit PortPage(MonitorContext* context) : context_(context) {}

 protected:
  BOOL OnInitDialog() override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Refresh();
  void Apply();
  MonitorContext* context_;
};

}  // namespace zp::qnstmon
