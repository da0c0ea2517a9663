/*
 * Wraps one image list handle: Create replaces any list held, and on an object without a list
 * Count answers 0 and each add answers -1, without calling the system.
 */
#include "apps/ui/win32/image_list.h"

namespace zp::ui {

bool ImageList::Create(int width, int height, int initial, int grow) {
  Destroy();
  list_ = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, initial, grow);
  return list_ != nullptr;
}

void ImageList::Destroy() {
  if (list_) ImageList_Destroy(list_);
  list_ = nullptr;
}

int ImageList::Count() const { return list_ ? ImageList_GetImageCount(list_) : 0; }

int ImageList::AddMasked(HBITMAP bitmap, COLORREF key) {
  if (!list_ || !bitmap) return -1;
  return ImageList_AddMasked(list_, bitmap, key);
}

int ImageList::AddIcon(HICON icon) {
  if (!list_ || !icon) return -1;
  return ImageList_AddIcon(list_, icon);
}

}  // namespace zp::ui
