// The exception guard on 32-bit x86: a registration record on the fs:[0] chain.
#include <windows.h>

#include "platform/rpc/exception_guard.h"

namespace zp {
namespace {

// The system walks the chain through the first two words; the rest is ours.
struct GuardRecord {
  GuardRecord* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp buffer
  DWORD code;
};

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                           void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  if (IsCxxExceptionCode(record->ExceptionCode)) return ExceptionContinueSearch;
  // Kept in memory: RtlUnwind need not preserve ebx, esi and edi.
  GuardRecord* volatile guard = static_cast<GuardRecord*>(frame);
  guard->code = record->ExceptionCode;
  // Runs the unwind handlers of the frames between the fault and the guard and leaves the
  // guard's record at the head of the chain.
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(guard->resume, 1);
}

inline GuardRecord* ChainHead() {
  GuardRecord* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

inline void SetChainHead(GuardRecord* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

}  // namespace

bool RunGuarded(void (*body)(void*), void* context, uint32_t* code) {
  GuardRecord guard = {};
  guard.handler = reinterpret_cast<void*>(&GuardHandler);
  guard.next = ChainHead();
  SetChainHead(&guard);
  if (__builtin_setjmp(guard.resume) == 0) {
    body(context);
    SetChainHead(guard.next);
    return true;
  }
  SetChainHead(guard.next);
  *code = guard.code;
  return false;
}

}  // namespace zp
