// A family plug-in (QNrZEMS4, QNrVK, QNrZEMS3): its status message catalogue and its paper
// size names. The build names the family's generated catalogue in ZP_FAMILY_CATALOGUE.
#include <windows.h>

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/family_catalogues.h"
#include "plugins/portable/paper_names.h"
#include "plugins/portable/status_catalogue.h"
#include "plugins/win32/module_strings.h"

namespace {

HMODULE g_module = nullptr;  // set once at attach; read-only afterwards

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" int ZP_PLUGIN_CALL GetStatusMessage(ZX_StatusMessage* record) {
  const zp::ModuleStringSource strings(g_module);
  return zp::StatusCatalogue(zp::catalogues::ZP_FAMILY_CATALOGUE, strings, record);
}

extern "C" void ZP_PLUGIN_CALL FindPaperSize(uint32_t code, char* buffer, int32_t size) {
  const zp::ModuleStringSource strings(g_module);
  zp::PaperSizeName(strings, code, buffer, size);
}
