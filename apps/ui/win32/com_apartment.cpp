/*
 * Initialises OLE or COM on construction and undoes that same kind on destruction, only if it
 * succeeded.
 */
#include "apps/ui/win32/com_apartment.h"

#include <objbase.h>
#include <ole2.h>

namespace zp::ui {

ComApartment::ComApartment(Kind kind)
    : kind_(kind), result_(kind == Kind::kOle ? OleInitialize(nullptr) : CoInitialize(nullptr)) {}

ComApartment::~ComApartment() {
  if (!ok()) return;
  if (kind_ == Kind::kOle)
    OleUninitialize();
  else
    CoUninitialize();
}

}  // namespace zp::ui
