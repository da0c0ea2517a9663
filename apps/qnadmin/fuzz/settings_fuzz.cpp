// The tray manager's stored stamps as the registry leaves them: the input, split at its
// first NUL, is the `LastUpdate` and `InstallDate` texts (either missing when the input
// has no part for it); a read outside a text shows under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/qnadmin/portable/manager_rules.h"

using namespace zp::qnadmin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  std::optional<std::string> last_update, install_date;
  if (size > 0 && data[0] != 0xFF) last_update = text.substr(0, split);
  if (split != std::string::npos) install_date = text.substr(split + 1);
  (void)SettingsOlderThanInstall(last_update, install_date);
  return 0;
}
