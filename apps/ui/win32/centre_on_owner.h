// Places a dialog or sheet that is about to show over the middle of its owner window, kept
// inside the screen's work area, in place of the corner the system would give it.
#pragma once

#include <windows.h>

namespace zp::ui {

// Centres window on its owner, or on the work area when the owner is hidden or minimised; a
// window without an owner stays where it is.
void CentreOnOwner(HWND window);

}  // namespace zp::ui
