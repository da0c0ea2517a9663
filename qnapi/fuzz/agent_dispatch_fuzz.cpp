// QNapi's dispatch of what an agent sends: notifications (job and status events of one
// printer object, agent events of every handle of the sender) and the replies to every
// asynchronous and synchronous request a handle makes, through the scripted fake agent on
// its own dispatcher thread, as the transport delivers them. Each callback reads what its
// contract hands it (texts, property lists by their counts and types, job records by count
// and level), so a value that points outside the message shows under AddressSanitizer.
//
// An input is a sequence of steps over two open printers (one local, one on server "srv",
// both subscribed): kind (1 byte), length (1 byte, and a second, high byte when the kind
// has bit 7 set), then that many bytes: a notification, or a selector byte (reply status,
// handle, job level) and the reply to the kind's request, or a message's parts (kinds 12
// to 14, below).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/qnapi_abi.h"
#include "contracts/portable/request_codes.h"
#include "qnapi/portable/agent_access.h"
#include "qnapi/tests/fake_agent_transport.h"
#include "tests/support/portable/fuzz_steps.h"

using namespace zp;
using zp::testing::Answer;
using zp::testing::BuildMessage;
using zp::testing::BytesValue;
using zp::testing::FakeAgentTransport;
using zp::testing::NumberValue;
using zp::testing::SentRequest;

namespace {

constexpr uint32_t kReply = 0x20000000;
constexpr uint32_t kTick = 0x1111;

uint8_t sink[0x20000];

size_t JobSize(uint32_t level) {
  switch (level) {
    case 0: return 4;
    case 4: return 132;
    case 5: return 160;
    default: return 0;
  }
}

void ReadLists(uint32_t count, const PropertyList* lists) {
  for (uint32_t l = 0; l < count; ++l)
    for (uint32_t v = 0; v < lists[l].count; ++v) {
      const PropertyValue& value = lists[l].values[v];
      if (value.type == kValueText && value.value)
        sink[0] ^= static_cast<uint8_t>(strnlen(ValueText(value), value.length));
      else if (value.type == kValueBytes && value.value && value.length)
        std::memcpy(sink, ValueBytes(value), value.length);
    }
}

void ReadText(const char* text) {
  if (text) sink[1] ^= static_cast<uint8_t>(std::strlen(text));
}

void QN_STDCALL OnData(void*, QNHandle, int32_t, const char* text, uint32_t count,
                       const PropertyList* lists) {
  ReadText(text);
  ReadLists(count, lists);
}
void QN_STDCALL OnJobs(void*, QNHandle, int32_t status, const char* text, uint32_t count,
                       uint32_t level, const void* records) {
  ReadText(text);
  if (status == 0 && records) {
    const uint64_t bytes = uint64_t{count} * JobSize(level);
    if (bytes <= sizeof sink) std::memcpy(sink, records, bytes);
  }
}
// The job record of a reply to a level-4 request.
void QN_STDCALL OnJob(void*, QNHandle, int32_t status, const char* text, uintptr_t,
                      uintptr_t, uintptr_t record) {
  ReadText(text);
  if (status == 0 && record) std::memcpy(sink, reinterpret_cast<const void*>(record), 132);
}
void QN_STDCALL OnSetJob(void*, QNHandle, int32_t, const char* text, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t) {
  ReadText(text);
}
void QN_STDCALL OnSetPrinter(void*, QNHandle, int32_t, uintptr_t, uintptr_t, uintptr_t) {}
void QN_STDCALL OnGetPrinter(void*, QNHandle, int32_t, uintptr_t, uintptr_t) {}
void QN_STDCALL OnNotification(void*, QNHandle, const char* text, uint32_t, uint32_t,
                               uint32_t, uint32_t count, const PropertyList* lists) {
  ReadText(text);
  ReadLists(count, lists);
}

FakeAgentTransport& Transport() {
  static FakeAgentTransport* transport = new FakeAgentTransport;  // its thread runs on
  return *transport;
}

// The answer to every request other than a connect during a step (a synchronous request
// answered -1702 is sent twice): the step's status and message; none between steps.
std::mutex answer_lock;
Answer next_answer;

// The connect reply of a printer object: its handle and flags in the information block.
std::vector<uint8_t> ConnectReply(uint32_t object) {
  std::vector<uint8_t> info(kDeviceInfoSize);
  StoreLe32(info.data(), object);
  StoreLe32(info.data() + 4, 0x80000040);
  return BuildMessage(QNRQ_CONNECT_PRINTER | kReply, kTick, object, nullptr, 0, 0,
                      {NumberValue(0), BytesValue(info)});
}

Answer Respond(const SentRequest& r) {
  if (r.code == QNRQ_CONNECT_PRINTER) {
    static const std::vector<uint8_t> laser = ConnectReply(0x10000007);
    static const std::vector<uint8_t> color = ConnectReply(0x10000008);
    return {0, r.data.at(0) == "Laser" ? laser : color};
  }
  std::lock_guard<std::mutex> hold(answer_lock);
  return next_answer;
}

void SetAnswer(uint8_t selector, const uint8_t* bytes, size_t length) {
  static const int32_t kStatuses[] = {0, 0, 0, -1702, -1062, -1460, -5, 1};
  std::lock_guard<std::mutex> hold(answer_lock);
  next_answer.status = kStatuses[selector & 7];
  next_answer.bytes.assign(bytes, bytes + length);
}

}  // namespace

// A quarantine of 8 MB instead of 256 MB: freed memory comes back soon, so an input does not
// fault in fresh pages for every allocation; a use of memory freed within the last 8 MB is
// still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

// The fake agent's thread allocates and frees across inputs, so libFuzzer's leak check
// after an input with more allocations than frees would run LeakSanitizer over and over
// (most of the time then); leaks are still reported when the process ends.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char no_leak_check[] = "-detect_leaks=0";
  args.insert(args.begin() + 1, no_leak_check);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakeAgentTransport& transport = Transport();
  AgentAccess access(transport, "OWN", "alice");
  access.set_sync_wait_ms(1000);
  transport.Attach(&access.connections());
  transport.SetResponder(Respond);
  QNHandle printers[2] = {};
  access.OpenPrinter2(0, OpenRequest{"Laser", nullptr, nullptr, "LPT1:"}, &printers[0]);
  access.OpenPrinter2(0, OpenRequest{"Color", "\\\\srv", "Color", "LPT1:"}, &printers[1]);
  for (QNHandle h : printers)
    access.With(h, kPrinterHandleKind, [](PrinterHandle* p) {
      return p->SetNotificationCallBack(nullptr, kNotifyJobs | kNotifyStatus | kNotifyAgentEvents,
                                        0, OnNotification, nullptr);
    });
  transport.Drain();
  PTSocket* socket = transport.open_sockets.empty() ? nullptr : transport.open_sockets[0];

  zp::test::FuzzSteps steps(data, size);
  zp::test::FuzzStep next;
  // At most 16 steps an input, whatever its length: each step waits for the dispatcher
  // thread.
  for (int n = 0; n < 16 && steps.Next(&next); ++n) {
    const uint8_t* step = next.data;
    const size_t length = next.length;
    uint8_t what = next.kind & 0x0F;
    // Kinds 12 to 14 carry a message's parts rather than its bytes: the message is packed
    // from them (an agent event or notification with one byte string; a job list reply; a
    // job record reply), so that values and their lengths vary without the framing having
    // to be hit by chance.
    std::vector<uint8_t> message(step, step + length);  // exact bounds for the sanitizer
    if (what >= 12 && what <= 14) {
      const size_t head = what == 14 ? 2 : 3;
      if (length < head) continue;
      const std::vector<uint8_t> value(step + head, step + length);
      if (what == 12) {
        const uint32_t objects[] = {0, 0x10000007, 0x10000008, 0x1234};
        message = BuildMessage(kNotifyCodeBit | step[0], kTick, objects[step[2] & 3], nullptr,
                               step[2] >> 2, step[1], {BytesValue(value)});
        what = 0;
      } else {
        std::vector<PropertyValue> values = {NumberValue(0), NumberValue(step[1])};
        if (what == 13) values.push_back(NumberValue(step[2]));
        values.push_back(BytesValue(value));
        message = BuildMessage(kReply, kTick, 0, "LPT1:", 0, 0, values);
        message.insert(message.begin(), step[0]);  // the selector
        what = what == 13 ? 2 : 3;
      }
    }
    if (what <= 1) {  // a notification from the local agent or from "srv"
      if (socket) transport.Notify(socket, what & 1 ? "SRV" : "own", message);
      continue;
    }
    // A synchronous request always gets an answer (an empty one would leave it waiting).
    const bool sync = what == 8 || what == 9;
    if (message.size() < (sync ? 2u : 1u)) continue;
    const uint8_t selector = message[0];
    SetAnswer(selector, message.data() + 1, message.size() - 1);
    const QNHandle handle = printers[(selector >> 3) & 1];
    const uint32_t levels[] = {0, 4, 5, 4};
    const uint32_t level = levels[(selector >> 4) & 3];
    access.With(handle, kPrinterHandleKind, [&](PrinterHandle* p) {
      switch (what) {
        case 2: return p->ListJobsAsync("LPT1:", 0, 500, level, OnJobs, nullptr);
        case 3: return p->ReadJobAsync("LPT1:", 7, 4, OnJob, nullptr);
        case 4: {
          PropertyValue ids[2] = {{2, 4, 0x2000}, {2, 4, 0x2001}};
          PropertyList list{0, 0, 2, ids};
          return p->ReadPrinterData("LPT1:", 1, &list, OnData, nullptr);
        }
        case 5: return p->ControlJobAsync("LPT1:", 7, 0, nullptr, 3, OnSetJob, nullptr);
        case 6: return p->ControlPrinter(0, 1, OnSetPrinter, nullptr);
        case 7: return p->ReadPrinter(2, OnGetPrinter, nullptr);
        case 8: {
          static uint8_t buffer[0x10000];
          uint32_t needed = 0, returned = 0;
          return p->ListJobs("LPT1:", 0, 500, level, buffer, sizeof buffer, &needed, &returned);
        }
        case 9: {
          static uint8_t buffer[160];
          uint32_t needed = 0;
          return p->ReadJob("LPT1:", 7, level, buffer, sizeof buffer, &needed);
        }
        default: {
          static uint8_t info[kPrinterInfoSize];
          return p->GetInfo(info);
        }
      }
    });
    transport.Drain();
    SetAnswer(0, nullptr, 0);
  }
  {
    std::lock_guard<std::mutex> hold(answer_lock);
    next_answer = {};
  }
  access.Shutdown();
  transport.Drain();
  transport.SetResponder(nullptr);
  transport.requests.clear();
  transport.opened_indexes.clear();
  return 0;
}
