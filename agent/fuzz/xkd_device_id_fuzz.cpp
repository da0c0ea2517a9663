// Any device id from the printer on a local port into the job-language device: the port's
// device-id answer is the input. The device identifies the printer from it (discovery), then
// a subscriber starts the status reports and a property read builds its commands with the
// model code read from the id, on a fake port and clock with the real converter core.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/portable/device_registry.h"
#include "agent/portable/pending_reply.h"
#include "agent/portable/xkd_device.h"
#include "agent/tests/xkd_device_fakes.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"

namespace {

struct Subscriber final : zp::QNEventSink {
  bool IsSame(const zp::QNEventSink& other) const override { return &other == this; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  testing::FakeClock clock(5000);
  testing::FakePrinter printer;
  printer.clock = &clock;
  printer.device_id.assign(reinterpret_cast<const char*>(data), size);
  testing::CoreParser parser;
  testing::FakeHost host(clock);
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  DeviceAddressPair address{};
  address.kind = kAddressLocalJobLanguage;
  address.address[0] = 0x07;
  address.address[1] = 0x97;
  address.address[2] = 1;
  QNXkdDevice device(clock, address, "XKD", std::make_unique<testing::FakePort>(printer), parser,
                     host);
  DiscoveredDevice found{};
  testing::ReadIdentityAtOnce(device, &found);
  Subscriber sink;
  device.Subscribe(&sink, nullptr, 0xFFFFFFFF, 0);
  const PropertyList asked[] = {{prop::kStatusCode, 0, 0, nullptr}, {0x40010, 0, 0, nullptr}};
  auto* reply = testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0,
                                        testing::Lists(2, asked));
  if (device.GetPrinterData(reply) != 0) delete reply;
  device.Unsubscribe(sink);
  if (printer.faults != 0) __builtin_trap();
  return 0;
}
