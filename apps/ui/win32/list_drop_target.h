// The drop target of a list view (OLE drag and drop). While files are dragged over the
// list, the item under the cursor carries the drop-target mark (LVIS_DROPHILITED) and a
// cursor resting in the band along the top or bottom edge scrolls the list a line at a
// time (DragScrolling, on the clock given). Dropped files reach the drop window as
// WM_DROPFILES with the drop point in its client coordinates, the same message that
// programs dragging without OLE send, so the window handles every drop in one place and
// frees the drop with DragFinish. Data without files is refused.
//
// The object belongs to its creator: registration takes a reference, Revoke (or the
// destructor) gives it back; counting never deletes it. Everything runs on the list's
// thread, which must have OLE initialised (ComApartment).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <functional>

#include "apps/ui/portable/drag_scrolling.h"

namespace zp::ui {

class ListDropTarget : public IDropTarget {
 public:
  ListDropTarget(HWND list, HWND drop_window, std::function<uint32_t()> clock = nullptr);
  ~ListDropTarget();
  ListDropTarget(const ListDropTarget&) = delete;
  ListDropTarget& operator=(const ListDropTarget&) = delete;

  // Registers the list as an OLE drop target; false when the system refused.
  bool Register();
  void Revoke();

  int Highlighted() const { return highlighted_; }  // -1 for none
  bool DraggingOver() const { return dragging_over_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at,
                                 DWORD* effect) override;

 private:
  void Highlight(int item);
  int ItemAt(POINTL at) const;
  DWORD Track(POINTL at, DWORD allowed);

  HWND list_;
  HWND drop_window_;
  std::function<uint32_t()> clock_;
  DragScrolling scrolling_;
  LONG references_ = 0;
  bool registered_ = false;
  bool files_ = false;
  bool dragging_over_ = false;
  int highlighted_ = -1;
};

}  // namespace zp::ui
