// The SNMP device after the MIB access library: the values the library hands to the device's
// callbacks (status replies, property reads and their walks, traps, job notifications) come
// from the input, through the MIB manager that the agent puts between them.
//
// Input: a script of bytes. An action byte picks what happens next: a client reads up to
// four properties, the printer sends a trap or a job notification, the window thread polls
// after a silence, a discovery asks for the device's identity. Whenever the device waits for
// the library, each request it made is answered from the script: {u8 result, u8 count, count
// entries}, an entry {u8 handle (below 0x80: the request's handle of that number, else a u32
// handle follows), u8 value kind, u8 length, length bytes}. A script that has ended answers
// nothing: the request's answer is lost and the wait runs out on the fake clock. Traps and
// job notifications carry entries of the same form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/portable/device_registry.h"
#include "agent/portable/mib_device.h"
#include "agent/portable/mib_property_reads.h"
#include "agent/tests/mib_test_fakes.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/request_codes.h"

namespace {

using namespace zp;
using testing::FakeMibLibrary;
using testing::MibAnswer;
using testing::OwnedMibValue;

struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool Byte(uint8_t* out) {
    if (size == 0) return false;
    *out = *data++;
    --size;
    return true;
  }
  uint8_t ByteOr0() {
    uint8_t b = 0;
    Byte(&b);
    return b;
  }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | ByteOr0();
    return w;
  }
};

constexpr uint16_t kValueKinds[] = {kTagInteger, kTagOctetString, kTagCounter, kTagGauge,
                                    kTagTimeTicks, kTagNull, kTagObjectId, kTagIpAddress};
constexpr int32_t kResults[] = {0, kMibResultTimedOut, kMibResultNoSuchName, kMibResultGeneralError,
                                kMibResultBadValue};

// One value as the library lays it out: header, then its bytes (at least four).
OwnedMibValue Value(Script& s) {
  OwnedMibValue v;
  const uint16_t type = kValueKinds[s.ByteOr0() % 8];
  const uint8_t length = s.ByteOr0();
  v.storage.assign(kMibValueHeaderSize + (length < 4 ? 4 : length), 0);
  MibValue* value = v.get();
  value->type = type;
  value->length = length;
  for (uint8_t i = 0; i < length; ++i) ValueBytes(value)[i] = s.ByteOr0();
  return v;
}

// Entries {handle, value}; handles below 0x80 name one of `asked`.
std::vector<std::pair<MibObjectHandle, OwnedMibValue>> Entries(
    Script& s, const std::vector<MibObjectHandle>& asked) {
  std::vector<std::pair<MibObjectHandle, OwnedMibValue>> out;
  const uint8_t count = s.ByteOr0() % 9;
  for (uint8_t i = 0; i < count && s.size; ++i) {
    const uint8_t pick = s.ByteOr0();
    MibObjectHandle handle = pick < 0x80 && !asked.empty() ? asked[pick % asked.size()] : s.Word();
    out.emplace_back(handle, Value(s));
  }
  return out;
}

Script g_script;

// The device's reply event: a wait answers the requests waiting in the library from the
// script; a wait whose answers did not set the event passes on the fake clock.
class ScriptedEvent final : public ReplyEvent {
 public:
  ScriptedEvent(testing::FakeClock& clock, FakeMibLibrary& library)
      : clock_(clock), library_(library) {}
  void Set() override { set_ = true; }
  void Reset() override { set_ = false; }
  bool Wait(uint32_t milliseconds) override {
    while (!library_.pending.empty() && g_script.size) {
      FakeMibLibrary::Request r = library_.pending.front();
      library_.pending.pop_front();
      MibAnswer a;
      a.result = kResults[g_script.ByteOr0() % 5];
      a.entries = Entries(g_script, r.handles);
      library_.Answer(r, a);
    }
    library_.pending.clear();
    if (set_) return true;
    clock_.Advance(milliseconds);
    return false;
  }

 private:
  testing::FakeClock& clock_;
  FakeMibLibrary& library_;
  bool set_ = true;
};

constexpr uint32_t kReadable[] = {
    0x40037, 0x40038, 0x40062, 0x40026, 0x40018, 0x4000C, 0xE1, 0xE6,   0x20006, 0xDC,
    0xDF,    0x20001, 0x21003, 0x30010, 0x10003, 0x10004, 0x10001, 0x10040, 0x101};

struct Subscriber final : QNEventSink {
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_script = {data, size};
  testing::FakeClock clock(100000);
  FakeMibLibrary library(&clock);
  QNMibManager manager([] { return 1u; });
  MibProtoState record{kProtoUdp, 0, 0};
  manager.Start(library.Table(), 1, &record);
  const DeviceAddressPair printer = testing::MibAddress(2);
  auto device = std::make_unique<QNMibDevice>(clock, &manager, printer, "MIB",
                                              std::make_unique<ScriptedEvent>(clock, library));
  device->SetDeviceHandle(0x80020001);
  testing::FakeTransport transport;
  Subscriber sink;
  device->Subscribe(&sink, nullptr, 0xFFFFFFFF, 0);
  uint8_t action;
  for (int steps = 0; steps < 16 && g_script.Byte(&action); ++steps) {
    switch (action % 5) {
      case 0: {  // a client reads up to four properties
        const uint32_t n = 1 + g_script.ByteOr0() % 4;
        PropertyList lists[4] = {};
        for (uint32_t i = 0; i < n; ++i)
          lists[i].id = kReadable[g_script.ByteOr0() % (sizeof kReadable / sizeof kReadable[0])];
        OwnedReply reply = testing::NewClientReply(std::make_shared<AgentEndpoint>(transport, 1),
                                                   QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0,
                                                   testing::Lists(n, lists));
        device->GetPrinterData(reply);  // a reply not taken is dropped here
        break;
      }
      case 1: {  // a trap, from the printer or from another sender
        if (!library.trap_callback) break;
        const DeviceAddressPair from = testing::MibAddress(g_script.ByteOr0() % 2 ? 2 : 3);
        const int32_t generic = g_script.ByteOr0() % 8;
        const int32_t status = g_script.ByteOr0() % 2 ? 0 : kMibResultGeneralError;
        auto entries = Entries(g_script, {kMibStatusCode, kMibErrorCode, kMibOnlineState});
        std::vector<MibRowEntry> rows;
        for (auto& e : entries) rows.push_back({e.first, e.second.get(), 0, {}});
        library.trap_callback(&from, status, 0, 0, generic, 1, 0,
                              static_cast<uint16_t>(rows.size()), rows.data(),
                              library.trap_context);
        break;
      }
      case 2: {  // a job notification
        if (!library.job_callback) break;
        const uint32_t not_end = g_script.ByteOr0() % 2;
        auto entries = Entries(g_script, {kMibJobLine});
        std::vector<MibVarEntry> vars;
        for (auto& e : entries) vars.push_back({e.first, e.second.get()});
        library.job_callback(&printer, static_cast<uint16_t>(vars.size()), not_end, vars.data(),
                             library.job_context);
        break;
      }
      case 3:  // the window thread polls after a silence
        clock.Advance(70000);
        device->Poll(g_script.ByteOr0() % 6);
        break;
      case 4: {  // a discovery
        DiscoveredDevice found{};
        device->GetDeviceIdentity(&found);
        break;
      }
    }
  }
  device->Unsubscribe(sink);
  device.reset();
  manager.Shutdown();
  return 0;
}
