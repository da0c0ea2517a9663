// Arbitrary bytes from the port into the job-language device: status-report reading and the
// collecting of a property read, on a fake port and clock with the real converter core.
// The first byte of the input sets the size of each port read; the rest is what the printer
// sends, delivered to the status reading and then to a property read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] * 64u;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  testing::FakeClock clock(5000);
  testing::FakePrinter printer;
  printer.clock = &clock;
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
  Subscriber sink;
  for (size_t at = 0; at < stream.size(); at += piece) printer.reads.push_back(stream.substr(at, piece));
  device.Subscribe(&sink, nullptr, 0xFFFFFFFF, 0);
  device.Poll(1);
  for (size_t at = 0; at < stream.size(); at += piece) printer.reads.push_back(stream.substr(at, piece));
  const PropertyList asked[] = {{prop::kStatusCode, 0, 0, nullptr}, {0x40010, 0, 0, nullptr}};
  auto* reply = testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0,
                                        testing::Lists(2, asked));
  if (device.GetPrinterData(reply) != 0) delete reply;
  device.Unsubscribe(sink);
  if (printer.faults != 0) __builtin_trap();
  return 0;
}
