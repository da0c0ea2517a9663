#include "base/portable/shared_memory_copy.h"

#include <atomic>
#include <cstring>

namespace zp {

void CopyFromShared(void* out, const void* shared, size_t size) {
  if (size == 0) return;
  std::memcpy(out, shared, size);
  // A compiler barrier: the copy is what the caller checks and uses, so no later use of it
  // may be turned into a fresh load from the shared memory.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace zp
