/*
 * Builds a child window that holds a tab control and one modeless dialog per added page, and keeps
 * the visible page in step with the selected tab. Create registers the class, makes the sheet and
 * the tab control, creates each page while tracking the largest page size, then sizes the tab
 * control, places every page in its display area and sizes the sheet around it with a margin.
 * After that, SetActive and the TCN_SELCHANGE notification both go through ShowOnly, which hides
 * every page but one. The pages are owned by the caller.
 */
#include "apps/ui/win32/tab_sheet.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace zp::ui {
namespace {

constexpr char kSheetClass[] = "ZpTabSheet";
constexpr int kMargin = 4;  // pixels between the sheet's edge and the tab control

}  // namespace

void TabSheet::AddPage(Dialog* page, int template_id, const std::string& title) {
  pages_.push_back(Page{page, template_id, title});
}

Dialog* TabSheet::PageAt(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return pages_[index].dialog;
}

bool TabSheet::Create(HINSTANCE instance, HWND parent, int x, int y, int control_id) {
  if (!RegisterWindowClass(instance, kSheetClass, nullptr, GetSysColorBrush(COLOR_BTNFACE)))
    return false;
  // Created at zero size without WS_VISIBLE, and sized and shown only at the end once the pages
  // are placed. WS_EX_CONTROLPARENT lets dialog keyboard navigation reach the controls inside the
  // pages.
  if (!Window::Create(WS_EX_CONTROLPARENT, kSheetClass, "", WS_CHILD | WS_CLIPCHILDREN, x, y, 0,
                      0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                      instance))
    return false;
  tabs_ = CreateWindowExA(0, WC_TABCONTROLA, "",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, kMargin, kMargin,
                          0, 0, handle(), nullptr, instance, nullptr);
  if (!tabs_) return false;
  // The tabs take the parent's font. When the parent has none, WM_GETFONT gives null and the stock
  // GUI font is used instead.
  SendMessageA(tabs_, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
  if (!SendMessageA(tabs_, WM_GETFONT, 0, 0))
    SendMessageA(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);

  int page_width = 0, page_height = 0;
  for (int i = 0; i < PageCount(); ++i) {
    Page& page = pages_[i];
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(page.title.c_str());
    SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    // Pages are children of the sheet and siblings of the tab control, which is why the control
    // goes to HWND_BOTTOM and the pages to HWND_TOP below.
    if (!page.dialog->CreateModeless(instance, page.template_id, handle())) return false;
    RECT rect;
    GetWindowRect(page.dialog->handle(), &rect);
    // Width and height are maxima taken separately: pages of 200x100 and 150x180 give a display
    // area of 200x180.
    page_width = std::max<int>(page_width, rect.right - rect.left);
    page_height = std::max<int>(page_height, rect.bottom - rect.top);
  }
  // The tab control's size for a display area of the largest page, and where that area
  // lies inside it.
  RECT tab_rect = {0, 0, page_width, page_height};
  // With TRUE, the display area is grown into the control's window size, which adds the tab strip
  // and border.
  SendMessageA(tabs_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab_rect));
  const int tab_width = tab_rect.right - tab_rect.left;
  const int tab_height = tab_rect.bottom - tab_rect.top;
  SetWindowPos(tabs_, HWND_BOTTOM, kMargin, kMargin, tab_width, tab_height, SWP_NOACTIVATE);
  RECT display = {0, 0, tab_width, tab_height};
  // With FALSE, the conversion goes back the other way and gives the display area's offset inside
  // the control. The margin is added to that offset to place the pages.
  SendMessageA(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  for (Page& page : pages_)
    SetWindowPos(page.dialog->handle(), HWND_TOP, kMargin + display.left, kMargin + display.top,
                 page_width, page_height, SWP_NOACTIVATE);
  // The sheet's own size is the tab control plus kMargin on every side.
  SetWindowPos(handle(), nullptr, 0, 0, tab_width + 2 * kMargin, tab_height + 2 * kMargin,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Selecting each tab in turn shows every page once. The final SetActive(0) leaves the first tab
  // selected with only its page visible.
  for (int i = 0; i < PageCount(); ++i) SetActive(i);
  SetActive(0);
  ShowWindow(handle(), SW_SHOW);
  return true;
}

int TabSheet::ActiveIndex() const {
  // TCM_GETCURSEL gives -1 when no tab is selected.
  return static_cast<int>(SendMessageA(tabs_, TCM_GETCURSEL, 0, 0));
}

bool TabSheet::SetActive(int index) {
  if (index < 0 || index >= PageCount()) return false;
  SendMessageA(tabs_, TCM_SETCURSEL, index, 0);
  ShowOnly(index);
  return true;
}

void TabSheet::ShowOnly(int index) {
  for (int i = 0; i < PageCount(); ++i)
    if (i != index) ShowWindow(pages_[i].dialog->handle(), SW_HIDE);
  // index must be in range; both callers check it beforehand.
  ShowWindow(pages_[index].dialog->handle(), SW_SHOW);
}

int TabSheet::FindTab(const std::string& title) const {
  for (int i = 0; i < PageCount(); ++i)
    if (TabText(i) == title) return i;
  return -1;
}

std::string TabSheet::TabText(int index) const {
  char text[256] = "";
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  // An index out of range yields an empty string, and a text longer than 255 bytes comes back cut
  // to fit the buffer.
  if (!SendMessageA(tabs_, TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item))) return "";
  return text;
}

void TabSheet::SetTabText(int index, const std::string& title) {
  if (index < 0 || index >= PageCount()) return;
  // The copy in pages_ is updated first, so the title stored for the page and the one shown on the
  // tab stay the same.
  pages_[index].title = title;
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>(pages_[index].title.c_str());
  SendMessageA(tabs_, TCM_SETITEMA, index, reinterpret_cast<LPARAM>(&item));
}

LRESULT TabSheet::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
    // OnSheetNotify sees every notification first, including those forwarded from children, and
    // every WM_NOTIFY gets the result 0.
    OnSheetNotify(wparam, header);
    if (header->hwndFrom == tabs_ && header->code == static_cast<UINT>(TCN_SELCHANGE)) {
      int index = ActiveIndex();
      // The control has already changed its selection when TCN_SELCHANGE arrives, so ActiveIndex
      // reads the new tab.
      if (index >= 0) ShowOnly(index);
    }
    return 0;
  }
  return DefaultHandling(message, wparam, lparam);
}

}  // namespace zp::ui
