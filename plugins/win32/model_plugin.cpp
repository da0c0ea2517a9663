// A model plug-in (QNrT10 to QNrT90): the model's property set and status hook, with status
// texts and paper names asked of its family plug-in. The family library is loaded by full
// path from the model plug-in's own folder when the library is attached, and freed when it
// is detached. The build names the model in ZP_MODEL_NAME.
#include <windows.h>

#include <string>

#include "base/win32/library_folder.h"
#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/model_plugins.h"
#include "plugins/portable/status_record.h"
#include "plugins/win32/module_strings.h"

namespace {

// Set at attach, cleared at detach; read-only while exports can run.
HMODULE g_module = nullptr;
const zp::ModelPlugin* g_model = nullptr;
HMODULE g_family = nullptr;
ZX_GetStatusMessageProc g_family_status = nullptr;
ZX_FindPaperSizeProc g_family_paper = nullptr;

void BindFamily(HINSTANCE instance) {
  g_model = zp::FindModelPlugin(ZP_MODEL_NAME);
  if (g_model == nullptr) return;
  const std::string folder = zp::ModuleFolder(instance);
  if (folder.empty()) return;
  g_family = LoadLibraryA((folder + g_model->family_file).c_str());
  if (g_family == nullptr) return;
  g_family_status = reinterpret_cast<ZX_GetStatusMessageProc>(
      reinterpret_cast<void*>(GetProcAddress(g_family, zp::kPluginGetStatusMessage)));
  g_family_paper = reinterpret_cast<ZX_FindPaperSizeProc>(
      reinterpret_cast<void*>(GetProcAddress(g_family, zp::kPluginFindPaperSize)));
}

void ReleaseFamily(bool process_ending) {
  g_family_status = nullptr;
  g_family_paper = nullptr;
  // At process end the family may already be gone; only an unload frees it.
  if (g_family != nullptr && !process_ending) FreeLibrary(g_family);
  g_family = nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
    BindFamily(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    ReleaseFamily(reserved != nullptr);
  }
  return TRUE;
}

extern "C" int ZP_PLUGIN_CALL GetStatusMessage(ZX_StatusMessage* record) {
  if (g_model == nullptr) {
    if (record != nullptr) zp::ClearStatusOutputs(record);
    return 0;
  }
  const zp::ModuleStringSource strings(g_module);
  return zp::ModelStatusMessage(*g_model, strings, g_family_status, record);
}

extern "C" void ZP_PLUGIN_CALL FindPaperSize(uint32_t code, char* buffer, int32_t size) {
  if (g_family_paper != nullptr) g_family_paper(code, buffer, size);
}

extern "C" int ZP_PLUGIN_CALL PropertySupport(const char*, uint32_t property) {
  return g_model != nullptr ? zp::ModelSupportsProperty(*g_model, property) : 0;
}

extern "C" int ZP_PLUGIN_CALL KindMailBox(const char*, int32_t) { return 0; }
