// The status monitor's stored settings and command line as the registry and the manager
// leave them: the input is read as the stored window position and the column widths (texts
// of the user's key), as the stored page number, and as the command line whose arguments
// name the printer. A parsed position is written back and read again, and must read the
// same; a read outside a text shows under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/qnstmon/portable/status_monitor_rules.h"
#include "apps/ui/portable/command_line.h"

using namespace zp::qnstmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<StoredPlacement> placement = ParseWindowPos(text)) {
    const std::optional<StoredPlacement> again = ParseWindowPos(FormatWindowPos(*placement));
    if (!again || std::memcmp(&*again, &*placement, sizeof *again) != 0) std::abort();
    (void)ClampToScreen(placement->normal, 1024, 768);
  }
  if (const std::optional<ColumnWidths> widths = ParseWidths(text)) {
    const std::optional<ColumnWidths> again = ParseWidths(FormatWidths(*widths));
    if (!again || std::memcmp(&*again, &*widths, sizeof *again) != 0) std::abort();
  }
  uint32_t page = 0;
  std::memcpy(&page, data, size < sizeof page ? size : sizeof page);
  if (ClampDispPage(page) > 3) std::abort();
  (void)IsEmfDataType(text.c_str());
  (void)std::strlen(zp::ui::ArgumentsOfCommandLine(text.c_str()));
  return 0;
}
