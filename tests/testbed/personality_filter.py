#!/usr/bin/env python3
"""personality_filter.py COMMAND ARGS...: runs COMMAND where the address layout cannot be
fixed, as in a container whose runtime applies its default system-call profile: a seccomp
filter lets personality() through only for the personas such a profile allows (0, 8,
0x20000, 0x20008 and the query 0xffffffff) and refuses every other with EPERM, among them
ADDR_NO_RANDOMIZE (0x0040000), which "setarch -R" asks for. Every other system call is let
through. The filter holds for COMMAND and everything it starts (no_new_privs, which a
filter needs without privileges, is set too). Status 2 when the filter cannot be
installed, else COMMAND's (exec)."""
import ctypes
import os
import platform
import struct
import sys

# linux/filter.h, linux/seccomp.h, linux/audit.h, the x86-64 system call table.
BPF_LD_W_ABS = 0x20   # BPF_LD | BPF_W | BPF_ABS
BPF_JEQ_K = 0x15      # BPF_JMP | BPF_JEQ | BPF_K
BPF_RET_K = 0x06      # BPF_RET | BPF_K
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
SECCOMP_RET_KILL_PROCESS = 0x80000000
EPERM = 1
AUDIT_ARCH_X86_64 = 0xC000003E
NR_PERSONALITY = 135
# struct seccomp_data: nr, arch, instruction_pointer, args[6] (64-bit, little-endian).
OFFSET_NR, OFFSET_ARCH, OFFSET_ARG0_LOW, OFFSET_ARG0_HIGH = 0, 4, 16, 20
PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
ALLOWED_PERSONAS = (0x0, 0x8, 0x20000, 0x20008, 0xFFFFFFFF)


def statement(code, jt, jf, k):
    return struct.pack("HBBI", code, jt, jf, k)


def program():
    # Jump offsets count the statements skipped after the jump.
    allow = [statement(BPF_RET_K, 0, 0, SECCOMP_RET_ALLOW)]
    refuse = [statement(BPF_RET_K, 0, 0, SECCOMP_RET_ERRNO | EPERM)]
    personas = []
    for i, persona in enumerate(ALLOWED_PERSONAS):
        left = len(ALLOWED_PERSONAS) - 1 - i
        # Equal: on to the upper half's check (past the other personas and the refusal).
        personas.append(statement(BPF_JEQ_K, left + 1, 0, persona))
    # Any persona not listed is refused; a listed one needs an upper half of 0.
    tail = refuse + [statement(BPF_LD_W_ABS, 0, 0, OFFSET_ARG0_HIGH),
                     statement(BPF_JEQ_K, 1, 0, 0)] + refuse + allow
    body = ([statement(BPF_LD_W_ABS, 0, 0, OFFSET_ARG0_LOW)] + personas + tail)
    head = [statement(BPF_LD_W_ABS, 0, 0, OFFSET_ARCH),
            statement(BPF_JEQ_K, 1, 0, AUDIT_ARCH_X86_64),
            statement(BPF_RET_K, 0, 0, SECCOMP_RET_KILL_PROCESS),
            statement(BPF_LD_W_ABS, 0, 0, OFFSET_NR),
            statement(BPF_JEQ_K, 1, 0, NR_PERSONALITY)] + allow
    return head + body


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]


def main():
    if len(sys.argv) < 2:
        print("usage: personality_filter.py COMMAND ARGS...", file=sys.stderr)
        return 2
    if platform.machine() != "x86_64":
        print("personality_filter.py: the filter is written for x86-64", file=sys.stderr)
        return 2
    statements = program()
    code = b"".join(statements)
    fprog = SockFprog(len(statements), code)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong,
                           ctypes.c_ulong]
    if (libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0 or
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.addressof(fprog), 0, 0) != 0):
        print("personality_filter.py: cannot install the filter: "
              + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 2
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
