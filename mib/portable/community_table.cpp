/*
 * Keeps up to eight community names as fixed, zero-padded, lower-case strings. Reset fills the
 * four preset places and sets the count back to four. Add finds a name or appends it after those,
 * while Find matches received bytes, which have no terminator, case-insensitively by length.
 * Indexes are positions in the table and stay fixed until the next Reset.
 */
#include "mib/portable/community_table.h"

#include <cstring>

#include "contracts/portable/mib_types.h"

namespace zp {

const char* const kDefaultCommunityNames[kPresetCommunities] = {"public", "wren_keeper",
                                                                "wren_guest", "lighthouse"};
const char* const kCommunitySettingNames[kPresetCommunities] = {
    "SnmpCommunity0", "SnmpCommunity1", "SnmpCommunity2", "SnmpCommunity3"};

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

CommunityTable::CommunityTable() { Reset(nullptr); }

void CommunityTable::Reset(const char* const presets[kPresetCommunities]) {
  // Zeroing every place ensures each name ends in a zero byte, so it can be copied and compared as
  // a C string.
  std::memset(names_, 0, sizeof(names_));
  for (size_t i = 0; i < kPresetCommunities; ++i) {
    const char* name = presets ? presets[i] : nullptr;
    if (!name || !*name || std::strlen(name) > kMaxCommunityLength) name = kDefaultCommunityNames[i];
    for (size_t k = 0; name[k]; ++k) names_[i][k] = Lower(name[k]);
  }
  count_ = kPresetCommunities;
}

int32_t CommunityTable::Add(const char* name, uint16_t* index) {
  if (!name || !index) return kMibError;
  size_t length = std::strlen(name);
  if (length > kMaxCommunityLength) return kMibCommunityTooLong;
  char lowered[kMaxCommunityLength + 1] = {};
  for (size_t k = 0; k < length; ++k) lowered[k] = Lower(name[k]);
  // Stored names are already lower-case, so comparing against the lowered input finds a duplicate
  // in any case.
  for (uint16_t i = 0; i < count_; ++i) {
    if (std::strcmp(names_[i], lowered) == 0) {
      *index = i;
      return kMibOk;
    }
  }
  if (count_ == kCommunityPlaces) return kMibCommunityTableFull;
  // The copy takes the whole zero-padded buffer, including the terminator.
  std::memcpy(names_[count_], lowered, sizeof(lowered));
  *index = count_++;
  return kMibOk;
}

bool CommunityTable::Text(uint16_t index, std::string* out) const {
  if (index >= count_) return false;
  *out = names_[index];
  return true;
}

int32_t CommunityTable::Find(const uint8_t* bytes, size_t length, uint16_t* index) const {
  for (uint16_t i = 0; i < count_; ++i) {
    // Checking length first keeps a prefix of a stored name from matching.
    if (std::strlen(names_[i]) != length) continue;
    size_t k = 0;
    while (k < length && Lower(static_cast<char>(bytes[k])) == names_[i][k]) ++k;
    if (k == length) {
      *index = i;
      return kMibOk;
    }
  }
  return kMibUnknownCommunity;
}

}  // namespace zp
