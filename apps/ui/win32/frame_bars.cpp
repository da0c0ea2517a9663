/*
 * Builds a rebar of toolbar bands and a status bar on a frame window, then keeps them sized and
 * shown as the frame's messages arrive. Create fills toolbars_ and status_, which FindBar searches
 * by control id; IsBarVisible, ShowBar and the toggle commands in HandleMessage all go through it.
 * Layout runs after every change of visibility or size, hides the rebar while no band is visible
 * and moves the view into ViewArea. Status bar prompts and tool tips both come from the string
 * table through CommandText, which splits each entry at its first line break.
 */
#include "apps/ui/win32/frame_bars.h"

#include <commctrl.h>

#include "apps/ui/win32/resource_text.h"

namespace zp::ui {

bool FrameBars::Create(HWND frame, HINSTANCE strings, const std::vector<ToolbarSpec>& toolbars,
                       int status_bar_id, int status_toggle_command, UINT idle_prompt_id) {
  // The bar classes cover the toolbar and the status bar, the cool classes the rebar; they are
  // registered before any of these windows is created.
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_COOL_CLASSES};
  InitCommonControlsEx(&classes);
  frame_ = frame;
  strings_ = strings;
  idle_prompt_ = idle_prompt_id ? LoadText(strings, idle_prompt_id) : std::string();
  // The bars are created in the frame's own module instance.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(frame, GWLP_HINSTANCE));
  rebar_ = CreateWindowExA(WS_EX_TOOLWINDOW, REBARCLASSNAMEA, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                               RBS_VARHEIGHT | RBS_BANDBORDERS | CCS_NODIVIDER | CCS_TOP,
                           0, 0, 0, 0, frame, nullptr, instance, nullptr);
  // On any failure Create returns false at once, and the bars made so far stay; toolbars_ only
  // lists toolbars whose band was inserted.
  if (!rebar_) return false;
  for (const ToolbarSpec& spec : toolbars) {
    HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, spec.title.c_str(),
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                                   CCS_NORESIZE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                               0, 0, 0, 0, rebar_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.control_id)),
                               instance, nullptr);
    if (!bar) return false;
    // The toolbar needs the size of TBBUTTON before it is given any buttons.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Commands, tips and the button under the cursor go to the frame, not the rebar.
    SendMessageA(bar, TB_SETPARENT, reinterpret_cast<WPARAM>(frame), 0);
    std::vector<TBBUTTON> buttons;
    int images = 0;
    // Image indices count only real commands, so for commands {10, 0, 11} the buttons get images 0
    // and 1 and the separator none; the bitmap must hold its images in that order.
    for (int command : spec.commands) {
      TBBUTTON button = {};
      if (command == 0) {
        button.fsStyle = BTNS_SEP;
      } else {
        button.iBitmap = images++;
        button.idCommand = command;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON;
      }
      buttons.push_back(button);
    }
    TBADDBITMAP bitmap = {spec.bitmap_module, spec.bitmap};
    // The bitmap is added only when at least one button is not a separator; TB_ADDBITMAP answers
    // -1 when it fails, which ends creation.
    if (images > 0 && SendMessageA(bar, TB_ADDBITMAP, images, reinterpret_cast<LPARAM>(&bitmap)) < 0)
      return false;
    if (!SendMessageA(bar, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())))
      return false;
    // TB_AUTOSIZE followed by TB_GETMAXSIZE gives the total width and height of the buttons, which
    // become the band's minimum child size.
    SendMessageA(bar, TB_AUTOSIZE, 0, 0);
    SIZE size = {};
    SendMessageA(bar, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    REBARBANDINFOA band = {};
    // The version-3 size covers every field set here.
    band.cbSize = REBARBANDINFOA_V3_SIZE;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_ID | RBBIM_SIZE;
    band.fStyle = RBBS_CHILDEDGE | RBBS_GRIPPERALWAYS;
    band.hwndChild = bar;
    band.cxMinChild = size.cx;
    band.cyMinChild = size.cy;
    // The band starts 16 pixels wider than its buttons: buttons 200 wide give a band 216 wide.
    band.cx = size.cx + 16;
    // The band id equals the toolbar's control id, which IsBarVisible and ShowBar turn back into a
    // band index with RB_IDTOINDEX.
    band.wID = static_cast<UINT>(spec.control_id);
    // Index -1 appends the band, so bands keep the order of the toolbar list.
    if (!SendMessageA(rebar_, RB_INSERTBANDA, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(&band)))
      return false;
    toolbars_.push_back({spec.control_id, bar, spec.toggle_command});
  }
  // The status bar is a child of the frame, not of the rebar, and starts out showing the idle
  // prompt.
  status_bar_ = CreateWindowExA(0, STATUSCLASSNAMEA, idle_prompt_.c_str(),
                                WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, frame,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(status_bar_id)),
                                instance, nullptr);
  if (!status_bar_) return false;
  status_ = {status_bar_id, status_bar_, status_toggle_command};
  // Sizes the new bars and, once SetView has given a view, places it.
  Layout();
  return true;
}

// Toolbars are searched first, so a toolbar sharing the status bar's id wins; the status bar
// matches only once it exists, which keeps the all-zero status_ from matching id 0 before Create.
const FrameBars::Bar* FrameBars::FindBar(int control_id) const {
  for (const Bar& bar : toolbars_)
    if (bar.control_id == control_id) return &bar;
  return status_bar_ && control_id == status_.control_id ? &status_ : nullptr;
}

HWND FrameBars::Toolbar(int control_id) const {
  const Bar* bar = FindBar(control_id);
  // The status bar's id gives null here as well, so only toolbar windows are handed out.
  return bar && bar != &status_ ? bar->window : nullptr;
}

bool FrameBars::IsBarVisible(int control_id) const {
  const Bar* bar = FindBar(control_id);
  if (!bar) return false;
  // The status bar's visibility is its window style; a toolbar's is its band's RBBS_HIDDEN flag,
  // not the toolbar window's own style.
  if (bar == &status_) return (GetWindowLongA(status_bar_, GWL_STYLE) & WS_VISIBLE) != 0;
  REBARBANDINFOA band = {};
  band.cbSize = REBARBANDINFOA_V3_SIZE;
  band.fMask = RBBIM_STYLE;
  LRESULT index = SendMessageA(rebar_, RB_IDTOINDEX, control_id, 0);
  // An id without a band, or a band whose style cannot be read, counts as hidden.
  if (index < 0 || !SendMessageA(rebar_, RB_GETBANDINFOA, index, reinterpret_cast<LPARAM>(&band)))
    return false;
  return (band.fStyle & RBBS_HIDDEN) == 0;
}

void FrameBars::ShowBar(int control_id, bool show) {
  const Bar* bar = FindBar(control_id);
  if (!bar) return;
  if (bar == &status_) {
    // SW_SHOWNA shows the status bar without activating it; toolbars are switched through
    // RB_SHOWBAND, which sets or clears the RBBS_HIDDEN flag that IsBarVisible reads.
    ShowWindow(status_bar_, show ? SW_SHOWNA : SW_HIDE);
  } else {
    LRESULT index = SendMessageA(rebar_, RB_IDTOINDEX, control_id, 0);
    if (index >= 0) SendMessageA(rebar_, RB_SHOWBAND, index, show);
  }
  // Layout follows every change, so the rebar disappears with its last visible band and the view
  // takes the freed space.
  Layout();
}

RECT FrameBars::ViewArea() const {
  RECT area = {};
  GetClientRect(frame_, &area);
  bool any_toolbar = false;
  // The rebar's height is subtracted only while some band is visible, matching Layout, which hides
  // the rebar otherwise.
  for (const Bar& bar : toolbars_) any_toolbar |= IsBarVisible(bar.control_id);
  RECT bar;
  if (rebar_ && any_toolbar && GetWindowRect(rebar_, &bar)) area.top += bar.bottom - bar.top;
  if (status_bar_ && IsBarVisible(status_.control_id) && GetWindowRect(status_bar_, &bar))
    area.bottom -= bar.bottom - bar.top;
  // When the bars together are taller than the client area the bottom is raised to the top, so the
  // view gets height zero rather than a negative one.
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

void FrameBars::Layout() {
  if (!frame_) return;
  if (rebar_) {
    bool any_toolbar = false;
    for (const Bar& bar : toolbars_) any_toolbar |= IsBarVisible(bar.control_id);
    ShowWindow(rebar_, any_toolbar ? SW_SHOWNA : SW_HIDE);
    // A WM_SIZE without arguments makes the rebar and the status bar fit themselves to the frame's
    // current client area.
    SendMessageA(rebar_, WM_SIZE, 0, 0);
  }
  if (status_bar_) SendMessageA(status_bar_, WM_SIZE, 0, 0);
  if (view_) {
    RECT area = ViewArea();
    // The view moves last, since ViewArea reads the bars' window rectangles after they have taken
    // their new size.
    MoveWindow(view_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  }
}

std::string FrameBars::CommandText(int command, bool tip) const {
  // For an entry "Opens a file\nOpen" the prompt is "Opens a file" and the tip "Open"; an entry
  // without a line break is all prompt and has an empty tip.
  std::string text = LoadText(strings_, static_cast<UINT>(command));
  size_t line_break = text.find('\n');
  if (line_break == std::string::npos) return tip ? std::string() : text;
  return tip ? text.substr(line_break + 1) : text.substr(0, line_break);
}

std::string FrameBars::Prompt(int command) const { return CommandText(command, false); }
std::string FrameBars::Tip(int command) const { return CommandText(command, true); }

void FrameBars::ShowPrompt(const std::string& text) {
  // Pane 0 is the status bar's only pane; without a status bar the text is dropped.
  if (status_bar_) SendMessageA(status_bar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool FrameBars::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_SIZE:
      // Every frame WM_SIZE re-lays out the bars and the view.
      Layout();
      return false;  // the frame may size more
    case WM_MENUSELECT: {
      const UINT flags = HIWORD(wparam);
      // Flags 0xFFFF with a null menu mean the menu has closed, which brings back the idle prompt;
      // popups and separators clear the pane, and any other item shows the prompt of its command
      // id from the low word.
      if (flags == 0xFFFF && lparam == 0)
        ShowPrompt(idle_prompt_);
      else if (flags & (MF_POPUP | MF_SEPARATOR))
        ShowPrompt(std::string());
      else
        ShowPrompt(Prompt(LOWORD(wparam)));
      return true;
    }
    case WM_INITMENUPOPUP: {
      HMENU popup = reinterpret_cast<HMENU>(wparam);
      // Just before a popup opens, each toggle command's item is checked from the current
      // visibility; CheckMenuItem changes nothing in a popup without that command.
      for (const Bar& bar : toolbars_)
        if (bar.toggle_command)
          CheckMenuItem(popup, bar.toggle_command,
                        MF_BYCOMMAND | (IsBarVisible(bar.control_id) ? MF_CHECKED : MF_UNCHECKED));
      if (status_.toggle_command)
        CheckMenuItem(popup, status_.toggle_command,
                      MF_BYCOMMAND |
                          (IsBarVisible(status_.control_id) ? MF_CHECKED : MF_UNCHECKED));
      return false;  // the frame may set more
    }
    case WM_COMMAND: {
      const int command = LOWORD(wparam);
      // Command 0 is passed on, since 0 in toggle_command means no toggle; without this check a
      // zero command would toggle the first bar that has none.
      if (command == 0) return false;
      for (const Bar& bar : toolbars_) {
        // The first toolbar with a matching toggle is flipped, and toolbars are tried before the
        // status bar.
        if (bar.toggle_command == command) {
          ShowBar(bar.control_id, !IsBarVisible(bar.control_id));
          return true;
        }
      }
      if (status_.toggle_command == command) {
        ShowBar(status_.control_id, !IsBarVisible(status_.control_id));
        return true;
      }
      return false;
    }
    case WM_NOTIFY: {
      NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
      // The tooltip reads lpszText after the handler returns, so the text lives in the member tip_
      // rather than a local, and each request overwrites it; a null hinst marks lpszText as a
      // pointer, not a resource id.
      if (header->code == static_cast<UINT>(TTN_GETDISPINFOA)) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lparam);
        tip_ = Tip(static_cast<int>(header->idFrom));
        info->hinst = nullptr;
        info->lpszText = const_cast<char*>(tip_.c_str());
        return true;
      }
      // The wide request is answered in the notification's own szText buffer, converted from the
      // ANSI code page, so no member has to hold it.
      if (header->code == static_cast<UINT>(TTN_GETDISPINFOW)) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lparam);
        const std::string tip = Tip(static_cast<int>(header->idFrom));
        info->hinst = nullptr;
        // A conversion that writes nothing leaves an empty tip.
        info->szText[0] = L'\0';
        MultiByteToWideChar(CP_ACP, 0, tip.c_str(), -1, info->szText,
                            sizeof info->szText / sizeof info->szText[0]);
        // Whatever the conversion left, the last character of the buffer is a terminator.
        info->szText[sizeof info->szText / sizeof info->szText[0] - 1] = L'\0';
        info->lpszText = info->szText;
        return true;
      }
      if (header->code == static_cast<UINT>(TBN_HOTITEMCHANGE)) {
        auto* hot = reinterpret_cast<NMTBHOTITEM*>(lparam);
        // Leaving a button (HICF_LEAVING) restores the idle prompt; moving onto one shows its
        // command's prompt, idNew being the button's command id.
        ShowPrompt((hot->dwFlags & HICF_LEAVING) ? idle_prompt_ : Prompt(hot->idNew));
        return true;
      }
      // Only the frame's own rebar reporting a height change re-lays out the frame, so the view
      // follows a taller or shorter rebar.
      if (header->hwndFrom == rebar_ && header->code == static_cast<UINT>(RBN_HEIGHTCHANGE)) {
        Layout();
        return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace zp::ui
