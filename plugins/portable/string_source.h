// Where a plug-in's texts come from: its own string table. The Win32 plug-ins read their
// module's resources; tests read the generated tables directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp {

class StringSource {
 public:
  virtual ~StringSource() = default;
  // Copies string id into buffer as the resource loader does: at most length - 1 bytes and
  // a NUL. Returns the bytes copied; 0 when the string is missing or length is below 1 (then
  // nothing is written).
  virtual int Load(uint32_t id, char* buffer, int length) const = 0;
};

// One string of a generated table (code page 932 bytes).
struct TableString {
  uint32_t id;
  const char* text;
};

// A string source over a generated table, sorted by id.
class TableStringSource : public StringSource {
 public:
  TableStringSource(const TableString* strings, size_t count) : strings_(strings), count_(count) {}
  int Load(uint32_t id, char* buffer, int length) const override;
  // The string id, or nullptr.
  const char* Find(uint32_t id) const;

 private:
  const TableString* strings_;
  size_t count_;
};

}  // namespace zp
