/*
 * Finds a property list by id in an array the caller passes in, then reads numbers or texts from
 * that list's values. FindList returns the first list whose id matches. FindNumber and FindTexts
 * scan only that one list. FindText and FindStatusCode are built on top of them. A text is cut at
 * its first NUL, and the search for that NUL looks at no more than length + 1 bytes.
 */
#include "zp2api/portable/property_values.h"

#include <cstring>

#include "contracts/portable/property_ids.h"

namespace zp {
namespace {

// A null array or a count of 0 yields nullptr. When two lists share an id, the earlier one is used
// and the later one is never looked at.
const PropertyList* FindList(const PropertyList* lists, uint32_t count, uint32_t id) {
  if (lists == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (lists[i].id == id) return &lists[i];
  return nullptr;
}

std::string TextOf(const PropertyValue& value) {
  const char* text = ValueText(value);
  if (text == nullptr) return {};
  // Looks for the NUL within length + 1 bytes. If none is found, exactly value.length bytes are
  // taken. Example: with length 5 and bytes "ab\0cd", the result is "ab".
  const void* end = std::memchr(text, 0, value.length + size_t{1});
  size_t length = end ? static_cast<const char*>(end) - text : value.length;
  return std::string(text, length);
}

}  // namespace

std::optional<uint32_t> FindNumber(const PropertyList* lists, uint32_t count, uint32_t id) {
  const PropertyList* list = FindList(lists, count, id);
  if (list == nullptr || list->values == nullptr) return std::nullopt;
  for (uint32_t i = 0; i < list->count; ++i) {
    const PropertyValue& value = list->values[i];
    // Returns on the first value of type 1 or 2. If this list has no numeric value, the result is
    // nothing, even when a later list with the same id has one.
    if (value.type == 1 || value.type == 2) return static_cast<uint32_t>(value.value);
  }
  return std::nullopt;
}

std::vector<std::string> FindTexts(const PropertyList* lists, uint32_t count, uint32_t id) {
  std::vector<std::string> texts;
  const PropertyList* list = FindList(lists, count, id);
  if (list == nullptr || list->values == nullptr) return texts;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->values[i].type == kValueText) texts.push_back(TextOf(list->values[i]));
  return texts;
}

std::optional<std::string> FindText(const PropertyList* lists, uint32_t count, uint32_t id) {
  std::vector<std::string> texts = FindTexts(lists, count, id);
  if (texts.empty()) return std::nullopt;
  return texts.front();
}

std::optional<uint32_t> FindStatusCode(const PropertyList* lists, uint32_t count) {
  std::optional<uint32_t> code = FindNumber(lists, count, prop::kStatusCode);
  // The second id is tried only when the first gives no number. A present code of 0 still wins,
  // because the optional is set.
  return code ? code : FindNumber(lists, count, prop::kSecondStatusCode);
}

}  // namespace zp
