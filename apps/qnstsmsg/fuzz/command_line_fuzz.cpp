// The job-end popup's command line as the manager engine starts it: the program name and
// the arguments, whose kind prefix and notice text the popup shows; a read outside the
// command line shows under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/qnstsmsg/portable/popup_notice.h"
#include "apps/ui/portable/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string arguments = zp::ui::ArgumentsOfCommandLine(line.c_str());
  (void)zp::qnstsmsg::ReadPopupNotice(arguments);
  return 0;
}
