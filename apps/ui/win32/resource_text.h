// Texts of a module's string table, as code page 932 bytes.
#pragma once

#include <windows.h>

#include <string>

namespace zp::ui {

// String id of module (at most max_bytes - 1 bytes); empty when there is none.
std::string LoadText(HINSTANCE module, UINT id, size_t max_bytes = 1024);

}  // namespace zp::ui
