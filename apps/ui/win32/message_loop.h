// The message loop of a program's user-interface thread.
#pragma once

#include <windows.h>

namespace zp::ui {

// Runs until WM_QUIT and returns its exit code. pretranslate (may be null) sees every
// message first and returns true when it has handled it.
using Pretranslate = bool (*)(MSG* message, void* context);
int RunMessageLoop(Pretranslate pretranslate, void* context);

}  // namespace zp::ui
