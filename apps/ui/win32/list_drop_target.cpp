/*
 * Acts as the OLE drop target of a list view and turns dropped files into a posted WM_DROPFILES.
 * DragEnter records whether the data offers CF_HDROP; DragEnter and DragOver both run Track, which
 * drives DragScrolling from the cursor's client y and the clock, moves the drop highlight through
 * Highlight and reports the effect. DragLeave and Drop reset the scrolling and the highlight, and
 * Drop then copies the file block, stamps its point and hands the copy to the drop window.
 */
#include "apps/ui/win32/list_drop_target.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace zp::ui {
namespace {

// File lists in global memory, of any index, are the only format accepted.
FORMATETC FileListFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool OffersFiles(IDataObject* data) {
  FORMATETC format = FileListFormat();
  return data && data->QueryGetData(&format) == S_OK;
}

}  // namespace

ListDropTarget::ListDropTarget(HWND list, HWND drop_window, std::function<uint32_t()> clock)
    : list_(list),
      drop_window_(drop_window),
      clock_(clock ? std::move(clock) : [] { return static_cast<uint32_t>(GetTickCount()); }),
      scrolling_(DD_DEFSCROLLINSET, DD_DEFSCROLLDELAY, DD_DEFSCROLLINTERVAL) {}

ListDropTarget::~ListDropTarget() { Revoke(); }

bool ListDropTarget::Register() {
  // A second call while registered_ is set does not register again.
  if (!registered_) registered_ = SUCCEEDED(RegisterDragDrop(list_, this));
  return registered_;
}

void ListDropTarget::Revoke() {
  if (registered_) RevokeDragDrop(list_);
  registered_ = false;
}

HRESULT ListDropTarget::QueryInterface(REFIID id, void** object) {
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ListDropTarget::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
// Release never deletes the object at zero; its creator owns it, and the count only follows OLE's
// references.
ULONG ListDropTarget::Release() { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

int ListDropTarget::ItemAt(POINTL at) const {
  LVHITTESTINFO hit = {};
  hit.pt = {at.x, at.y};
  ScreenToClient(list_, &hit.pt);
  int item = static_cast<int>(SendMessageA(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Only a hit on the item itself counts; a point elsewhere in the list gives -1.
  return item >= 0 && (hit.flags & LVHT_ONITEM) ? item : -1;
}

void ListDropTarget::Highlight(int item) {
  // The old item is unmarked before the new one is marked, so at most one item carries the mark;
  // UpdateWindow repaints at once so the mark follows the cursor during the drag.
  if (item == highlighted_) return;
  LVITEMA state = {};
  state.stateMask = LVIS_DROPHILITED;
  if (highlighted_ >= 0) {
    state.state = 0;
    SendMessageA(list_, LVM_SETITEMSTATE, highlighted_, reinterpret_cast<LPARAM>(&state));
  }
  highlighted_ = item;
  if (item >= 0) {
    state.state = LVIS_DROPHILITED;
    SendMessageA(list_, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state));
  }
  UpdateWindow(list_);
}

DWORD ListDropTarget::Track(POINTL at, DWORD allowed) {
  // Data without files gets no effect, and neither scrolls nor highlights.
  if (!files_) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  POINT client = {at.x, at.y};
  ScreenToClient(list_, &client);
  RECT area;
  GetClientRect(list_, &area);
  // When DragScrolling asks for a scroll, ItemToShowForScroll picks the item to bring into view
  // from the top index, page size and count; -1 means there is nothing to scroll to.
  if (auto request = scrolling_.Track(client.y, area.bottom, clock_())) {
    const int top = static_cast<int>(SendMessageA(list_, LVM_GETTOPINDEX, 0, 0));
    const int page = static_cast<int>(SendMessageA(list_, LVM_GETCOUNTPERPAGE, 0, 0));
    const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
    const int item = ItemToShowForScroll(*request, top, page, count);
    if (item >= 0) {
      SendMessageA(list_, LVM_ENSUREVISIBLE, item, FALSE);
      effect |= DROPEFFECT_SCROLL;
    }
  }
  const int item = ItemAt(at);
  Highlight(item);
  // Copy is reported only over an item and only when the source allows it; a scroll may be
  // reported alone.
  if (item >= 0) effect |= allowed & DROPEFFECT_COPY;
  return effect;
}

HRESULT ListDropTarget::DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
  files_ = OffersFiles(data);
  dragging_over_ = true;
  // The scroll timing starts afresh with each drag.
  scrolling_.Reset();
  *effect = Track(at, *effect);
  return S_OK;
}

HRESULT ListDropTarget::DragOver(DWORD, POINTL at, DWORD* effect) {
  *effect = Track(at, *effect);
  return S_OK;
}

HRESULT ListDropTarget::DragLeave() {
  dragging_over_ = false;
  scrolling_.Reset();
  Highlight(-1);
  return S_OK;
}

HRESULT ListDropTarget::Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
  // The highlight and the scroll state are cleared here too, since a drop ends the drag.
  DragLeave();
  *effect = DROPEFFECT_NONE;
  FORMATETC format = FileListFormat();
  STGMEDIUM medium = {};
  if (!OffersFiles(data) || FAILED(data->GetData(&format, &medium))) return S_OK;
  // A copy of the file list that the drop window owns; the point is where it landed.
  const SIZE_T size = GlobalSize(medium.hGlobal);
  // A block smaller than DROPFILES is not copied, because its pt and fNC fields are rewritten
  // below.
  HGLOBAL copy = size >= sizeof(DROPFILES) ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
  const void* source = copy ? GlobalLock(medium.hGlobal) : nullptr;
  void* target = source ? GlobalLock(copy) : nullptr;
  if (target) {
    memcpy(target, source, size);
    auto* files = static_cast<DROPFILES*>(target);
    POINT client = {at.x, at.y};
    ScreenToClient(drop_window_, &client);
    // The point is stored in the drop window's client coordinates with fNC false, the form
    // DragQueryPoint reads.
    files->pt = client;
    files->fNC = FALSE;
    GlobalUnlock(copy);
  }
  if (source) GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  // When an allocation or a lock fails, the copy is freed and the drop ends with no effect.
  if (!target) {
    if (copy) GlobalFree(copy);
    return S_OK;
  }
  // Posted, so that the dragging program is not held while the window handles the drop.
  if (!PostMessageA(drop_window_, WM_DROPFILES, reinterpret_cast<WPARAM>(copy), 0)) {
    // An unposted copy would never reach DragFinish, so it is freed here.
    GlobalFree(copy);
    return S_OK;
  }
  *effect = DROPEFFECT_COPY;
  return S_OK;
}

}  // namespace zp::ui
