// The table of community names that requests carry by index. Its first four names are
// settings: the library's owner reads them from its configuration and passes them to
// Reset; the defaults below stand in for settings that are absent. Community names are
// credentials: nothing here traces or shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zp {

inline constexpr size_t kCommunityPlaces = 8;
inline constexpr size_t kMaxCommunityLength = 31;
inline constexpr size_t kPresetCommunities = 4;
// Defaults of the four preset names. Index 2 is the one the agent's SNMP devices use.
extern const char* const kDefaultCommunityNames[kPresetCommunities];
// Registry values (REG_SZ, under HKLM SOFTWARE\Kelvo\Zerapath) that override the presets.
extern const char* const kCommunitySettingNames[kPresetCommunities];

class CommunityTable {
 public:
  CommunityTable();
  // Starts again from the preset names; a null, empty or over-long preset falls back to
  // its default. Names are kept in lower case.
  void Reset(const char* const presets[kPresetCommunities]);
  // Finds the name case-insensitively or adds it. 0x80047001 above 31 characters,
  // 0x80047002 when the table is full, 0x80040000 for a null name or out pointer.
  int32_t Add(const char* name, uint16_t* index);
  // The name at an index; false when the index is not below the count.
  bool Text(uint16_t index, std::string* out) const;
  // The index of a received community; 0x8004300D when it is not in the table.
  int32_t Find(const uint8_t* bytes, size_t length, uint16_t* index) const;
  uint16_t count() const { return count_; }

 private:
  char names_[kCommunityPlaces][kMaxCommunityLength + 1];
  uint16_t count_ = 0;
};

}  // namespace zp
