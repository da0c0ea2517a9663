// Received traps and job notifications turned into the records the callers receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mib/portable/community_table.h"
#include "contracts/portable/mib_types.h"
#include "mib/portable/module_registry.h"
#include "mib/portable/trace_log.h"

namespace zp {

// Decodes a Trap datagram and calls the callback (when one is registered) with its
// community index (status 0x80040000 when the community is not in the table), enterprise
// handle (kNoObjectHandle outside the modules) and bindings as rows; a trap without
// bindings delivers one empty entry. Datagrams that do not decode or whose bindings lie
// outside the modules are dropped. last_error: the library's last-error word, taken
// before the call. False when the trap was dropped.
bool DeliverTrap(const ModuleRegistry& modules, const CommunityTable& communities,
                 TraceLog& trace, int32_t& last_error, const DeviceAddressPair* from,
                 const uint8_t* data, size_t size, MibTrapCallback callback, uintptr_t context);

// Job notifications: text datagrams of at most 256 bytes.
inline constexpr size_t kJobNotificationMax = 256;
inline constexpr MibObjectHandle kJobNameHandle = 0x100002AA;

struct JobNotification {
  uint32_t not_end = 1;        // 0 when the line after the first line feed starts with END
  std::vector<uint8_t> value;  // the job name, a NUL and zeros up to the datagram's length
};

// False (dropped) without a line feed, without "NAME=", or when the last double quote
// lies less than 30 bytes after "NAME=". Bytes past 256 are not part of the datagram.
bool ParseJobNotification(const uint8_t* data, size_t size, JobNotification* out);

// Parses and calls the callback with one entry {kJobNameHandle, OCTET STRING value}.
bool DeliverJobNotification(const DeviceAddressPair* from, const uint8_t* data, size_t size,
                            MibJobNotifyCallback callback, uintptr_t context);

}  // namespace zp
