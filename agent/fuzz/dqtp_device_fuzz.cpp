// The control-protocol device after its library: what a printer answers, decoded by the
// library's own coder into the records the device receives, drives the device's status
// reads, property reads and writes (the conversions), its job mirror (job records) and its
// event handling. The library here answers every call at once from the input, on the calling
// thread, as the real one does after decoding the printer's packet.
//
// Input: a script of bytes. An action byte picks what a client or the window thread does
// next (a property read or write, an event report, job requests, a poll); every library call
// the device then makes takes the next answer from the script: {u8 status, u16 length
// (big-endian), length bytes of the packet's data}. The answer becomes a packet of the
// call's operation with that status and is decoded as the library decodes it; an answer
// the coder refuses, or a script that has ended, is a time-out (20), as the library reports
// a reply it dropped. Event reports are decoded the same way and go to the receiver the
// device registered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/portable/dqtp_device.h"
#include "agent/portable/dqtp_library.h"
#include "agent/portable/pending_reply.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"
#include "contracts/portable/request_codes.h"
#include "dqtpapi/portable/dqtp_coder.h"

namespace {

using namespace dqtp;

// The printer's answers, in the order the device asks.
struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool Byte(uint8_t* out) {
    if (size == 0) return false;
    *out = *data++;
    --size;
    return true;
  }
  // The next answer as a packet of `op`; false when the script has ended.
  bool Packet(uint16_t op, std::vector<uint8_t>* packet) {
    if (size < 3) {
      size = 0;
      return false;
    }
    const uint16_t status = data[0];
    size_t length = zp::LoadBe16(data + 1);
    data += 3;
    size -= 3;
    if (length > size) length = size;
    DqtpHeader h = MakeRequestHeader(op, 0, 0);
    h.message_class = 0;
    h.status = status;
    h.data_length = static_cast<uint16_t>(length);
    packet->assign(kHeaderSize, 0);
    EncodeHeader(h, packet->data());
    packet->insert(packet->end(), data, data + length);
    data += length;
    size -= length;
    return true;
  }
};

Script g_script;
DqtpCallback g_receiver = nullptr;
uintptr_t g_receiver_context = 0;
int g_end_point;

// A synchronous call: the answer decoded into the caller's record.
uint16_t Sync(uint16_t op, void* reply) {
  std::vector<uint8_t> packet;
  if (!g_script.Packet(op, &packet)) return kResultTimeout;
  const DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, reply);
  if (d.coder != kCoderDone) return kResultTimeout;
  return d.status;
}

// An asynchronous call: the answer decoded into a record of the library's, handed to the
// callback and freed when it returns.
uint16_t Async(uint16_t op, DqtpCallback callback, uintptr_t user) {
  std::vector<uint8_t> packet;
  if (!g_script.Packet(op, &packet)) {
    callback(user, kResultTimeout, nullptr);
    return kResultSuccess;
  }
  const DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
  if (d.coder != kCoderDone) {
    callback(user, kResultTimeout, nullptr);
    return kResultSuccess;
  }
  callback(user, d.status, d.record);
  FreeReply(op, d.record);
  return kResultSuccess;
}

uint16_t DQTP_STDCALL Bind(uint32_t, const DqtpAddress*, DqtpAddress*, const DqtpBindTiming*,
                           DqtpEndPointHandle* ep) {
  *ep = &g_end_point;
  return kResultSuccess;
}
uint16_t DQTP_STDCALL Unbind(DqtpEndPointHandle) {
  g_receiver = nullptr;
  return kResultSuccess;
}

#define SYNC_OP(name, op) \
  uint16_t DQTP_STDCALL name(DqtpEndPointHandle, const DqtpTarget*, const void*, void* reply) { \
    return Sync(op, reply);                                                                      \
  }
#define ASYNC_OP(name, op)                                                                 \
  uint16_t DQTP_STDCALL name(DqtpEndPointHandle, const DqtpTarget*, const void*,          \
                             DqtpCallback callback, uintptr_t user) {                     \
    return Async(op, callback, user);                                                      \
  }
SYNC_OP(Get, kOpGet)
ASYNC_OP(GetA, kOpGet)
SYNC_OP(Set, kOpSet)
SYNC_OP(ListAttributes, kOpListAttributes)
SYNC_OP(ListObjects, kOpListObjects)
SYNC_OP(ListObjectAttributes, kOpListObjectAttributes)
SYNC_OP(ExecuteMethod, kOpExecuteMethod)
ASYNC_OP(ExecuteMethodA, kOpExecuteMethod)
SYNC_OP(Enable, kOpEnable)
SYNC_OP(Disable, kOpDisable)
SYNC_OP(CancelJob, kOpCancelJob)
SYNC_OP(Reset, kOpReset)
#undef SYNC_OP
#undef ASYNC_OP

uint16_t DQTP_STDCALL Echo(DqtpEndPointHandle, const DqtpTarget*, const void* request,
                           void* reply) {
  std::vector<uint8_t> packet;
  if (!g_script.Packet(kOpEcho, &packet)) return kResultTimeout;
  // The echo's reply is read against its request's length.
  DqtpHeader h = MakeRequestHeader(kOpEcho, 0, 0);
  std::vector<uint8_t> sent;
  if (EncodeRequest(&h, request, &sent) != kCoderDone) return kResultBadArgument;
  const DecodeResult d = DecodePacket(packet.data(), packet.size(), sent.data(), sent.size(), reply);
  return d.coder == kCoderDone ? d.status : kResultTimeout;
}

uint16_t DQTP_STDCALL AppendToList(DqtpEndPointHandle, const DqtpTarget*, const void* request,
                                   void* reply) {
  const uint16_t r = Sync(kOpAppendToList, reply);
  if (r == kResultSuccess) {
    const auto* change = static_cast<const DqtpListChange*>(request);
    const auto* entry = static_cast<const DqtpRegistrationEntry*>(change->value);
    g_receiver = ReceiverCallback(entry->address);
    g_receiver_context = ReceiverContext(entry->address);
  }
  return r;
}
uint16_t DQTP_STDCALL DeleteFromListA(DqtpEndPointHandle, const DqtpTarget*, const void*,
                                      DqtpCallback callback, uintptr_t user) {
  g_receiver = nullptr;
  if (callback) callback(user, kResultSuccess, nullptr);  // none: the answer is not delivered
  return kResultSuccess;
}
void DQTP_STDCALL FreeMemory(void* p) { std::free(p); }

zp::DqtpLibrary MakeLibrary() {
  zp::DqtpLibrary library;
  zp::DqtpFunctions& f = library.functions;
  f.bind = Bind;
  f.unbind = Unbind;
  f.get = Get;
  f.get_async = GetA;
  f.set = Set;
  f.list_attributes = ListAttributes;
  f.list_objects = ListObjects;
  f.list_object_attributes = ListObjectAttributes;
  f.append_to_list = AppendToList;
  f.delete_from_list_async = DeleteFromListA;
  f.execute_method = ExecuteMethod;
  f.execute_method_async = ExecuteMethodA;
  f.enable = Enable;
  f.disable = Disable;
  f.echo = Echo;
  f.reset = Reset;
  f.cancel_job = CancelJob;
  f.free_memory = FreeMemory;
  library.loaded = true;
  return library;
}

// The readable properties but the table walks (their pauses hold the device's work; the
// table walk has a target of its own).
constexpr uint32_t kReadable[] = {
    0x10001, 0x10002, 0x10003, 0x10040, 0x30040, 0x10005, 0x10004, 0x30070, 0x10006,
    0x10030, 0x10031, 0x10032, 0x20001, 0x21001, 0x21002, 0x30010, 0x30015, 0x30016,
    0x30017, 0xE0,    0xE3,    0xE6,    0xF0,    0xF5,    0x104,   0x10A,   0x30020,
    0x30025, 0x30050, 0xD0,    0x40010, 0x40101, 0x40201, 0x40301, 0x10007, 0x10008,
    0xDF,    0xDE,    0x101,   0x50001};
constexpr uint32_t kWritable[] = {0x10030, 0x10006, 0x10040, 0xD0,    0xD5,    0x50001,
                                  0x40010, 0x40101, 0x10041, 0x10043, 0xD3};

struct Subscriber final : zp::QNEventSink {
  bool IsSame(const zp::QNEventSink& other) const override { return &other == this; }
};

zp::OwnedReply NewReply(zp::testing::FakeTransport& transport, uint32_t code,
                        zp::testing::RequestContent content) {
  return zp::testing::NewClientReply(std::make_shared<zp::AgentEndpoint>(transport, 1), code, 0, 0,
                                     0, std::move(content));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  static const DqtpLibrary library = MakeLibrary();
  g_script = {data, size};
  g_receiver = nullptr;
  testing::FakeClock clock(100000);
  testing::FakeTransport transport;
  QNDqtpDevice device(clock, library, testing::LoopbackAddress(46), "DQTP");
  device.SetDeviceHandle(0x80010001);
  device.SetReadWaitLimit(0);
  Subscriber sink;
  // The first subscriber binds, reads the names, registers for events, reads the status
  // and the job list.
  device.Subscribe(&sink, nullptr, 0xFFFFFFFF, 0);
  uint8_t action;
  for (int steps = 0; steps < 16 && g_script.Byte(&action); ++steps) {
    uint8_t a = 0, b = 0;
    switch (action % 8) {
      case 0: {  // a client reads up to four properties
        g_script.Byte(&a);
        const uint32_t n = 1 + a % 4;
        PropertyList lists[4] = {};
        for (uint32_t i = 0; i < n; ++i) {
          g_script.Byte(&b);
          lists[i].id = kReadable[b % (sizeof kReadable / sizeof kReadable[0])];
        }
        OwnedReply reply = NewReply(transport, QNRQ_GET_PRINTER_DATA, testing::Lists(n, lists));
        device.GetPrinterData(reply);  // a reply not taken is dropped here
        break;
      }
      case 1: {  // the printer sends an event report
        std::vector<uint8_t> packet;
        if (!g_script.Packet(kOpEventReport, &packet) || !g_receiver) break;
        const DecodeResult d = DecodePacket(packet.data(), packet.size(), nullptr, 0, nullptr);
        if (d.coder != kCoderDone || !d.decoded) break;
        g_receiver(g_receiver_context, kResultSuccess, d.record);
        FreeReply(kOpEventReport, d.record);
        break;
      }
      case 2: {  // a client lists the jobs
        g_script.Byte(&a);
        static const uint32_t kLevels[] = {0, 4, 5, 1};
        OwnedReply reply =
            NewReply(transport, QNRQ_ENUM_JOBS, testing::Numbers({0, 100, kLevels[a % 4]}, "Q"));
        device.EnumJobs(reply);  // a reply not taken is dropped here
        break;
      }
      case 3: {  // a client reads one job (u16 id, big-endian)
        g_script.Byte(&a);
        g_script.Byte(&b);
        uint8_t level = 0;
        g_script.Byte(&level);
        OwnedReply reply =
            NewReply(transport, QNRQ_GET_JOB,
                     testing::Numbers({uint32_t{a} << 8 | b, level % 2 ? 4u : 5u}, "Q"));
        device.GetJob(reply);  // a reply not taken is dropped here
        break;
      }
      case 4: {  // a client cancels a job (u16 id, big-endian)
        g_script.Byte(&a);
        g_script.Byte(&b);
        OwnedReply reply = NewReply(transport, QNRQ_SET_JOB,
                                    testing::JobChange(uint32_t{a} << 8 | b, 0, nullptr, 0, 3));
        device.SetJob(reply);  // a reply not taken is dropped here
        break;
      }
      case 5: {  // a client writes a property
        g_script.Byte(&a);
        g_script.Byte(&b);
        static const char kText[] = "Admin";
        PropertyValue value = b % 2 ? PropertyValue{kValueNumber, 4, b / 2u}
                                    : PropertyValue{kValueText, sizeof kText,
                                                    reinterpret_cast<uintptr_t>(kText)};
        PropertyList list{kWritable[a % (sizeof kWritable / sizeof kWritable[0])], 0, 1, &value};
        OwnedReply reply = NewReply(transport, QNRQ_SET_PRINTER_DATA, testing::Lists(1, &list));
        device.SetPrinterData(reply);  // a reply not taken is dropped here
        break;
      }
      case 6:  // the window thread polls after a silence
        clock.Advance(120000);
        device.Poll(3);
        break;
      case 7:
        device.RefreshJobs();
        break;
    }
  }
  device.Unsubscribe(sink);
  return 0;
}
