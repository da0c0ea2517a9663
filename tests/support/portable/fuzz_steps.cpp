#include "tests/support/portable/fuzz_steps.h"

namespace zp::test {

bool FuzzSteps::Next(FuzzStep* step) {
  if (at_ + 2 > size_) return false;
  const uint8_t kind = data_[at_];
  size_t length = data_[at_ + 1];
  at_ += 2;
  if (kind & 0x80) {  // a long step: a second length byte, the high one
    if (at_ >= size_) {
      at_ = size_;
      return false;
    }
    length += 256u * data_[at_++];
  }
  if (length > size_ - at_) {
    at_ = size_;
    return false;
  }
  *step = {kind, data_ + at_, length};
  at_ += length;
  return true;
}

}  // namespace zp::test
