/*
 * Fills in a channel end-point's own address: a computer name (this computer's when none is given)
 * and an id. The id is either given or drawn from the low 16 bits of a tick. Also decides whether
 * a name stands for this computer.
 */
#include "transport/win32/transport_address.h"

#include <windows.h>

#include <cstring>

#include "base/portable/text_routines.h"
#include "base/win32/os_info.h"

namespace zp {
namespace {

DWORD (*g_tick)() = nullptr;

}  // namespace

void SetEndpointTickSource(DWORD (*tick)()) { g_tick = tick; }

void PTAddress::Set(const char* name, uint32_t new_id) {
  std::memset(computer, 0, sizeof(computer));
  CopyTextCut(computer, sizeof(computer), name ? name : "");
  if (new_id != 0) {
    id = new_id;
    return;
  }
  for (;;) {
    // A tick of 0x2FFFF gives 0xFFFF and is kept; a value below kFirstAutomaticEndpoint is read
    // again 50 ms later.
    id = (g_tick ? g_tick() : GetTickCount()) & 0xFFFF;
    if (id >= kFirstAutomaticEndpoint) return;
    Sleep(50);
  }
}

PTAddress ChannelOwnAddress(const PTAddress* given, bool* automatic) {
  PTAddress own{};
  if (given) own = *given;
  own.computer[sizeof(own.computer) - 1] = '\0';
  *automatic = own.id == 0;
  char name[sizeof(own.computer)];
  CopyTextCut(name, sizeof(name), own.computer[0] ? own.computer : OwnComputerName());
  own.Set(name, own.id);
  return own;
}

bool IsOwnComputer(const char* name) {
  // strnlen stops at the 16-byte name field, so a name without a terminator is not read past its
  // end.
  const size_t length = strnlen(name, 16);
  if (length == 0 || (length == 1 && name[0] == '.')) return true;
  return EqualTextIgnoreCase(name, length, OwnComputerName());
}

}  // namespace zp
