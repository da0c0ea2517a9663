// ZP2api.dll's entry: the plug-in cache lives from attach to detach.
#include <windows.h>

#include "zp2api/win32/plugin_loader.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    zp::StartPluginCache(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary; at process exit the plug-ins go with the process.
    zp::FreePluginCache();
  }
  return TRUE;
}
