// A guard that runs a piece of code and catches the structured exception that ends it.
// RPC client stubs report every failure (no server, a broken connection, an exception
// in the server routine) by raising one; gcc has no __try, so RPC clients call the stub
// through this guard instead.
//
// 32-bit x86 (the shipping build): the guard pushes its own record on the thread's
// exception chain at fs:[0]; its handler keeps the code, unwinds the frames above it with
// RtlUnwind and resumes the guard with __builtin_longjmp.
// x86-64: exceptions are dispatched through unwind tables, so the guard is a small
// function whose unwind information names its exception handler; the handler keeps the
// code and ends the exception with RtlUnwindEx, which resumes the guard after the call.
// In both, handlers of inner frames see the exception first, and gcc's own C++ exceptions
// pass through.
#pragma once

#include <cstdint>
#include <utility>

namespace zp {

// Runs body(context). True when it returned; false when a structured exception ended it,
// with the exception's code in *code.
bool RunGuarded(void (*body)(void*), void* context, uint32_t* code);

// The same for any callable.
template <class Body>
bool RunGuarded(Body&& body, uint32_t* code) {
  using Stored = std::remove_reference_t<Body>;
  return RunGuarded([](void* context) { (*static_cast<Stored*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(&body)), code);
}

// Codes of gcc's C++ exceptions on Windows: the guard lets these pass.
inline bool IsCxxExceptionCode(uint32_t code) {
  return code == 0x20474343u || code == 0x21474343u || code == 0x22474343u;
}

}  // namespace zp
