// The control-protocol printer's tables as the device walks them for a property (software
// versions, flash and memory sizes, languages): the printer's method results are the input.
// Byte 0 picks the property; then each method call the walk makes (the table query, the
// block queries) takes the next result {u16 length (big-endian), length bytes}, as the
// library hands the method reply's result bytes to the device. A script that has ended
// answers a time-out. The walk's pauses are skipped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/portable/dqtp_table_walk.h"
#include "base/portable/byte_io.h"

namespace {

class ScriptedPrinter final : public zp::DqtpTablePrinter {
 public:
  ScriptedPrinter(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t ExecuteMethod(uint16_t, const std::vector<uint8_t>&,
                        std::vector<uint8_t>* results) override {
    if (size_ < 2) return -1460;
    size_t length = zp::LoadBe16(data_);
    data_ += 2;
    size_ -= 2;
    if (length > size_) length = size_;
    results->assign(data_, data_ + length);
    data_ += length;
    size_ -= length;
    return 0;
  }
  void Pause(uint32_t) override {}

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t kProperties[] = {0x20002, 0x20003, 0x20004, 0x20005, 0x20006, 0x30060};
  if (size < 1) return 0;
  ScriptedPrinter printer(data + 1, size - 1);
  zp::DqtpListValues values;
  zp::ReadDqtpTableValue(kProperties[data[0] % 6], printer, &values);
  zp::PropertyList list{};
  values.Fill(&list);
  return 0;
}
