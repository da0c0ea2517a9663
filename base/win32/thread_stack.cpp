#include "base/win32/thread_stack.h"

#include <windows.h>

#include <cstdint>

namespace zp {

namespace {

// What stays below the caller's frame: room for this call's own frames and the system
// calls it makes.
constexpr uintptr_t kKeptBelowFrame = 64 * 1024;

}  // namespace

void ReleaseUnusedStack() {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<void*>(frame), &region, sizeof region) == 0) return;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const uintptr_t page = system.dwPageSize ? system.dwPageSize : 4096;
  const auto bottom = reinterpret_cast<uintptr_t>(region.AllocationBase);
  if (frame < bottom + kKeptBelowFrame) return;
  const uintptr_t end = (frame - kKeptBelowFrame) & ~(page - 1);
  // The stack's reservation is one allocation; walk its regions from the bottom up to the
  // end, and discard the committed, writable ones that are not guard pages.
  for (uintptr_t at = bottom; at < end;) {
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0) return;
    const uintptr_t region_end =
        reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (region_end <= at || reinterpret_cast<uintptr_t>(region.AllocationBase) != bottom) return;
    const uintptr_t to = region_end < end ? region_end : end;
    if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE)
      VirtualAlloc(reinterpret_cast<void*>(at), to - at, MEM_RESET, PAGE_READWRITE);
    at = to;
  }
}

}  // namespace zp
