// A seam for the tests of RyMibInitialize: the hook runs on the calling thread once the call
// has been admitted to start the library's window thread, just before the thread is
// created. It is null (no hook) unless a test sets one.
#pragma once

namespace zp {

using WindowThreadAdmittedHook = void (*)();
void SetWindowThreadAdmittedHook(WindowThreadAdmittedHook hook);

}  // namespace zp
