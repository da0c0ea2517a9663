// A job-language device on LPT1 over the fakes of xkd_device_fakes.h, as the fuzz targets
// drive it: the printer scripted on a fake port, the converter's core, a host on the same
// clock, and a subscriber and a client whose replies a recording transport takes.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "agent/portable/pending_reply.h"
#include "agent/portable/xkd_device.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/xkd_device_fakes.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"

namespace zp::testing {

struct XkdDeviceOnFakePort {
  explicit XkdDeviceOnFakePort(std::string device_id = kFakeXkdDeviceId) {
    printer.clock = &clock;
    printer.device_id = std::move(device_id);
  }

  void Subscribe() { device.Subscribe(&sink, nullptr, 0xFFFFFFFF, 0); }
  void Unsubscribe() { device.Unsubscribe(sink); }
  // A client's read of the status code and of property 0x40010, answered through the
  // transport (or refused at once).
  void ReadProperties() {
    const PropertyList asked[] = {{prop::kStatusCode, 0, 0, nullptr}, {0x40010, 0, 0, nullptr}};
    OwnedReply reply =
        NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 1, Lists(2, asked));
    device.GetPrinterData(reply);  // a reply not taken is dropped here
  }

  struct Subscriber final : QNEventSink {
    bool IsSame(const QNEventSink& other) const override { return &other == this; }
  };

  FakeClock clock{5000};
  FakePrinter printer;
  CoreParser parser;
  FakeHost host{clock};
  FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  Subscriber sink;
  QNXkdDevice device{clock, LptAddress(1), "XKD", std::make_unique<FakePort>(printer), parser,
                     host};
};

}  // namespace zp::testing
