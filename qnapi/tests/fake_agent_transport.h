// A scripted fake agent behind the AgentTransport seam, for the native tests: it records
// every socket and request, and answers on a dispatcher thread of its own through a
// responder the test sets (or not at all), as the transport's dispatcher thread would.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contracts/portable/request_codes.h"
#include "qnapi/portable/agent_connections.h"
#include "qnapi/portable/agent_transport.h"
#include "transport/portable/message_codec.h"

namespace zp::testing {

// A request as the fake agent saw it: header words and list 0's values (numbers as they
// stand, texts and byte strings as bytes).
struct SentRequest {
  PTSocket* socket;
  PTAddress destination;
  uint32_t sequence;
  uintptr_t call;
  uint32_t code, id1, id2, param;
  std::string text;
  uint32_t list_count;
  std::vector<uint32_t> numbers;      // value words of list 0 (0 for data values)
  std::vector<std::string> data;      // data of list 0's values ("" for numbers)
  std::vector<uint16_t> types;
};

// A built message and the status its frame carries; no bytes: no answer.
struct Answer {
  int32_t status = 0;
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> BuildMessage(uint32_t code, uint32_t id1, uint32_t id2,
                                         const char* text, uint32_t param, uint32_t result,
                                         const std::vector<PropertyValue>& values,
                                         bool with_list = true) {
  std::vector<PropertyValue> copy = values;
  PropertyList list{0, 0, static_cast<uint32_t>(copy.size()), copy.empty() ? nullptr : copy.data()};
  const uint32_t count = with_list ? 1 : 0;
  PTMessageHeader header = MakeMessageHeader(code, id1, id2, text, param, result, count);
  std::vector<uint8_t> out(0x10000);
  out.resize(BuildMessageInto(header, count, &list, out.data(), out.size()));
  return out;
}

inline PropertyValue NumberValue(uint32_t n) { return {2, 4, n}; }
inline PropertyValue BytesValue(const std::vector<uint8_t>& bytes) {
  return {kValueBytes, static_cast<uint16_t>(bytes.size()),
          reinterpret_cast<uintptr_t>(bytes.data())};
}

class FakeAgentTransport : public AgentTransport {
 public:
  using Responder = std::function<Answer(const SentRequest&)>;

  FakeAgentTransport() : dispatcher_([this] { Run(); }) {}
  ~FakeAgentTransport() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    dispatcher_.join();
  }

  void Attach(AgentConnections* connections) { connections_ = connections; }
  void SetResponder(Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responder_ = std::move(responder);
  }
  // Sends fail with this error while it is negative (the agent's end-point is absent).
  void SetSendError(int32_t error) {
    std::lock_guard<std::mutex> hold(lock_);
    send_error_ = error;
  }

  // While sends are held, SendRequest waits before it writes, as a write waits for a
  // peer's mutex; HeldSends counts the sends waiting so.
  void HoldSends(bool hold) {
    std::lock_guard<std::mutex> g(gate_lock_);
    hold_sends_ = hold;
    gate_.notify_all();
  }
  void WaitForHeldSend() {
    std::unique_lock<std::mutex> g(gate_lock_);
    gate_.wait(g, [&] { return held_sends_ > 0; });
  }
  int HeldSends() {
    std::lock_guard<std::mutex> g(gate_lock_);
    return held_sends_;
  }

  int32_t OpenSocket(uint32_t index, PTSocket** socket) override {
    std::lock_guard<std::mutex> hold(lock_);
    sockets_.push_back(std::make_unique<char>(0));
    opened_indexes.push_back(index);
    *socket = reinterpret_cast<PTSocket*>(sockets_.back().get());
    open_sockets.push_back(*socket);
    return 0;
  }
  void CloseSocket(PTSocket* socket) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = open_sockets.begin(); it != open_sockets.end(); ++it)
      if (*it == socket) {
        open_sockets.erase(it);
        break;
      }
  }
  uint32_t SendRequest(PTSocket* socket, const PTAddress& destination, uint32_t code,
                       uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                       uint32_t list_count, const PropertyList* lists, uintptr_t call,
                       int32_t* error) override {
    {
      std::unique_lock<std::mutex> g(gate_lock_);
      if (hold_sends_) {
        ++held_sends_;
        gate_.notify_all();
        gate_.wait(g, [&] { return !hold_sends_; });
        --held_sends_;
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (send_error_ < 0) {
      *error = send_error_;
      return 0;
    }
    // Accepted as before, but counted: a library that sends on a socket it closed has
    // lost track of its connection.
    if (std::find(open_sockets.begin(), open_sockets.end(), socket) == open_sockets.end())
      ++sends_on_closed_sockets_;
    SentRequest sent{socket, destination, ++sequence_, call, code, id1, id2, param,
                     text ? text : "", list_count, {}, {}, {}};
    if (list_count > 0)
      for (uint32_t i = 0; i < lists[0].count; ++i) {
        const PropertyValue& v = lists[0].values[i];
        sent.types.push_back(v.type);
        if (v.type == kValueText)
          sent.data.emplace_back(reinterpret_cast<const char*>(v.value));
        else if (v.type == kValueBytes)
          sent.data.emplace_back(reinterpret_cast<const char*>(v.value), v.length);
        else
          sent.data.emplace_back();
        sent.numbers.push_back(IsDataValue(v.type) ? 0 : static_cast<uint32_t>(v.value));
      }
    requests.push_back(sent);
    if (responder_) tasks_.push_back([this, sent, r = responder_] {
      Answer a = r(sent);
      if (a.bytes.empty()) return;
      PTAddress sender = sent.destination;
      connections_->DispatchReply(sent.call, sent.socket, &sender, a.status, sent.sequence,
                                  a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
    });
    wake_.notify_all();
    return sent.sequence;
  }
  bool OnDispatcherThread() override { return std::this_thread::get_id() == dispatcher_.get_id(); }

  // Runs task on the dispatcher thread and waits for it.
  void RunOnDispatcher(std::function<void()> task) {
    auto done = std::make_shared<bool>(false);
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back([task, done, this] {
        task();
        std::lock_guard<std::mutex> h(lock_);
        *done = true;
        idle_.notify_all();
      });
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return *done; });
  }
  // Delivers a notification from computer (end-point 2) on socket.
  void Notify(PTSocket* socket, const char* computer, const std::vector<uint8_t>& message) {
    RunOnDispatcher([=, this] {
      PTAddress sender{};
      std::strncpy(sender.computer, computer, sizeof(sender.computer) - 1);
      sender.id = 2;
      connections_->DispatchNotification(socket, &sender, message.data(),
                                         static_cast<uint32_t>(message.size()));
    });
  }
  // Answers a request recorded earlier (one the responder left unanswered).
  void Reply(const SentRequest& request, int32_t status, const std::vector<uint8_t>& message) {
    RunOnDispatcher([=, this] {
      PTAddress sender = request.destination;
      connections_->DispatchReply(request.call, request.socket, &sender, status, request.sequence,
                                  message.data(), static_cast<uint32_t>(message.size()));
    });
  }
  void Drain() { RunOnDispatcher([] {}); }
  std::vector<SentRequest> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests;
  }
  size_t OpenSocketCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return open_sockets.size();
  }
  // Requests sent on a socket that was never opened or is closed.
  int SendsOnClosedSockets() {
    std::lock_guard<std::mutex> hold(lock_);
    return sends_on_closed_sockets_;
  }

  std::vector<uint32_t> opened_indexes;
  std::vector<PTSocket*> open_sockets;
  std::vector<SentRequest> requests;

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty() && stop_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      hold.unlock();
      task();
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  Responder responder_;
  AgentConnections* connections_ = nullptr;
  std::vector<std::unique_ptr<char>> sockets_;
  uint32_t sequence_ = 0;
  int32_t send_error_ = 0;
  int sends_on_closed_sockets_ = 0;
  bool stop_ = false;
  std::mutex gate_lock_;
  std::condition_variable gate_;
  bool hold_sends_ = false;
  int held_sends_ = 0;
  std::thread dispatcher_;
};

}  // namespace zp::testing
