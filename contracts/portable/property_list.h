// Property lists in memory: typed values grouped in lists, the payload of every transport
// message and of the job-language converter's mail data.
//
// In memory a value word is pointer-sized (it holds a pointer for texts and byte strings);
// on 32-bit Windows the records are exactly the 8- and 16-byte records other modules
// exchange. The packed form that travels in messages has its own codec with fixed 32-bit
// fields, independent of this layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

// Value types. Every type other than text and byte string carries a 32-bit number.
enum PropertyValueType : uint16_t {
  kValueNumber = 1,  // the number in the value word; length 4 (the agent also sends type 2)
  kValueText = 3,    // value: pointer to a NUL-terminated text
  kValueBytes = 4,   // value: pointer to length bytes
};

// A text value's length is the text length + 1 in transport messages but the text length
// alone in the converter's mail data: read texts with a bounded strlen, never by length.
struct PropertyValue {
  uint16_t type;
  uint16_t length;
  uintptr_t value;  // the number, or a pointer to the data
};

struct PropertyList {
  uint32_t id;
  uint32_t size;   // packed size: 16 + 8 * count + the data bytes of the values
  uint32_t count;
  PropertyValue* values;
};

inline bool IsDataValue(uint16_t type) { return type == kValueText || type == kValueBytes; }
inline const char* ValueText(const PropertyValue& v) { return reinterpret_cast<const char*>(v.value); }
inline const uint8_t* ValueBytes(const PropertyValue& v) {
  return reinterpret_cast<const uint8_t*>(v.value);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PropertyValue) == 8, "32-bit PropertyValue is 8 bytes");
static_assert(sizeof(PropertyList) == 16, "32-bit PropertyList is 16 bytes");
static_assert(offsetof(PropertyValue, value) == 4 && offsetof(PropertyList, values) == 12);
#endif

}  // namespace zp
