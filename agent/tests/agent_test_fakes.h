// Test doubles of the agent core's seams: a clock the test sets, a transport that records
// every message it is given in its packed form, and message building helpers.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "agent/portable/agent_endpoint.h"
#include "tests/support/portable/wait_until.h"
#include "agent/portable/agent_request.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "agent/portable/tick_clock.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_codec.h"

namespace zp::testing {

class FakeClock final : public TickClock {
 public:
  explicit FakeClock(uint32_t now = 1000) : now_(now) {}
  uint32_t Now() override { return now_.load(); }
  void Set(uint32_t now) { now_ = now; }
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  std::atomic<uint32_t> now_;
};

// Header and lists packed as they travel.
inline std::vector<uint8_t> PackMessage(uint32_t code, uint32_t id1, uint32_t id2,
                                        const char* text, uint32_t param, uint32_t result,
                                        uint32_t list_count, const PropertyList* lists) {
  const uint64_t size = PackedListsSize(lists, list_count);
  std::vector<uint8_t> out(60 + size);
  StoreLe32(&out[0], kMessageMarker);
  StoreLe32(&out[4], code);
  StoreLe32(&out[8], id1);
  StoreLe32(&out[12], id2);
  if (text) std::strncpy(reinterpret_cast<char*>(&out[16]), text, 31);
  StoreLe32(&out[48], param);
  StoreLe32(&out[52], result);
  StoreLe32(&out[56], list_count);
  if (list_count && !PackLists(lists, list_count, out.data() + 60, size, 60)) out.clear();
  return out;
}

// "00 20 00 00 ..." -> bytes; spaces and line breaks are ignored.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline PTAddress Address(const char* computer, uint32_t id) {
  PTAddress a{};
  std::strncpy(a.computer, computer, sizeof(a.computer) - 1);
  a.id = id;
  return a;
}

struct SentMessage {
  PTAddress to;
  bool reply;
  int32_t status;             // replies: the frame status
  std::vector<uint8_t> bytes; // header and lists as packed
  uint32_t Code() const { return LoadLe32(&bytes[4]); }
  uint32_t Id1() const { return LoadLe32(&bytes[8]); }
  uint32_t Id2() const { return LoadLe32(&bytes[12]); }
  uint32_t Param() const { return LoadLe32(&bytes[48]); }
  uint32_t Result() const { return LoadLe32(&bytes[52]); }
  uint32_t ListCount() const { return LoadLe32(&bytes[56]); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(&bytes[16])); }
};

// A subscriber that takes every event and keeps nothing.
class NullSink final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t, const char*, uint32_t, uint32_t, uint32_t,
             const PropertyList*) override {
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
};

class FakeTransport final : public AgentTransport {
 public:
  int32_t SendReply(const PTAddress& to, uint32_t request_code, uint32_t id1, uint32_t id2,
                    const char* text, uint32_t sequence, int32_t status, uint32_t list_count,
                    const PropertyList* lists) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back({to, true, status,
                     PackMessage(request_code | kReplyCodeBit, id1, id2, text, sequence, 0,
                                 list_count, lists)});
    if (reply_results_.empty()) return 0;
    const int32_t r = reply_results_.front();
    reply_results_.pop_front();
    return r;
  }
  int32_t SendNotify(const PTAddress& to, uint32_t code, uint32_t id1, uint32_t id2,
                     const char* text, uint32_t param, uint32_t result, uint32_t list_count,
                     const PropertyList* lists) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back({to, false, 0,
                     PackMessage(code | kNotifyCodeBit, id1, id2, text, param, result,
                                 list_count, lists)});
    return 0;
  }
  bool IsSenderAlive(const PTAddress& who) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++alive_questions_;
    return dead_.count(Key(who)) == 0;
  }
  // How often IsSenderAlive was asked.
  size_t AliveQuestions() {
    std::lock_guard<std::mutex> hold(mutex_);
    return alive_questions_;
  }

  void SetDead(const PTAddress& who) {
    std::lock_guard<std::mutex> hold(mutex_);
    dead_.insert(Key(who));
  }
  void QueueReplyResult(int32_t r) {
    std::lock_guard<std::mutex> hold(mutex_);
    reply_results_.push_back(r);
  }
  std::vector<SentMessage> Sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }
  std::vector<SentMessage> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<SentMessage> out;
    out.swap(sent_);
    return out;
  }

 private:
  static std::string Key(const PTAddress& a) {
    return std::string(a.computer, std::find(a.computer, a.computer + sizeof(a.computer), '\0')) +
           "#" + std::to_string(a.id);
  }
  std::mutex mutex_;
  std::vector<SentMessage> sent_;
  std::deque<int32_t> reply_results_;
  std::set<std::string> dead_;
  size_t alive_questions_ = 0;
};

}  // namespace zp::testing

namespace zp::testing {

// The values of a packed message's lists, for comparing reply shapes: "n<number>" for a
// number, "t<text>" for a text, "b<length>" for bytes; lists separated by " | ".
inline std::string DescribeLists(const std::vector<uint8_t>& message) {
  std::string out;
  const uint32_t lists = LoadLe32(&message[56]);
  for (uint32_t i = 0; i < lists; ++i) {
    const uint8_t* record = &message[60 + 16 * i];
    if (i) out += " | ";
    out += "#" + std::to_string(LoadLe32(record)) + ":";
    const uint32_t count = LoadLe32(record + 8);
    const uint32_t offset = LoadLe32(record + 12);
    for (uint32_t j = 0; j < count; ++j) {
      const uint8_t* v = &message[offset + 8 * j];
      const uint16_t type = LoadLe16(v);
      const uint16_t length = LoadLe16(v + 2);
      const uint32_t word = LoadLe32(v + 4);
      out += " ";
      if (type == kValueText)
        out += "t" + (length ? std::string(reinterpret_cast<const char*>(&message[word])) : "");
      else if (type == kValueBytes)
        out += "b" + std::to_string(length);
      else
        out += "n" + std::to_string(word) + (type == 2 ? "" : "(type " + std::to_string(type) + ")");
    }
  }
  return out;
}

// Waits until the condition holds (tests/support/portable/wait_until.h), looking every 2 ms:
// for tests of work on other threads, which check the result, never the time it took.
template <typename Condition>
auto WaitUntil(Condition&& condition) {
  return test::WaitUntil(condition, test::kHungMs, 2);
}

// What a request carries after its header, as its client sends it: its text, and its
// lists: a printer data request's property lists, or for the other forwarded requests one
// list of id 0 whose values are the request's numbers and data, in their places
// (agent_request.h). The values the lists point at stay the caller's.
struct RequestContent {
  const char* text = nullptr;
  std::vector<PropertyList> lists;
  std::vector<PropertyValue> values;  // when not empty: the values of the one list of id 0
};
// A printer data request's lists.
inline RequestContent Lists(uint32_t count, const PropertyList* lists, const char* text = nullptr) {
  return RequestContent{text, std::vector<PropertyList>(lists, lists + count), {}};
}
// A printer or job request's values: numbers (AgentNumberValue) and data (AgentBytesValue).
inline RequestContent Values(std::vector<PropertyValue> values, const char* text = nullptr) {
  return RequestContent{text, {}, std::move(values)};
}
inline RequestContent Numbers(std::initializer_list<uint32_t> numbers, const char* text = nullptr) {
  std::vector<PropertyValue> values;
  for (uint32_t n : numbers) values.push_back(AgentNumberValue(n));
  return Values(std::move(values), text);
}

// A job change's values: the job, the level, the job data and the command.
inline RequestContent JobChange(uint32_t job, uint32_t level, const uint8_t* data, uint16_t length,
                                uint32_t command, const char* text = nullptr) {
  return Values({AgentNumberValue(job), AgentNumberValue(level), AgentBytesValue(data, length),
                 AgentNumberValue(command)},
                text);
}

// The pending reply of a request from a client (computer, 2001), answered through the
// end-point: its code, the tick it was received at (a device drops a request that is too
// old when its turn comes), the handle it names, its sequence number and what it carries.
// Whoever takes it completes it.
inline OwnedReply NewClientReply(const std::shared_ptr<AgentEndpoint>& endpoint, uint32_t code,
                                 uint32_t received, uint32_t handle, uint32_t sequence,
                                 RequestContent content, const char* computer = "CLIENT") {
  auto request = std::make_unique<QNAgentRequest>();
  request->socket = endpoint;
  request->sender = Address(computer, 2001);
  request->sequence = sequence;
  request->received = received;
  request->header.marker = kMessageMarker;
  request->header.code = code;
  request->header.id2 = handle;
  if (content.text)
    std::strncpy(request->header.text, content.text, sizeof(request->header.text) - 1);
  request->lists = std::move(content.lists);
  request->values = std::move(content.values);
  if (!request->values.empty())
    request->lists.assign(1, PropertyList{0, 0, static_cast<uint32_t>(request->values.size()),
                                          request->values.data()});
  return std::make_unique<QNPendingReply>(std::move(request));
}
inline OwnedReply NewClientReply(const std::shared_ptr<AgentEndpoint>& endpoint, uint32_t code,
                                 uint32_t received, uint32_t handle = 0, uint32_t sequence = 0,
                                 const char* computer = "CLIENT") {
  return NewClientReply(endpoint, code, received, handle, sequence, {}, computer);
}

// A property read (QNRQ_GET_PRINTER_DATA) of that client, received at `received`.
inline OwnedReply NewPropertyReadReply(const std::shared_ptr<AgentEndpoint>& endpoint,
                                       uint32_t sequence, uint32_t received,
                                       RequestContent content = {}) {
  return NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, received, 0, sequence, std::move(content));
}

// The owner of a reply made for one call (an operation takes its reply from an owner): a
// reply the call did not take is dropped at the end of the statement.
inline OwnedReply& Owner(OwnedReply&& reply) { return reply; }

// A device's identity read (ReadIdentity) into *out: the result done gave, or
// kIdentityNotAnswered when done had not run by the time ReadIdentity returned (the read
// waits in the device's work; *out is then left alone).
inline constexpr int32_t kIdentityNotAnswered = 1;
inline int32_t ReadIdentityAtOnce(QNNetDevice& device, DiscoveredDevice* out) {
  auto record = std::make_shared<DiscoveredDevice>();
  auto result = std::make_shared<std::atomic<int32_t>>(kIdentityNotAnswered);
  device.ReadIdentity(record, [result](int32_t r) { *result = r; });
  const int32_t r = *result;
  if (r != kIdentityNotAnswered) *out = *record;
  return r;
}

}  // namespace zp::testing
