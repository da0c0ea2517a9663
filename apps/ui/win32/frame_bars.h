// The bars of a frame window: toolbars, one band each in a rebar along the top, and a
// status bar at the bottom whose one pane shows the prompt of the menu item or toolbar
// button under the cursor. A command's string-table entry holds its prompt and its tool
// tip, separated by "\n". Each bar can be shown and hidden by a command of the frame's
// menu, which carries a check mark while its bar is visible. The frame passes its
// messages to HandleMessage first; the view window, when set, fills what the bars leave.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zp::ui {

struct ToolbarSpec {
  int control_id;
  // The button images, side by side, 16 x 15 pixels each: a bitmap resource of module, or
  // (module null) a bitmap handle, which the toolbar then uses.
  HINSTANCE bitmap_module;
  UINT_PTR bitmap;
  std::vector<int> commands;  // 0 is a separator
  std::string title;          // the toolbar's window text
  int toggle_command;         // the menu command that shows and hides it; 0 for none
};

class FrameBars {
 public:
  // Creates the toolbars and the status bar (status_bar_id; its menu command
  // status_toggle_command, 0 for none) as children of frame. strings holds the command
  // texts and idle_prompt_id the text shown while no prompt is (0: empty). False when a
  // bar could not be created.
  bool Create(HWND frame, HINSTANCE strings, const std::vector<ToolbarSpec>& toolbars,
              int status_bar_id, int status_toggle_command, UINT idle_prompt_id);
  void SetView(HWND view) {
    view_ = view;
    Layout();
  }

  HWND Toolbar(int control_id) const;
  HWND StatusBar() const { return status_bar_; }
  HWND Rebar() const { return rebar_; }
  // For a toolbar's or the status bar's control id.
  bool IsBarVisible(int control_id) const;
  void ShowBar(int control_id, bool show);
  // The frame's client area between the visible bars.
  RECT ViewArea() const;
  // The prompt part and the tip part of a command's string-table entry.
  std::string Prompt(int command) const;
  std::string Tip(int command) const;

  // WM_SIZE, WM_MENUSELECT, WM_INITMENUPOPUP, WM_COMMAND of the toggle commands and the
  // bars' notifications (tips, the button under the cursor, rebar height changes). True
  // when the message was handled and *result is the frame's answer.
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

 private:
  struct Bar {
    int control_id;
    HWND window;
    int toggle_command;
  };
  const Bar* FindBar(int control_id) const;
  void Layout();
  void ShowPrompt(const std::string& text);
  std::string CommandText(int command, bool tip) const;

  HWND frame_ = nullptr;
  HWND rebar_ = nullptr;
  HWND status_bar_ = nullptr;
  HWND view_ = nullptr;
  HINSTANCE strings_ = nullptr;
  std::vector<Bar> toolbars_;
  Bar status_ = {};
  std::string idle_prompt_;
  std::string tip_;  // the text a tip notification points to
};

}  // namespace zp::ui
