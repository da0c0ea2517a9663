// Job-notification datagrams are unauthenticated text from the network.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mib/portable/trap_delivery.h"

using namespace zp;

namespace {
// Traps unless exactly one job-name entry arrives whose length equals the size passed as the user
// value, is at most kJobNotificationMax, and contains a zero byte.
void OnJob(const DeviceAddressPair*, uint16_t count, uint32_t not_end, MibVarEntry* entries, uintptr_t size) {
  if (count != 1 || not_end > 1 || entries[0].handle != kJobNameHandle) __builtin_trap();
  const MibValue* v = entries[0].value;
  if (v->length != size || v->length > kJobNotificationMax) __builtin_trap();
  if (std::memchr(ValueBytes(v), 0, v->length) == nullptr) __builtin_trap();  // the name ends inside
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input size capped at kJobNotificationMax, passed as the user value the callback compares
  // against.
  size_t taken = size > kJobNotificationMax ? kJobNotificationMax : size;
  DeliverJobNotification(nullptr, data, size, OnJob, taken);
  return 0;
}
