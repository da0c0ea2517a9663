#include "base/portable/path_form.h"

#include <cstring>

namespace zp {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

PathForm ClassifyPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return PathForm::kEmpty;
  if (std::strpbrk(path, "\\/:") == nullptr) return PathForm::kPlainName;
  if (IsAsciiLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return PathForm::kAbsolute;
  // "\\" and then a server name; "\\\x" or "\\/x" names no server.
  if (path[0] == '\\' && path[1] == '\\' && path[2] != '\0' && !IsSeparator(path[2]))
    return PathForm::kAbsolute;
  return PathForm::kRelative;
}

}  // namespace zp
