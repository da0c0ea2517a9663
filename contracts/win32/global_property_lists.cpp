#include "contracts/win32/global_property_lists.h"

#include <windows.h>

#include <cstring>

namespace zp {
namespace {

// Frees the data blocks of values[0..count) and the value array itself.
void FreeValues(PropertyValue* values, uint32_t count) {
  if (values == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (IsDataValue(values[i].type)) GlobalFreeLocked(reinterpret_cast<void*>(values[i].value));
  }
  GlobalFreeLocked(values);
}

// The copy of one value's data: a text with its NUL, a byte string byte for byte. A value
// without data (a null pointer, an empty byte string) copies as null. False when an
// allocation fails.
bool CopyValueData(const PropertyValue& from, PropertyValue& to) {
  to.value = 0;
  if (from.value == 0) return true;
  if (from.type == kValueText) {
    // Texts count their NUL in transport lists and not in the converter's: copy up to the
    // NUL, never more than length characters; the block always ends with a NUL.
    const char* text = ValueText(from);
    const size_t n = strnlen(text, from.length);
    void* block = GlobalAllocZeroed(static_cast<size_t>(from.length) + 1);
    if (block == nullptr) return false;
    std::memcpy(block, text, n);
    to.value = reinterpret_cast<uintptr_t>(block);
  } else if (from.type == kValueBytes && from.length != 0) {
    void* block = GlobalAllocZeroed(from.length);
    if (block == nullptr) return false;
    std::memcpy(block, ValueBytes(from), from.length);
    to.value = reinterpret_cast<uintptr_t>(block);
  }
  return true;
}

}  // namespace

void* GlobalAllocZeroed(size_t bytes) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (handle == nullptr) return nullptr;
  void* p = GlobalLock(handle);
  if (p == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  std::memset(p, 0, bytes);
  return p;
}

int GlobalFreeLocked(void* p) {
  if (p == nullptr) return 0;
  HGLOBAL handle = GlobalHandle(p);
  if (handle == nullptr) return 0;
  GlobalUnlock(handle);
  GlobalFree(handle);
  return 1;
}

PropertyValue* CopyGlobalPropertyValues(const PropertyValue* from, uint32_t count) {
  if (from == nullptr || count == 0) return nullptr;
  auto* values = static_cast<PropertyValue*>(GlobalAllocZeroed(sizeof(PropertyValue) * count));
  if (values == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    values[i].type = from[i].type;
    values[i].length = from[i].length;
    if (!IsDataValue(values[i].type)) {
      values[i].value = from[i].value;
    } else if (!CopyValueData(from[i], values[i])) {
      FreeValues(values, i);
      return nullptr;
    }
  }
  return values;
}

int AppendGlobalPropertyList(const PropertyList* list, PropertyList** array, uint32_t* count) {
  if (list == nullptr || array == nullptr || count == nullptr) return 0;
  const uint32_t n = *array != nullptr ? *count : 0;

  // The list's values first, so that a failure leaves the caller's array as it was.
  const uint32_t value_count = list->values != nullptr ? list->count : 0;
  PropertyValue* values = CopyGlobalPropertyValues(list->values, value_count);
  if (value_count != 0 && values == nullptr) return 0;

  auto* grown = static_cast<PropertyList*>(GlobalAllocZeroed(sizeof(PropertyList) * (n + 1)));
  if (grown == nullptr) {
    FreeValues(values, value_count);
    return 0;
  }
  if (n != 0) std::memcpy(grown, *array, sizeof(PropertyList) * n);  // values move along
  grown[n] = {list->id, list->size, value_count, values};
  if (*array != nullptr) GlobalFreeLocked(*array);
  *array = grown;
  *count = n + 1;
  return 1;
}

int FreeGlobalPropertyLists(PropertyList* array, uint32_t count) {
  if (array == nullptr || count == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) FreeValues(array[i].values, array[i].count);
  GlobalFreeLocked(array);
  return 1;
}

}  // namespace zp
