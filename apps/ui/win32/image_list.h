// An image list owned by its object: created with masks, destroyed with the object.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace zp::ui {

class ImageList {
 public:
  ImageList() = default;
  ~ImageList() { Destroy(); }
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  // A masked colour list of images width x height; false when it cannot be made.
  bool Create(int width, int height, int initial, int grow);
  void Destroy();
  HIMAGELIST handle() const { return list_; }
  int Count() const;
  // Adds a bitmap whose pixels of colour key are transparent; its index or -1.
  int AddMasked(HBITMAP bitmap, COLORREF key);
  int AddIcon(HICON icon);

 private:
  HIMAGELIST list_ = nullptr;
};

}  // namespace zp::ui
