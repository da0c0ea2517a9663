// The pictures and icons of the plug-ins under Wine: every id each library should hold
// loads with its size and colour depth, the family plug-ins hold none, and every picture and
// icon is drawn onto one contact sheet kept in the build tree (artefacts/plugin_pictures.bmp)
// for a person to look at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contracts/portable/plugin_exports.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using test::ProgramFolder;
using test::ProgramPath;

// A library loaded as a data file, for its resources only.
class Resources {
 public:
  // LOAD_LIBRARY_AS_DATAFILE maps the file without running its DllMain, so a model plug-in does
  // not load its family library here. A failed load leaves module_ null, which the tests assert
  // on.
  explicit Resources(const std::string& file)
      : module_(LoadLibraryExA(ProgramPath(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Resources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// LR_CREATEDIBSECTION keeps the stored colour depth in a DIB section, so GetObjectA can fill a
// DIBSECTION and bmBitsPixel reports 4 for 16 colours. Passing 0 for both sizes keeps the
// resource's own size.
HBITMAP LoadPicture(HMODULE module, int id) {
  return static_cast<HBITMAP>(
      LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// Passing size as both width and height asks for a square icon of that size from the icon group
// with this id.
HICON LoadIconOfSize(HMODULE module, int id, int size) {
  return static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
}

// Checks only that the group resource exists, without loading any image.
bool HasIconGroup(HMODULE module, int id) {
  return FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14)) != nullptr;  // RT_GROUP_ICON
}

// Checks one picture: 108 by 106, 16 colours, magenta in the corner (the background).
void CheckPicture(HMODULE module, int id, const char* library) {
  HBITMAP bitmap = LoadPicture(module, id);
  ASSERT_NE(bitmap, nullptr) << library << " " << id;
  DIBSECTION dib = {};
  // GetObjectA fills the whole DIBSECTION only for a DIB section, which LoadPicture requests.
  ASSERT_EQ(GetObjectA(bitmap, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
  EXPECT_EQ(dib.dsBm.bmWidth, kPictureWidth) << library << " " << id;
  EXPECT_EQ(dib.dsBm.bmHeight, kPictureHeight) << library << " " << id;
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 4) << library << " " << id;
  // The bitmap is selected into a memory DC so GetPixel can read its top-left pixel. The old
  // object is put back before the DC is deleted, and only then is the bitmap freed.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 255)) << library << " " << id;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

// Both ends are included: Range(400, 413) gives 14 ids, and first greater than last gives an empty
// list.
std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

TEST(PluginPicturesWine, ResourcePluginHoldsEveryPictureAndIcon) {
  Resources lib("QNrT95.DLL");
  ASSERT_NE(lib.get(), nullptr);
  for (int id : Range(400, 413)) CheckPicture(lib.get(), id, "QNrT95");
  std::vector<int> both;
  // Ids 500-505, 530-535 and 560-565 plus 713, 19 in all, must each load at both 32 and 16 pixels.
  for (int first : {500, 530, 560})
    for (int id : Range(first, first + 5)) both.push_back(id);
  both.push_back(713);
  for (int id : both) {
    HICON big = LoadIconOfSize(lib.get(), id, 32), small = LoadIconOfSize(lib.get(), id, 16);
    EXPECT_NE(big, nullptr) << id;
    EXPECT_NE(small, nullptr) << id;
    if (big) DestroyIcon(big);
    if (small) DestroyIcon(small);
  }
  // Ids 600-603 and 700-712 are checked only for an icon group, not loaded at a size.
  for (int id : Range(600, 603)) EXPECT_TRUE(HasIconGroup(lib.get(), id)) << id;
  for (int id : Range(700, 712)) EXPECT_TRUE(HasIconGroup(lib.get(), id)) << id;
  // No exports: the client API gives its own texts for its printers.
  HMODULE code = LoadLibraryA(ProgramPath("QNrT95.DLL").c_str());
  // A normal load, unlike Resources, makes the library's exports visible to GetProcAddress.
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(GetProcAddress(code, kPluginGetStatusMessage), nullptr);
  EXPECT_EQ(GetProcAddress(code, kPluginFindPaperSize), nullptr);
  FreeLibrary(code);
}

TEST(PluginPicturesWine, ModelsHoldTheirPictureAndCopiersTheirIcons) {
  const char* models[] = {"QNrT10", "QNrT20", "QNrT30", "QNrT40", "QNrT50",
                          "QNrT60", "QNrT70", "QNrT80", "QNrT90"};
  for (const char* model : models) {
    Resources lib(std::string(model) + ".DLL");
    ASSERT_NE(lib.get(), nullptr) << model;
    CheckPicture(lib.get(), 401, model);
    HBITMAP other = LoadPicture(lib.get(), 405);
    EXPECT_EQ(other, nullptr) << model;  // the fallback library's pictures serve 405-413
    // For every model and each of the eight ids, having the icon group must match being QNrT20 or
    // QNrT30, so the other models must hold none of them.
    const bool copier = std::string(model) == "QNrT20" || std::string(model) == "QNrT30";
    for (int id : {500, 501, 502, 503, 504, 505, 602, 603})
      EXPECT_EQ(HasIconGroup(lib.get(), id), copier) << model << " " << id;
  }
  for (const char* family : {"QNrZEMS4.DLL", "QNrVK.DLL", "QNrZEMS3.DLL"}) {
    Resources lib(family);
    ASSERT_NE(lib.get(), nullptr) << family;
    EXPECT_EQ(LoadPicture(lib.get(), 401), nullptr) << family;
    EXPECT_FALSE(HasIconGroup(lib.get(), 500)) << family;
  }
}

// A 24-bit drawing surface written out as a BMP file.
class Sheet {
 public:
  // A positive biHeight makes a bottom-up DIB, the row order of a BMP file, so Save can write
  // bits_ unchanged. The white fill leaves empty cells white.
  Sheet(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // Drawing through dc() lands in bitmap_, and old_ is kept so the destructor can deselect it
    // before deleting.
    old_ = SelectObject(dc_, bitmap_);
    RECT all = {0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Sheet() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

  bool Save(const std::string& path) const {
    // Flushes pending GDI drawing into bits_ before the memory is read.
    GdiFlush();
    // Each 24-bit row is padded to a multiple of 4 bytes. A width of 5 gives (15 + 3) / 4 * 4 = 16
    // bytes. The sheet's 1120 by 1008 gives 3360 * 1008 = 3386880 bytes.
    const DWORD stride = ((width_ * 3 + 3) / 4) * 4, size = stride * height_;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    // 0x4D42 is the "BM" signature of a BMP file.
    file.bfType = 0x4D42;
    // A 24-bit image has no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + size;
    info.biSize = sizeof(info);
    info.biWidth = width_;
    info.biHeight = height_;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = size;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(&file, sizeof(file), 1, f) == 1 && std::fwrite(&info, sizeof(info), 1, f) == 1 &&
              std::fwrite(bits_, size, 1, f) == 1;
    // The result of fclose counts too, so a write that fails on close is reported.
    return std::fclose(f) == 0 && ok;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

TEST(PluginPicturesWine, ContactSheetOfEveryPictureAndIcon) {
  // Ten columns of 112-pixel cells. The 14 resource pictures plus 9 model pictures use slots 0-22,
  // which is rows 0-2.
  const int cell = 112, columns = 10;
  Sheet sheet(columns * cell, 9 * cell);
  int slot = 0;
  // Gives the top-left of the next cell inside a 2-pixel margin and moves on, for example slot 13
  // gives x 338 and y 114.
  auto next = [&](int* x, int* y) {
    *x = (slot % columns) * cell + 2;
    *y = (slot / columns) * cell + 2;
    ++slot;
  };
  auto draw_picture = [&](HMODULE module, int id) {
    HBITMAP bitmap = LoadPicture(module, id);
    // A missing picture takes no slot.
    if (bitmap == nullptr) return;
    int x, y;
    next(&x, &y);
    HDC dc = CreateCompatibleDC(sheet.dc());
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The 108 by 106 picture fits inside the 112-pixel cell.
    BitBlt(sheet.dc(), x, y, kPictureWidth, kPictureHeight, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  };
  {
    // The braces free this library before the model libraries are loaded.
    Resources lib("QNrT95.DLL");
    for (int id : Range(400, 413)) draw_picture(lib.get(), id);
  }
  for (const char* model : {"QNrT10", "QNrT20", "QNrT30", "QNrT40", "QNrT50", "QNrT60", "QNrT70",
                            "QNrT80", "QNrT90"}) {
    Resources lib(std::string(model) + ".DLL");
    draw_picture(lib.get(), 401);
  }
  // Icons: 32 and 16 pixel images side by side, several to a cell.
  std::vector<std::pair<std::string, int>> icons;
  for (int first : {500, 530, 560})
    for (int id : Range(first, first + 5)) icons.push_back({"QNrT95.DLL", id});
  for (int id : Range(600, 603)) icons.push_back({"QNrT95.DLL", id});
  for (int id : Range(700, 713)) icons.push_back({"QNrT95.DLL", id});
  for (const char* copier : {"QNrT20.DLL", "QNrT30.DLL"})
    for (int id : {500, 501, 502, 503, 504, 505, 602, 603}) icons.push_back({copier, id});
  // Rounds slot up to the start of the next row, for example 23 becomes 30, so the icons begin on
  // row 3.
  slot = ((slot + columns - 1) / columns) * columns;
  int drawn = 0;
  for (size_t i = 0; i < icons.size(); ++i) {
    // Each entry loads and frees its own library.
    Resources lib(icons[i].first);
    // There are 20 icon entries to a row, 56 pixels apart, with rows 40 pixels high. Entry 21
    // lands at x 58 and y 336 + 40 + 2 = 378.
    const int x = static_cast<int>(i % 20) * 56 + 2;
    const int y = (slot / columns) * cell + static_cast<int>(i / 20) * 40 + 2;
    for (int size : {32, 16}) {
      HICON icon = LoadIconOfSize(lib.get(), icons[i].second, size);
      if (icon == nullptr) continue;
      // The 16-pixel image sits 36 pixels to the right of the 32-pixel one.
      DrawIconEx(sheet.dc(), x + (size == 32 ? 0 : 36), y, icon, size, size, 0, nullptr, DI_NORMAL);
      DestroyIcon(icon);
      ++drawn;
    }
  }
  // drawn counts every image at either size, so the 52 entries need 52 images in all, not both
  // sizes of each.
  EXPECT_GE(drawn, static_cast<int>(icons.size()));
  const std::string folder = ProgramFolder() + "..\\artefacts\\";
  // The result is not checked, so a folder that already exists is fine; only a failed save fails
  // the test.
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(sheet.Save(folder + "plugin_pictures.bmp"));
}

}  // namespace
}  // namespace zp
