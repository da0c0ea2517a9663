// The printer list's main window, titled "Zerapath Vistrel": the menu, four toolbars in a
// rebar along the top and the status bar (FrameBars), and the printer list view filling
// the rest. It restores its stored position (fitted to the screen) and which bars were
// shown, asks before closing while dropped documents still wait, and stores its position,
// its bars and the view's settings when it closes, when it is maximised and when the
// session ends.
#pragma once

#include <windows.h>

#include "apps/qnlist/win32/printer_list_view.h"
#include "apps/ui/win32/frame_bars.h"
#include "apps/ui/win32/message_boxes.h"
#include "apps/ui/win32/window.h"

namespace zp::qnlist {

// WM_COPYDATA code of a test-only drop (answered only while ZP_UITEST is "1"): the data
// is "x,y" in the list's client coordinates, then one full path per line.
inline constexpr ULONG_PTR kTestDropRequest = 0x5A504446;  // "ZPDF"

class ListFrame : public zp::ui::Window {
 public:
  explicit ListFrame(HINSTANCE instance);

  // Creates the window (not yet shown); false when it could not be made.
  bool Open();
  // Shows the window and fills the list.
  void Show(int show_command);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool OnCreate();
  void OnClose();
  void StoreBars();
  void StoreWindowPos();
  void UpdateButtons();
  void ShowAbout();
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  std::string StateDump() const;

  HINSTANCE instance_;
  zp::ui::MessageBoxes boxes_;
  zp::ui::FrameBars bars_;
  PrinterListView view_;
};

}  // namespace zp::qnlist
