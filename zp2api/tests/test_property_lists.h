// For the engine's tests: property lists as an agent answer carries them, built from
// numbers and texts and kept alive by the object.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "contracts/portable/property_list.h"

namespace zp {

class TestPropertyLists {
 public:
  TestPropertyLists& Number(uint32_t id, uint32_t value) {
    values_.push_back({PropertyValue{kValueNumber, 4, value}});
    Add(id);
    return *this;
  }
  TestPropertyLists& Texts(uint32_t id, const std::vector<std::string>& texts) {
    std::vector<PropertyValue> values;
    for (const std::string& text : texts) {
      const std::string& kept = texts_.emplace_back(text);
      values.push_back({kValueText, static_cast<uint16_t>(kept.size() + 1),
                        reinterpret_cast<uintptr_t>(kept.c_str())});
    }
    values_.push_back(values);
    Add(id);
    return *this;
  }
  const PropertyList* lists() const { return lists_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(lists_.size()); }

 private:
  void Add(uint32_t id) {
    std::vector<PropertyValue>& values = values_.back();
    lists_.push_back({id, 16, static_cast<uint32_t>(values.size()), values.data()});
  }
  std::deque<std::string> texts_;
  std::deque<std::vector<PropertyValue>> values_;
  std::vector<PropertyList> lists_;
};

}  // namespace zp
