// Memory routines of the agent interface's client stubs: the ordinary heap. Kept in a
// file of their own so that a module serving an interface can give its own.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>

#include <cstdlib>

extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return std::malloc(size); }
extern "C" void __RPC_USER MIDL_user_free(void* block) { std::free(block); }
