/*
 * Copies a string-table entry into a buffer of max_bytes and returns as many bytes as LoadStringA
 * reported, or an empty string when it reported none.
 */
#include "apps/ui/win32/resource_text.h"

#include <vector>

namespace zp::ui {

std::string LoadText(HINSTANCE module, UINT id, size_t max_bytes) {
  std::vector<char> text(max_bytes, '\0');
  int length = LoadStringA(module, id, text.data(), static_cast<int>(max_bytes));
  return std::string(text.data(), length > 0 ? length : 0);
}

}  // namespace zp::ui
