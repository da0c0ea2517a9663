/*
 * Drives the windows of another process for UI tests: top-level windows are found by process,
 * class and title through EnumWindows, and controls are found by id. Control messages whose
 * argument is a pointer (list view items, tab rectangles, string widths) need that memory in the
 * window's own process, so RemoteBlock allocates it there, the request is written in, the message
 * is sent, and the answer is read back. The file can also ask a window for a state dump through a
 * temporary file, take a screenshot under Wine, and read screen pixels.
 */
#include "tests/support/win32/window_driver.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "apps/ui/win32/state_dump.h"
#include "tests/support/win32/test_processes.h"

namespace zp::test {
namespace {

// Search criteria for MatchTopLevel: a zero process_id or a null class_name or title matches any
// value, and found stays null until a window matches.
struct WindowSearch {
  DWORD process_id;
  const char* class_name;
  const char* title;
  HWND found;
};

// Skips windows of other processes, hidden windows, and windows whose class or title differs by
// exact, case-sensitive comparison; returning FALSE stops EnumWindows at the first match.
BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->process_id && owner != search->process_id) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  char text[512] = "";
  if (search->class_name) {
    GetClassNameA(window, text, sizeof text);
    if (strcmp(text, search->class_name) != 0) return TRUE;
  }
  if (search->title) {
    GetWindowTextA(window, text, sizeof text);
    if (strcmp(text, search->title) != 0) return TRUE;
  }
  search->found = window;
  return FALSE;
}

struct IdSearch {
  int id;
  HWND found;
};

// EnumChildWindows visits every descendant, not only the direct children, so the first window with
// the id at any depth is returned.
BOOL CALLBACK MatchId(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<IdSearch*>(context);
  if (GetDlgCtrlID(window) == search->id) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// A block of memory in the process that owns window, freed with the object.
class RemoteBlock {
 public:
  // When the process cannot be opened with VM rights or the allocation fails, address_ stays null
  // and ok() is false. The block is committed read-write and released by the destructor.
  RemoteBlock(HWND window, size_t size) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                           process_id);
    if (process_)
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool ok() const { return address_ != nullptr; }
  // The returned address belongs to the other process: it is only passed in messages or to Read
  // and Write, and it is never dereferenced here.
  char* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(size_t offset, const void* data, size_t size) {
    return WriteProcessMemory(process_, at(offset), data, size, nullptr);
  }
  bool Read(size_t offset, void* data, size_t size) {
    return ReadProcessMemory(process_, at(offset), data, size, nullptr);
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

}  // namespace

// Each round starts a fresh search and polls every 50 ms; a timeout of 0 gives exactly one try.
HWND WaitForProcessWindow(DWORD process_id, const char* class_name, const char* title,
                          DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    WindowSearch search = {process_id, class_name, title, nullptr};
    EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - start >= timeout_ms) return nullptr;
    Sleep(50);
  }
}

HWND FindDescendant(HWND parent, int control_id) {
  IdSearch search = {control_id, nullptr};
  EnumChildWindows(parent, &MatchId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Text longer than the 4200-character buffer is cut off; when the message fills nothing in, the
// result is empty.
std::string TextOf(HWND window) {
  char text[4200] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

int ListViewCount(HWND list) {
  return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

// The search starts from -1, meaning the beginning of the list, so the first selected item is
// returned, or -1 when none is selected.
int ListViewSelected(HWND list) {
  return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

// Layout in the remote block: the LVITEMA at offset 0 and the text buffer right after it. pszText
// points into that buffer, so the control writes the text where Read can fetch it. The local
// buffer is one byte larger than what is read, so the result is always terminated.
std::string ListViewText(HWND list, int item, int column) {
  constexpr size_t kTextSize = 600;
  RemoteBlock block(list, sizeof(LVITEMA) + kTextSize);
  if (!block.ok()) return "";
  LVITEMA request = {};
  request.iSubItem = column;
  request.pszText = block.at(sizeof(LVITEMA));
  request.cchTextMax = kTextSize;
  block.Write(0, &request, sizeof request);
  SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(block.at(0)));
  char text[kTextSize + 1] = "";
  block.Read(sizeof(LVITEMA), text, kTextSize);
  return text;
}

// The string is copied with its terminator into the list's process, and its width is measured in
// that list view's font; the result is 0 when the copy fails.
int ListViewStringWidth(HWND list, const std::string& text) {
  RemoteBlock block(list, text.size() + 1);
  if (!block.ok() || !block.Write(0, text.c_str(), text.size() + 1)) return 0;
  return static_cast<int>(
      SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(block.at(0))));
}

std::string ListBoxText(HWND list, int item) {
  // Asked for in UTF-16: Wine hands a list box's text across processes in UTF-16 only.
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, item, 0);
  // LB_ERR is returned for an item index that is out of range.
  if (length == LB_ERR) return "";
  std::vector<WCHAR> wide(length + 1, 0);
  SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(wide.data()));
  char text[512] = "";
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text, sizeof text, nullptr, nullptr);
  return text;
}

// The result is LB_ERR (-1) when nothing is selected.
int ListBoxSelected(HWND list) { return static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)); }

bool SelectListViewItem(HWND list, int item) {
  RemoteBlock block(list, sizeof(LVITEMA));
  if (!block.ok()) return false;
  LVITEMA state = {};
  // Both flags go in stateMask as well as in state, so the item becomes both selected and focused.
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  block.Write(0, &state, sizeof state);
  return SendMessageA(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(block.at(0))) != 0;
}

// Clicks the middle of the tab's rectangle with button-down and button-up messages, so the control
// handles it as a real click. For example, left 10, right 70, top 2 and bottom 22 give the point
// (40, 12). Success means the control's current selection is now index.
bool ClickTab(HWND tabs, int index) {
  RemoteBlock block(tabs, sizeof(RECT));
  if (!block.ok()) return false;
  if (!SendMessageA(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(block.at(0))))
    return false;
  RECT rect;
  block.Read(0, &rect, sizeof rect);
  LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(tabs, WM_LBUTTONUP, 0, at);
  return SendMessageA(tabs, TCM_GETCURSEL, 0, 0) == index;
}

// Only visible direct children of the sheet are searched, so when several pages carry the same
// control id, the shown page's control wins.
HWND ControlOnShownPage(HWND sheet, int control_id) {
  for (HWND page = GetWindow(sheet, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT))
    if (IsWindowVisible(page))
      if (HWND control = GetDlgItem(page, control_id)) return control;
  return nullptr;
}

HWND AnswerMessageBox(DWORD process_id, const char* caption, int button, std::string* text,
                      DWORD timeout_ms) {
  // "#32770" is the dialog window class that message boxes use.
  HWND box = WaitForProcessWindow(process_id, "#32770", caption, timeout_ms);
  if (!box) return nullptr;
  // The text is taken before answering, because the box is gone afterwards.
  if (text) *text = TextOf(FindDescendant(box, 0xFFFF));
  // The command is posted, not sent, so the caller is not held while the box handles it. The
  // handle is returned even when the wait below times out.
  PostMessageA(box, WM_COMMAND, button, 0);
  WaitUntil([&] { return !IsWindow(box); });
  return box;
}

// The file name is made (and the empty file created) here; the window is asked through WM_COPYDATA
// to write its dump to that path. The file is read only when the window answered nonzero within
// kHungMs, and it is deleted in every case.
std::string RequestStateDump(HWND window) {
  char folder[MAX_PATH] = "", path[MAX_PATH] = "";
  GetTempPathA(sizeof folder, folder);
  GetTempFileNameA(folder, "zpd", 0, path);
  COPYDATASTRUCT data = {};
  data.dwData = zp::ui::kStateDumpRequest;
  data.cbData = static_cast<DWORD>(strlen(path) + 1);
  data.lpData = path;
  DWORD_PTR answer = 0;
  std::string text;
  if (SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, kHungMs, &answer) && answer) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
      CloseHandle(file);
    }
  }
  DeleteFileA(path);
  return text;
}

std::string SaveScreenshot(const std::string& folder, const std::string& name) {
  using Spawn = LONG(CDECL*)(char* const argv[], int wait);
  using UnixName = char*(CDECL*)(const WCHAR*);
  auto spawn = reinterpret_cast<Spawn>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp"));
  auto unix_name = reinterpret_cast<UnixName>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  // These exports exist only under Wine, so everywhere else the result is "".
  if (!spawn || !unix_name) return "";
  // bin\..\<folder>: the build tree's own folder for test artefacts.
  std::string windows_folder = ProgramPath("..\\" + folder);
  CreateDirectoryA(windows_folder.c_str(), nullptr);
  std::string windows_path = windows_folder + "\\" + name + ".png";
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide, MAX_PATH);
  char* unix_path = unix_name(wide);
  if (!unix_path) return "";
  std::string target = unix_path;
  // The Unix name is returned in memory from the process heap, so it is freed here once copied.
  HeapFree(GetProcessHeap(), 0, unix_path);
  // GdiFlush sends this thread's pending drawing calls before the capture.
  GdiFlush();
  Sleep(300);  // lets the X server draw what Wine has sent
  char program[] = "import";
  char window_option[] = "-window";
  char root[] = "root";
  // The argv entries must be writable char arrays, so the strings are copied rather than pointed
  // at as literals. A wait argument of 1 makes the call wait for the program to end.
  std::vector<char> output(target.begin(), target.end());
  output.push_back('\0');
  char* argv[] = {program, window_option, root, output.data(), nullptr};
  if (spawn(argv, 1) != 0) return "";
  return GetFileAttributesA(windows_path.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : windows_path;
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Pixels come out row by row, top row first, with pixel (x, y) at y * width + x: a 3×2 area gives
// 6 values. Each value is 0x00RRGGBB, unlike the 0x00BBGGRR of ScreenPixel's COLORREF. The result
// is empty when the area is empty or the copy fails.
std::vector<uint32_t> ScreenPixels(const RECT& area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
    // The blit must be finished before the DIB bits are read.
    GdiFlush();
    if (copied) memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) return {};
  // The top byte is not used by a 32-bit BI_RGB bitmap, so it is cleared to let callers compare
  // colours only.
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

}  // namespace zp::test
