/*
 * Looks strings up by id in a table sorted by ascending id, and copies a found string into the
 * caller's buffer with CopyTextCut.
 */
#include "plugins/portable/string_source.h"

#include <algorithm>
#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {

const char* TableStringSource::Find(uint32_t id) const {
  const TableString* end = strings_ + count_;
  // The binary search relies on the sorted order; if an id appears twice, the first entry wins.
  const TableString* it =
      std::lower_bound(strings_, end, id, [](const TableString& s, uint32_t v) { return s.id < v; });
  return it != end && it->id == id ? it->text : nullptr;
}

int TableStringSource::Load(uint32_t id, char* buffer, int length) const {
  const char* text = Find(id);
  if (text == nullptr || buffer == nullptr || length < 1) return 0;
  return static_cast<int>(CopyTextCut(buffer, static_cast<size_t>(length), text));
}

}  // namespace zp
