// Own end-point addresses of the transport's channels.
#pragma once

#include <windows.h>

#include "contracts/portable/message_types.h"

namespace zp {

// The address a channel binds: the given one, with the own computer name when its name is
// empty; null or id 0 asks for an automatic id, which *automatic reports.
PTAddress ChannelOwnAddress(const PTAddress* given, bool* automatic);

// Binds an end-point's named object: create(id) returns 0 or the Win32 error of creating
// it. An automatic id whose name another end-point holds (183, or 5 where the other's
// security refuses us) moves on to the next id; a given id keeps the error. Returns 0 with
// own.id the id bound, or the negated error.
template <class Create>
int32_t BindEndpoint(PTAddress& own, bool automatic, Create create) {
  for (uint32_t tries = 0;; ++tries) {
    const uint32_t error = create(own.id);
    if (error == 0) return 0;
    const bool taken = error == 183 || error == 5;
    if (!automatic || !taken || tries > 0xFFFF) return -static_cast<int32_t>(error);
    own.id = NextAutomaticEndpoint(own.id);
  }
}

// Test hook: the tick source of automatic ids (null: GetTickCount).
void SetEndpointTickSource(DWORD (*tick)());

// True when name stands for the own computer: empty, "." or the computer name (any case).
bool IsOwnComputer(const char* name);

}  // namespace zp
