// ZP2Tools.dll: its module handle, the pictures it draws for the setup program, and the
// small exports that read the time and the user.
#include <windows.h>

#include <winnetwk.h>

#include <cstdio>

#include "setup/win32/setup_system.h"
#include "setup/win32/zp2tools.h"

namespace {

// Set at process attach; LoadBitmapA takes it so bitmap ids resolve among this library's
// resources, not the calling program's.
HINSTANCE g_module = nullptr;
constexpr int kPictureItem = 1071;
constexpr char kBitmapCaption[] = "ZP2DrawBitmapDLL()";
constexpr char kBitmapError[] = "ﾋﾞｯﾄﾏｯﾌﾟ表示ｴﾗｰ";

}  // namespace

// Records the module handle at process attach; the library keeps no per-thread state, so thread
// notices are switched off.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}

using zp::setup::ShowMessage;

extern "C" int WINAPI ZP2DrawMyBitmapDLL(HWND dialog, int bitmap_id) {
  HBITMAP bitmap = LoadBitmapA(g_module, MAKEINTRESOURCEA(bitmap_id));
  if (!bitmap) {
    ShowMessage(kBitmapError, kBitmapCaption);
    return 0;
  }
  // bmWidth and bmHeight become the source rectangle, so the whole bitmap is stretched over the
  // item's client area.
  BITMAP size = {};
  GetObjectA(bitmap, sizeof(size), &size);
  HWND item = GetDlgItem(dialog, kPictureItem);
  if (!item) ShowMessage(kBitmapError, kBitmapCaption);
  HDC target = GetDC(item);
  HDC source = target ? CreateCompatibleDC(target) : nullptr;
  if (!target || !source) {
    ShowMessage(kBitmapError, kBitmapCaption);
  } else {
    RECT area = {};
    GetClientRect(item, &area);
    HGDIOBJ old = SelectObject(source, bitmap);
    if (!StretchBlt(target, 0, 0, area.right, area.bottom, source, 0, 0, size.bmWidth,
                    size.bmHeight, SRCCOPY))
      ShowMessage(kBitmapError, kBitmapCaption);
    // Restored before DeleteDC so the bitmap is no longer selected when it is freed.
    SelectObject(source, old);
  }
  if (source) DeleteDC(source);
  if (target) ReleaseDC(item, target);
  DeleteObject(bitmap);
  return 1;
}

extern "C" int WINAPI ZP2GetSystemTimeDLL(char* buffer) {
  if (!buffer) return 0;
  SYSTEMTIME now;
  GetSystemTime(&now);
  // Four-digit year, then two digits each for month, day, hour, minute and second: 14 characters
  // plus the terminator fill the 15 bytes.
  std::snprintf(buffer, 15, "%.4d%.2d%.2d%.2d%.2d%.2d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return 1;
}

extern "C" int WINAPI ZP2GetUserDLL(char* buffer) {
  if (!buffer) return 0;
  // The size is in characters; a longer name makes WNetGetUserA fail, so the export returns 0.
  DWORD size = MAX_PATH;
  return WNetGetUserA(nullptr, buffer, &size) == NO_ERROR ? 1 : 0;
}
