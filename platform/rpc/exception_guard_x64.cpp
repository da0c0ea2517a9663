// The exception guard on x86-64: a frame whose unwind information names our handler.
#include <windows.h>

#include "platform/rpc/exception_guard.h"

extern "C" {
// ZpGuardedFrame(body, context, code): calls body(context) and returns 0; when a
// structured exception ends the call, the handler stores its code in *code and resumes
// at ZpGuardedFrameResume, which returns 1. The handler finds code in the frame at
// establisher frame - 8.
uint32_t ZpGuardedFrame(void (*body)(void*), void* context, uint32_t* code);
void ZpGuardedFrameResume();
EXCEPTION_DISPOSITION ZpGuardedFrameHandler(EXCEPTION_RECORD* record, void* frame,
                                            CONTEXT* context, DISPATCHER_CONTEXT* dispatch);
}

asm(R"(
  .text
  .p2align 4
  .globl ZpGuardedFrame
  .def ZpGuardedFrame; .scl 2; .type 32; .endef
  .seh_proc ZpGuardedFrame
ZpGuardedFrame:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  subq $48, %rsp
  .seh_stackalloc 48
  .seh_endprologue
  .seh_handler ZpGuardedFrameHandler, @except
  movq %r8, -8(%rbp)
  movq %rcx, %rax
  movq %rdx, %rcx
  call *%rax
  nop
  xorl %eax, %eax
  jmp 1f
  .globl ZpGuardedFrameResume
ZpGuardedFrameResume:
  movl $1, %eax
1:
  addq $48, %rsp
  popq %rbp
  ret
  .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION ZpGuardedFrameHandler(EXCEPTION_RECORD* record, void* frame,
                                                       CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  if (zp::IsCxxExceptionCode(record->ExceptionCode)) return ExceptionContinueSearch;
  uint32_t* code = *reinterpret_cast<uint32_t**>(static_cast<char*>(frame) - 8);
  *code = record->ExceptionCode;
  // Unwinds the frames between the fault and the guard (their handlers run) and resumes
  // the guard's frame at ZpGuardedFrameResume; does not return.
  RtlUnwindEx(frame, reinterpret_cast<void*>(&ZpGuardedFrameResume), record,
              reinterpret_cast<void*>(1), dispatch->ContextRecord, dispatch->HistoryTable);
  return ExceptionContinueSearch;
}

namespace zp {

bool RunGuarded(void (*body)(void*), void* context, uint32_t* code) {
  uint32_t caught = 0;
  if (ZpGuardedFrame(body, context, &caught) == 0) return true;
  *code = caught;
  return false;
}

}  // namespace zp
