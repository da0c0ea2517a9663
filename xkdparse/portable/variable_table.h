// The job-language variable table: variable names <-> property ids.
#pragma once

#include <cstdint>

namespace zp {

struct XkdVariable {
  uint32_t id;
  const char* name;
};

// 196 variable rows followed by the two end rows {0, ""} and {0, nullptr}. Some names and
// ids appear twice; look-ups take the first row that matches.
extern const XkdVariable XkdVariableTable[];
inline constexpr unsigned kXkdVariableCount = 196;

// First row whose name equals name exactly (case-sensitive), or nullptr.
const XkdVariable* FindVariableByName(const char* name);
// The same for a name given as length + characters (not NUL-terminated).
const XkdVariable* FindVariableByName(const char* name, unsigned length);
// First row with that id, or nullptr (id 0 finds nothing).
const XkdVariable* FindVariableById(uint32_t id);

}  // namespace zp
