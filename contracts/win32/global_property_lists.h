// Property lists in global memory: the form in which the job-language converter hands its
// lists to the agent, and in which the agent's job-language device keeps its answers.
// Every block is allocated movable and zero-filled and stays locked; a pointer is the
// locked address of its block. An array is a block of PropertyList records; each list's
// values a block of its own; each text (NUL-terminated) and byte string a block of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/property_list.h"

namespace zp {

// GlobalAlloc(movable | zero-init) and GlobalLock; null when either fails.
void* GlobalAllocZeroed(size_t bytes);

// Unlocks and frees the block whose locked address p is: 1; 0 for null or a pointer that
// is no block's.
int GlobalFreeLocked(void* p);

// Appends a deep copy of list to the array (*array with *count records; null and 0 for
// none yet): texts into blocks of their length + 1 bytes, byte strings into blocks of their
// length, values of other types keep their word. 1, or 0 when an argument is null or an
// allocation fails, and then nothing has changed.
int AppendGlobalPropertyList(const PropertyList* list, PropertyList** array, uint32_t* count);

// A deep copy of values[0..count) in global memory, copied as AppendGlobalPropertyList
// copies them; null when count is 0 or an allocation fails (then nothing is left over).
PropertyValue* CopyGlobalPropertyValues(const PropertyValue* values, uint32_t count);

// Frees the array with all its values: 1; 0 for a null array or a count of 0.
int FreeGlobalPropertyLists(PropertyList* array, uint32_t count);

}  // namespace zp
