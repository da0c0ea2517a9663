// The per-process plug-in cache of the client API library (the ZX_ plug-in services are in
// plugin_loader.cpp): started when the library is attached, freed when it is detached.
#pragma once

#include <windows.h>

namespace zp {

void StartPluginCache(HMODULE own_module);

// Frees every loaded plug-in, last loaded first, and forgets the cache.
void FreePluginCache();

}  // namespace zp
