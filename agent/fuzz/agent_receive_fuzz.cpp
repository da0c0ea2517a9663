// Received bytes -> the agent's service callback -> dispatch, with an agent object that
// owns one device and answers every request; then a status change reaches whatever
// subscribed. Any out-of-bounds access in unpacking or in a handler fails the run.
#include <cstddef>
#include <cstdint>

#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/device.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "agent/portable/request_dispatch.h"

namespace zp {
namespace {

// Reports the window as present and does nothing when a request is queued; the fuzz entry
// dispatches the queue itself with DispatchAgentRequests.
class Window final : public AgentWindowLink {
 public:
  bool WindowExists() override { return true; }
  void PostRequestQueued() override {}
};

// Holds one control-protocol device under handle 0x80010001, and refuses calls on any other handle
// with -6 or kAgentUnknownObject.
class OneDeviceAgent final : public AgentObject {
 public:
  explicit OneDeviceAgent(TickClock& clock) : device(clock, DeviceAddressPair{}, "DQTP") {
    device.SetDeviceHandle(0x80010001);
  }
  // Only the handle set in the constructor matches; any other handle, including 0, gives null.
  QNDevice* Find(uint32_t handle) { return handle == 0x80010001 ? &device : nullptr; }

  int32_t OpenPrinter(const char* name, uint8_t* info) override {
    // Names that do not start with 'P' are refused, and name[0] is read, so name must not be null.
    if (name[0] != 'P') return kAgentUnknownObject;
    StoreLe32(info, 0x10000001);
    return 0;
  }
  int32_t OpenPort(const PTAddress&, const DeviceAddressPair& pair, const char* kind,
                   uint8_t* info) override {
    // info is filled before the address check, so it is written even when the call returns
    // kAgentInvalidValue.
    FillDeviceInfo(info, 0x80010001, kDeviceClassDirect, kind);
    return SameDeviceAddress(pair, device.Address()) ? 0 : kAgentInvalidValue;
  }
  int32_t ClosePort(const PTAddress&, uint32_t handle) override { return Find(handle) ? 0 : -6; }
  int32_t Subscribe(QNEventSink* sink, uint32_t handle, const char* text, uint32_t mask,
                    uint32_t timeout) override {
    return Find(handle) ? device.Subscribe(sink, text, mask, timeout) : -6;
  }
  int32_t Unsubscribe(const QNEventSink& sink, uint32_t handle) override {
    if (!Find(handle)) return -6;
    device.Unsubscribe(sink);
    return 0;
  }
  int32_t CarryOut(OwnedReply& r) override {
    // The device is chosen by the request header's id2.
    if (!Find(r->Request()->header.id2)) return kAgentUnknownObject;
    return device.CarryOut(r);
  }

  QNNetDevice device;
};

}  // namespace
}  // namespace zp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  testing::FakeClock clock(0x1234);
  testing::FakeTransport transport;
  QNRequestQueue queue;
  QNClientUserTable users;
  Window window;
  OneDeviceAgent agent(clock);
  AgentRequestService service(clock, queue, users, window);
  service.Start(transport);
  service.SetAgentObject(&agent);
  // The whole input arrives as one datagram from a fixed address and is then dispatched in a
  // single pass.
  service.AgentServiceCallback(0, testing::Address("FUZZ", 2001), 1, data, size);
  service.DispatchAgentRequests();
  // These changes come after dispatch, so they reach any sink that a fuzzed subscribe request
  // registered.
  agent.device.SetStatus(1, 10001, 0x80, false);
  agent.device.SetJobStatus(3, 0x02000000, 0, nullptr);
  service.Stop();
  return 0;
}
