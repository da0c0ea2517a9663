// The helper's command execution on any command block and any view length: every byte a
// command makes the port read or write must lie inside the view (AddressSanitizer checks
// each one, as the port below touches them all).
#include <cstdint>
#include <cstring>
#include <vector>

#include "porthelper/portable/port_commands.h"

namespace {

using namespace zp::porthelper;

class TouchingPort : public RawPort {
 public:
  bool IsOpen() const override { return open_; }
  bool Open(const std::string& name, int32_t* mode, int32_t* result, uint32_t* error) override {
    open_ = true;
    *mode = kOpenModeReadWrite;
    *error = 0;
    return true;
  }
  bool Close(uint32_t* error) override {
    open_ = false;
    return true;
  }
  bool Read(void* buffer, uint32_t size, uint32_t* count, uint32_t* error) override {
    memset(buffer, 0xAB, size);
    *count = size;
    return true;
  }
  bool Write(const void* data, uint32_t size, uint32_t* count, uint32_t* error) override {
    Touch(data, size);
    *count = size;
    return true;
  }
  bool Control(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* count, uint32_t* error) override {
    Touch(in, in_size);
    if (out) memset(out, 0xCD, out_size);
    *count = out_size;
    return true;
  }
  volatile uint8_t sum = 0;

 private:
  void Touch(const void* data, uint32_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) sum = sum + bytes[i];
  }
  bool open_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kCommandBlockBytes + 2) return 0;
  int32_t words[kCommandWords];
  memcpy(words, data, kCommandBlockBytes);
  uint16_t buffers;
  memcpy(&buffers, data + kCommandBlockBytes, 2);
  // A view of the whole mapping or of only some of its buffers.
  const size_t view_bytes = kBufferAreaOffset + (buffers % (kBufferCount + 1)) * kBufferBytes;
  std::vector<uint8_t> view(view_bytes, 0);
  const size_t rest = size - kCommandBlockBytes - 2;
  if (view_bytes > kBufferAreaOffset)
    memcpy(view.data() + kBufferAreaOffset, data + kCommandBlockBytes + 2,
           rest < view_bytes - kBufferAreaOffset ? rest : view_bytes - kBufferAreaOffset);
  TouchingPort port;
  ExecuteCommand(words, view.data(), view.size(), port);
  return 0;
}
