// The names a caller of the notification server sends: the printer and user texts (the
// input split at its first NUL) are checked as the server checks them and, as the registry
// receives them in UTF-16, made into the switch key below "QNMsg". A key path that would
// leave the user's own key (an empty name, "." or "..", a backslash in the user name) is a
// finding, as is a read outside a name under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "apps/qnmsgs/portable/notify_rules.h"

using namespace zp::qnmsgs;

namespace {

// Every key name of path (split at backslashes) is a proper one.
bool StaysBelowUser(const std::u16string& path, const std::u16string& user) {
  if (path.compare(0, user.size(), user) != 0 || path.size() <= user.size() ||
      path[user.size()] != u'\\')
    return false;
  size_t start = 0;
  for (;;) {
    const size_t stop = path.find(u'\\', start);
    const std::u16string name = path.substr(start, stop - start);
    if (name.empty() || name == u"." || name == u"..") return false;
    if (stop == std::u16string::npos) return true;
    start = stop + 1;
  }
}

std::u16string Wide(const std::string& bytes) {
  // Each byte one character, as the code page 932 conversion gives for single-byte text.
  return std::u16string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  const std::string printer = text.substr(0, split);
  const std::string user = split == std::string::npos ? std::string() : text.substr(split + 1);
  const std::string user_text = user.substr(0, user.find('\0'));
  if (!NamesFit(printer.c_str(), user_text.c_str())) return 0;
  const std::u16string wide_user = Wide(user_text);
  if (const std::optional<std::u16string> path = SwitchKeyPath(wide_user, Wide(printer)))
    if (!StaysBelowUser(*path, wide_user)) std::abort();
  return 0;
}
