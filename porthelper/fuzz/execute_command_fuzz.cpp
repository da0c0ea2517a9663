// The helper's command execution on any command block and any view length: every byte a
// command makes the port read or write must lie inside the view (AddressSanitizer checks
// each one, as the port below touches them all).
//
// The view is one buffer of the whole mapping's size, made once: the part past the view's
// length is poisoned for each input, and what an input wrote into the view (its data, the
// port's reads) is cleared after it, so each input starts on a view of zeros.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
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
    written.emplace_back(static_cast<uint8_t*>(buffer), size);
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
    if (out) written.emplace_back(static_cast<uint8_t*>(out), out_size);
    *count = out_size;
    return true;
  }
  // The spans the port wrote into, to be cleared after the input.
  std::vector<std::pair<uint8_t*, uint32_t>> written;

 private:
  // One checked copy of every byte the port is given (memcpy is checked as a whole).
  void Touch(const void* data, uint32_t size) {
    static uint8_t* sink = new uint8_t[kPortMappingBytes];
    if (data == nullptr || size == 0) return;
    memcpy(sink, data, std::min<size_t>(size, kPortMappingBytes));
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
  static uint8_t* const mapping = new uint8_t[kPortMappingBytes]();
  ASAN_UNPOISON_MEMORY_REGION(mapping, view_bytes);
  ASAN_POISON_MEMORY_REGION(mapping + view_bytes, kPortMappingBytes - view_bytes);
  const size_t rest = size - kCommandBlockBytes - 2;
  const size_t copied = view_bytes > kBufferAreaOffset ? std::min(rest, view_bytes - kBufferAreaOffset) : 0;
  memcpy(mapping + kBufferAreaOffset, data + kCommandBlockBytes + 2, copied);
  TouchingPort port;
  ExecuteCommand(words, mapping, view_bytes, port);
  memset(mapping + kBufferAreaOffset, 0, copied);
  for (const auto& [at, length] : port.written) memset(at, 0, length);
  return 0;
}
