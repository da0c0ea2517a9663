// What setup and the uninstaller read from files and the registry: the input is a section
// block as the profile read leaves it (entries ended by NULs) and the `InstalledPrinter`
// value's data. Every reader of an entry runs on each one: the model and file entries, the
// uninstall command, the plain-file check, the aside names and the recovery text, so a read
// outside the block or a text shows under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/portable/aside_names.h"
#include "setup/portable/installed_printers.h"
#include "setup/portable/recovery_text.h"
#include "setup/portable/setup_ini.h"
#include "setup/portable/uninstall_rules.h"

using namespace zp::setup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> block(data, data + size);  // exact bounds for the sanitizer
  (void)SectionReadFilledBlock(size, SectionBlockSize(size));
  const std::vector<std::string> entries = SectionEntries(block.data(), block.size());
  for (const std::string& entry : entries) {
    (void)InstallModelFile(entry);
    std::string model, name;
    (void)SplitModelName(entry, &model, &name);
    const UninstallCommand command = SplitUninstallString(entry);
    (void)IsPlainFileName(command.program);
    (void)NamedInList(entry, "Readme.txt");
    (void)SetupIniPath(entry);
    if (AsideParametersValid("C:\\ZP", entry)) {
      int asked = 0;
      (void)ChooseAsideName(entry, [&](const std::string&) { return ++asked < 3; });
    }
  }
  const std::string first = entries.empty() ? std::string() : entries[0];
  (void)FilesToMoveAside(entries, first, entries);
  (void)ComposeRecoveryText(first, entries, "C:\\WINDOWS\\SYSTEM", entries, first);
  const std::string installed = InstalledPrinterText(block.data(), block.size());
  (void)AppendInstalledPrinter(installed, first);
  return 0;
}
