/*
 * Shows the monitor context's status snapshot on a dialog page. Refresh copies the snapshot's
 * texts into the controls, remembers the picture id and invalidates the owner-drawn controls.
 * HandleMessage routes SMM_REFRESH to Refresh and WM_DRAWITEM to the drawing code. DrawPicture
 * paints a cached shade and then an image from the list that OnInitDialog builds from the
 * printer's bitmaps. The shade bitmaps are built on first use and freed by the destructor.
 */
#include "apps/qnstmon/win32/status_page.h"

#include <cstdio>

#include "apps/qnstmon/win32/stmon_resources.h"
#include "apps/ui/win32/resource_text.h"
#include "base/portable/text_routines.h"

namespace zp::qnstmon {
namespace {

// Pixels of this colour in the loaded bitmaps become transparent in the masked image list.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

// Picks which of the three cached shades to paint: 500, 501 and 505 give shade 0, 504 gives shade
// 2, and every other id, unknown ones included, gives shade 1.
int ShadeIndex(int icon_id) {
  if (icon_id == 500 || icon_id == 501 || icon_id == 505) return 0;
  if (icon_id == 504) return 2;
  return 1;
}

}  // namespace

// Each slot stays null until ShadeBitmap has built its shade, so only the built bitmaps are
// deleted.
StatusPage::~StatusPage() {
  for (HBITMAP shade : shades_)
    if (shade) DeleteObject(shade);
}

BOOL StatusPage::OnInitDialog() {
  const char* printer = context_->printer.c_str();
  // Bitmap 401 is loaded first only to size the image list; if any step fails, the method returns
  // early and skips the first Refresh.
  HBITMAP first = context_->table.ZX_GetBitmapData(printer, 401);
  if (!first) return TRUE;
  BITMAP info = {};
  GetObjectA(first, sizeof info, &info);
  if (!pictures_.Create(info.bmWidth, info.bmHeight, 2, 2)) return TRUE;
  // Ids 400 to 413 become images 0 to 13 in order, so an image's index is its id minus 400; for
  // example, 405 is image 5.
  for (int id = 400; id <= 413; ++id) {
    if (pictures_.AddMasked(context_->table.ZX_GetBitmapData(printer, id), kTransparent) < 0)
      return TRUE;
  }
  // Image 14 is picture 401 again, so picture id 414 shows the printer.
  if (pictures_.AddMasked(first, kTransparent) < 0 || pictures_.Count() <= 13) return TRUE;
  // The title buffer gets the reading-status text, cut to fit its fixed size, before the first
  // Refresh shows it.
  CopyTextCut(context_->snapshot.title, sizeof context_->snapshot.title,
              zp::ui::LoadText(context_->instance, IDS_READING_STATUS).c_str());
  Refresh();
  return TRUE;
}

void StatusPage::Refresh() {
  const StatusSnapshot& s = context_->snapshot;
  SetItemText(IDC_STATUS_TITLE, s.title);
  SetItemText(IDC_STATUS_MESSAGE, s.message);
  // The picture is only remembered here; it is painted on the WM_DRAWITEM that the invalidation
  // brings.
  picture_id_ = s.bitmap_id;
  InvalidateRect(Item(IDC_STATUS_PICTURE), nullptr, TRUE);
  InvalidateRect(Item(IDC_STATUS_ICON), nullptr, TRUE);
  SetItemText(IDC_STATUS_PORT, s.port_name);
  SetItemText(IDC_STATUS_SERVER, s.server_name);
  // The count shows only when the flag and the count are both nonzero. Flag 1 with count 3 shows
  // "3 " and enables both controls; flag 1 with count 0 clears the text and greys them.
  const bool show_count = s.error_count_flag != 0 && s.error_count != 0;
  if (show_count) {
    char text[32];
    snprintf(text, sizeof text, "%ld ", static_cast<long>(s.error_count));
    SetItemText(IDC_ERROR_COUNT, text);
  } else {
    SetItemText(IDC_ERROR_COUNT, "");
  }
  EnableWindow(Item(IDC_ERROR_COUNT), show_count);
  EnableWindow(Item(IDC_ERROR_COUNT_LABEL), show_count);
  InvalidateRect(Item(IDC_ERROR_COUNT), nullptr, TRUE);
  InvalidateRect(Item(IDC_ERROR_COUNT_LABEL), nullptr, TRUE);
}

// Each shade is built once and then returned from the cache, even if the control's size later
// changes.
HBITMAP StatusPage::ShadeBitmap(int index, HDC dc, const RECT& client) {
  if (shades_[index]) return shades_[index];
  const int width = client.right - client.left, height = client.bottom - client.top;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (!bitmap) return nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  RECT all = {0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  static const int kIcons[3] = {500, 502, 504};
  const Shade shade = ShadeForIcon(kIcons[index]);
  auto line = [&](int y, COLORREF colour) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, 2, colour);
    HGDIOBJ old_pen = SelectObject(memory, pen);
    MoveToEx(memory, 0, y, nullptr);
    LineTo(memory, width, y);
    SelectObject(memory, old_pen);
    DeleteObject(pen);
  };
  // The lines run upward from the bottom every 2 pixels, each 2 pixels thick, and take their
  // colour from their distance a from the bottom; with height 40 they sit at y = 40, 38, ... 0.
  if (!shade.centre_out) {
    for (int a = 0; a <= height; a += 2) line(height - a, ShadeLineColour(shade, height, a));
  } else {
    // Centre-out shades mirror each colour above and below the middle; with height 40, a runs 0 to
    // 20 and the lines reach y = 0 and 40.
    for (int a = 0; a <= height / 2; a += 2) {
      COLORREF colour = ShadeLineColour(shade, height, a);
      line(height / 2 - a, colour);
      line(height / 2 + a, colour);
    }
  }
  // The bitmap must be taken out of the memory DC before that DC is deleted and before DrawPicture
  // selects it into another one.
  SelectObject(memory, old_bitmap);
  DeleteDC(memory);
  shades_[index] = bitmap;
  return bitmap;
}

void StatusPage::DrawPicture(const DRAWITEMSTRUCT* item) {
  RECT client;
  GetClientRect(item->hwndItem, &client);
  // If the shade cannot be built, no background is painted and only the picture is drawn.
  HBITMAP shade = ShadeBitmap(ShadeIndex(context_->snapshot.icon_id), item->hDC, client);
  if (shade) {
    HDC memory = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(memory, shade);
    BitBlt(item->hDC, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  // Ids 400 to 414 cover all 15 images, the last being 401 again; any other id draws nothing over
  // the shade.
  if (pictures_.handle() && picture_id_ >= 400 && picture_id_ <= 414)
    ImageList_Draw(pictures_.handle(), picture_id_ - 400, item->hDC, 0, 0, ILD_TRANSPARENT);
}

INT_PTR StatusPage::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == SMM_REFRESH) {
    Refresh();
    return Answer(0);
  }
  if (message == WM_DRAWITEM) {
    auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
    if (item->CtlID == IDC_STATUS_PICTURE) {
      DrawPicture(item);
      return TRUE;
    }
    if (item->CtlID == IDC_STATUS_ICON) {
      // The icon is fetched from the table on each paint, using the snapshot's current icon id.
      DrawCentredIcon(item, context_->table.ZX_GetIconData(context_->printer.c_str(),
                                                          context_->snapshot.icon_id));
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace zp::qnstmon
