// Datagrams arriving at a socket: frame handling with every kind of frame, against a socket
// that serves requests and waits for replies.
#include <cstring>
#include <memory>
#include <vector>

#include "transport/portable/socket_core.h"

namespace {

// Reports every write as fully sent, never has anything to read, and calls every peer alive, so
// the core receives traffic only from the frames passed to HandleFrame.
class NullChannel : public zp::PTChannel {
 public:
  int32_t Open(const zp::PTAddress* own) override {
    own_ = *own;
    // The own address's id doubles as the result of a successful open.
    return static_cast<int32_t>(own_.id);
  }
  int32_t Close() override { return 0; }
  int IsAlive(const zp::PTAddress&) override { return 1; }
  int32_t Write(const uint8_t*, uint32_t length, const zp::PTAddress&, bool) override {
    return static_cast<int32_t>(length);
  }
  int32_t Read(uint8_t*, uint32_t, zp::PTAddress*) override { return 0; }
  int32_t Peek(uint32_t* count, uint32_t* size) override {
    *count = *size = 0;
    return 0;
  }
};

// A tick source that never moves: each call returns 1234.
uint32_t Tick(void*) { return 1234; }
void OnService(void*, zp::PTSocket*, const zp::PTAddress*, uint32_t, const void* d, uint32_t n) {
  // Reading the last byte through a volatile pointer keeps the read from being optimized away, so
  // a memory checker catches a length longer than the data.
  if (n) (void)static_cast<const volatile uint8_t*>(d)[n - 1];
}
void OnReply(void*, zp::PTSocket*, const zp::PTAddress*, int32_t, uint32_t, const void* d,
             uint32_t n) {
  if (n) (void)static_cast<const volatile uint8_t*>(d)[n - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zp::TransportCore core(&Tick, nullptr, "HOST");
  zp::PTAddress own{};
  std::strcpy(own.computer, "HOST");
  own.id = 2;
  zp::PTSocket* socket = nullptr;
  core.OpenSocket(std::make_unique<NullChannel>(), &own, nullptr, &socket);
  core.SetServiceCallback(socket, &OnService, nullptr);
  core.SetNotifyCallback(socket, &OnService, nullptr);
  zp::PTAddress peer = own;
  peer.id = 2001;
  // Leaves three requests awaiting replies from peer 2001, so fuzzed frames can reach the reply
  // handling.
  for (int i = 0; i < 3; ++i) core.SendRequest(socket, peer, "q", 1, &OnReply, nullptr, nullptr);
  // The input is several datagrams: a length byte, then that many bytes.
  size_t at = 0;
  while (at < size) {
    const size_t n = data[at++];
    // The length byte is clamped to what remains: for input {5, a, b}, n is 5 but take is 2.
    const size_t take = n < size - at ? n : size - at;
    // The copy gives the core a buffer of exactly take bytes, so any read past the frame falls
    // outside its allocation.
    std::vector<uint8_t> frame(data + at, data + at + take);
    core.HandleFrame(socket, peer, frame.data(), frame.size());
    at += take;
  }
  // Runs the callbacks queued while the frames were handled, so they too see the fuzzed data.
  core.DeliverEvents();
  return 0;
}
