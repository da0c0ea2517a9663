// The steps of a fuzz input that drives a sequence of calls: each step is a kind (1 byte), a
// length (1 byte, and a second, high byte when the kind has bit 7 set), then that many
// bytes of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zp::test {

struct FuzzStep {
  uint8_t kind;  // as the input holds it, bit 7 (a long step) included
  const uint8_t* data;
  size_t length;
};

class FuzzSteps {
 public:
  FuzzSteps(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next step; false at the end of the input and at a step the input cuts short (the
  // steps end there).
  bool Next(FuzzStep* step);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace zp::test
