// Memory of the agent's RPC stubs: local memory, as the interface's stubs allocate and
// free it.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>

extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return LocalAlloc(LMEM_FIXED, size); }
extern "C" void __RPC_USER MIDL_user_free(void* block) {
  if (block) LocalFree(block);
}
