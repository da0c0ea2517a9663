// Reading values out of the property lists of an agent notification or reply: the first
// list with the id, its first value of the needed type. Lists and values come from another
// process: texts are read within their value's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/portable/property_list.h"

namespace zp {

// The first number (type 1 or 2) of the first list with id.
std::optional<uint32_t> FindNumber(const PropertyList* lists, uint32_t count, uint32_t id);
// The first text (type 3) of the first list with id.
std::optional<std::string> FindText(const PropertyList* lists, uint32_t count, uint32_t id);
// Every text value of the first list with id, in order.
std::vector<std::string> FindTexts(const PropertyList* lists, uint32_t count, uint32_t id);

// The status code a list set carries: property 0x10003, else 0x200A2.
std::optional<uint32_t> FindStatusCode(const PropertyList* lists, uint32_t count);

}  // namespace zp
