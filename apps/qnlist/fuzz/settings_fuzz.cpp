// The printer list's stored settings as the registry leaves them: the input is read as a
// printer name (its settings key), as the default-printer text "printer,driver,port", and
// as a stored window rectangle, which must end inside the screen; a read outside a text shows
// under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/qnlist/portable/printer_list_rules.h"

using namespace zp::qnlist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)PrinterSettingsKey(text);
  (void)DefaultPrinterName(text);
  if (size >= sizeof(StoredRect)) {
    StoredRect stored;
    std::memcpy(&stored, data, sizeof stored);
    const StoredRect fitted = FitToScreen(stored, 1024, 768);
    if (fitted.right > 1024 || fitted.bottom > 768) std::abort();
    // A rectangle on the screen's side of its top left corner that is smaller than the
    // screen keeps its size and lands whole on the screen.
    const int64_t width = int64_t{stored.right} - stored.left;
    const int64_t height = int64_t{stored.bottom} - stored.top;
    if (stored.left >= 1 && stored.top >= 1 && width >= 0 && height >= 0 && width < 1023 &&
        height < 767 &&
        (fitted.left < 1 || fitted.top < 1 || fitted.right - fitted.left != width ||
         fitted.bottom - fitted.top != height))
      std::abort();
  }
  return 0;
}
