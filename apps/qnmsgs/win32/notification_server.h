// The notification server's thread: QNManagerInterface served for the agent. One server per
// process. The thread registers the protocol sequences (only "ncalrpc" unless the machine
// setting RemoteNotify allows the network ones), the interface and its dynamic end-points
// with the end-point mapper, listens, and creates the running marker
// "QN_MANAGER_RPC_PROCESS" once it listens; the marker exists exactly while it listens.
//
// Lifetime: the thread holds a reference to this library from before it runs until it ends
// (it ends with FreeLibraryAndExitThread), so the library cannot be unmapped under it. Its
// owner stops it with StopServer before unloading the library: that asks the listener to
// stop and waits a bounded time for the thread; the thread then waits for the calls in
// progress (each ends by itself within the dialog's 30 s), unregisters everything and ends.
// No thread is ever terminated, and nothing waits under the loader lock.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zp::qnmsgs {

// The machine setting under HKEY_LOCAL_MACHINE that lets the server also serve the network
// protocol sequences: a REG_DWORD, 1 = allowed; missing or anything else: "ncalrpc" only.
inline constexpr char kSettingsKey[] = "SOFTWARE\\Kelvo\\Zerapath\\QNMsg";
inline constexpr char kRemoteSetting[] = "RemoteNotify";
inline constexpr char kMarkerName[] = "QN_MANAGER_RPC_PROCESS";

// This library's module (set by DllMain before the server starts).
void SetServerModule(HMODULE module);
HMODULE ServerModule();

// Starts the server thread unless one runs; *thread (when given) receives its handle.
// 0, or -(error) when the thread cannot be started.
int32_t StartServer(HANDLE* thread);
// When thread is the server thread: asks it to stop, waits up to wait_ms for it to end and
// forgets it (its handle is closed). Other handles are ignored. Not under the loader lock.
void StopServer(HANDLE thread, DWORD wait_ms);
// At library unload: the thread has ended (it kept the library loaded while it ran), so
// only its handle is closed. Nothing is waited for.
void ForgetServer();

}  // namespace zp::qnmsgs
