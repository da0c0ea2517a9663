// ZP2api.dll's entry: the module handle is kept and the plug-in cache lives from attach to
// detach.
#include <windows.h>

#include "zp2api/win32/library_module.h"
#include "zp2api/win32/plugin_loader.h"

namespace {
HMODULE g_module = nullptr;
}  // namespace

HMODULE zp::LibraryModule() { return g_module; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
    zp::StartPluginCache(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary; at process exit the plug-ins go with the process.
    zp::FreePluginCache();
  }
  return TRUE;
}
