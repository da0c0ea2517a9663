// A control-protocol library for the device tests: a printer held in memory behind a
// DqtpLibrary table. Like the real library it completes asynchronous requests and delivers
// event reports on threads of its own, and frees reply memory through its FreeMemory entry.
// Its end points are the library's too: one per printer address, shared by every caller
// that binds that address (a bind finds the open one and returns it), not counted, and
// closed for all of them by one Unbind, which first completes the requests still open on it
// with result 20 and then waits for every callback thread; a call naming an end point that
// is not open (closed, or never bound) answers 19, and its Unbind 10. Each end point has a
// handle of its own, never used again. One fake at a time (the table's entries are plain
// functions).
//
// The printer keeps its own registrations apart from the library's: a registration names
// the local address of the end point it came on (the library's receiver, the callback and
// context, stays in the library), an unbind does not withdraw it, and a deregistration the
// library does not know (no receiver on the end point) answers 11 and reaches no printer.
// Event reports go out by the printer's registrations to the end point that has the local
// address named, and there to every receiver the library keeps on it. A new end point may
// be given the local address of the last one closed (a port the system hands out again).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/portable/dqtp_job_records.h"
#include "agent/portable/dqtp_library.h"
#include "base/portable/byte_io.h"
#include "contracts/portable/dqtp_address.h"

namespace zp::testing {

class FakeDqtpLibrary {
 public:
  struct Job {
    uint32_t id;
    uint8_t state;
    uint8_t reason;
    std::string name;
  };
  struct Event {
    uint16_t id;
    uint32_t word;
    uint8_t byte;
    std::vector<uint8_t> octets;
  };

  FakeDqtpLibrary() {
    current_ = this;
    DqtpFunctions& f = library.functions;
    f.bind = Bind;
    f.unbind = Unbind;
    f.get_async = GetA;
    f.list_attributes = ListAttributes;
    f.list_object_attributes = ListObjectAttributes;
    f.list_objects = ListObjects;
    f.append_to_list = AppendToList;
    f.delete_from_list_async = DeleteFromListA;
    f.cancel_job = CancelJob;
    f.execute_method = ExecuteMethod;
    f.execute_method_async = ExecuteMethodA;
    f.enable = Enable;
    f.disable = Disable;
    f.echo = Echo;
    f.free_memory = FreeMemory;
    library.loaded = true;
    SetStatus(1, 10001, 0);
  }
  ~FakeDqtpLibrary() {
    JoinCallbacks();
    current_ = nullptr;
  }

  DqtpLibrary library;

  // --- the printer ---
  void SetStatus(uint8_t online, uint32_t code, uint8_t errors) {
    std::lock_guard<std::mutex> hold(mutex_);
    status_ = StatusOctets(online, code, errors);
  }
  static std::vector<uint8_t> StatusOctets(uint8_t online, uint32_t code, uint8_t errors) {
    std::vector<uint8_t> s(6 + 4 * errors + 1, 0);
    s[0] = online;
    StoreBe32(&s[1], code);
    s[5] = errors;
    return s;
  }
  void AddJob(uint32_t id, uint8_t state, uint8_t reason = 0, std::string name = "doc") {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back({id, state, reason, std::move(name)});
  }
  void RemoveJob(uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; }),
                jobs_.end());
  }

  // --- behaviour ---
  uint16_t bind_result = 1;
  uint16_t get_result = 1;           // what GetA answers at once
  uint16_t get_callback_result = 1;  // what its callback reports
  std::atomic<bool> answer_later{false};  // GetA accepted, answered by Unbind (20) or on command
  uint16_t answer_attribute = 0;     // nonzero: GetA's replies name it, whatever was asked
  uint16_t list_result = 1;          // ListObjectAttributes
  uint16_t list_answer_attribute = 0;  // nonzero: ListObjectAttributes answers it for every job
  uint16_t cancel_result = 1;
  // The next this many event registrations reach the printer and the library, and their
  // answers are lost: AppendToList answers 20 (the library's time-out).
  std::atomic<int> lose_registration_answers{0};
  // The next bind that makes an end point gives it the local address of the end point
  // closed last (when there is one).
  bool reuse_local_address = false;
  // false: Unbind drops the GetA calls still waiting without a callback, as the library may
  // when it closes an end point for good.
  bool unbind_answers_waiting = true;
  // Runs on the calling thread at each call, after it is recorded and before it answers
  // (set it before the device's threads start).
  std::function<void(const std::string& call)> on_call;

  // The printer sends an event report for each of its registrations, to the end point that
  // has the local address it names (none: the report is lost), where the library hands it
  // to every receiver it keeps, each from a thread of the library.
  void SendEvents(std::vector<Event> events) {
    std::vector<Receiver> receivers;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (const uintptr_t local : printer_registrations_)
        for (const EndPoint& e : end_points_)
          if (e.open && e.local == local)
            receivers.insert(receivers.end(), e.receivers.begin(), e.receivers.end());
    }
    for (const Receiver& r : receivers) SendEventsTo(r.callback, r.context, events);
  }
  void SendEventsTo(dqtp::DqtpCallback callback, uintptr_t context, std::vector<Event> events) {
    StartCallback([callback, context, events] {
      std::vector<dqtp::DqtpJobEventBody> job_bodies(events.size());
      std::vector<dqtp::DqtpEvent11Body> removed_bodies(events.size());
      std::vector<dqtp::DqtpEventEntry> entries(events.size());
      std::vector<std::vector<uint8_t>> octets(events.size());
      for (size_t i = 0; i < events.size(); ++i) {
        octets[i] = events[i].octets;
        const dqtp::DqtpOctets text{static_cast<uint8_t>(octets[i].size()),
                                    octets[i].empty() ? nullptr : octets[i].data()};
        job_bodies[i] = {events[i].word, events[i].byte, text};
        removed_bodies[i] = {events[i].word, events[i].byte, 0, text};
        entries[i] = {events[i].id, 8,
                      events[i].id == 11 ? static_cast<void*>(&removed_bodies[i])
                                         : static_cast<void*>(&job_bodies[i])};
      }
      dqtp::DqtpEventReport report{601, static_cast<uint8_t>(entries.size()), entries.data(), {}};
      callback(context, 1, &report);
    });
    std::lock_guard<std::mutex> hold(mutex_);
    delivered_.push_back(context);
  }
  // The contexts event reports were handed to, in order.
  std::vector<uintptr_t> Delivered() {
    std::lock_guard<std::mutex> hold(mutex_);
    return delivered_;
  }

  // The end points open now, and the binds made so far (those that made a new one and those
  // that found one).
  size_t OpenEndPoints() {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t n = 0;
    for (const EndPoint& e : end_points_) n += e.open ? 1 : 0;
    return n;
  }
  size_t Binds() {
    std::lock_guard<std::mutex> hold(mutex_);
    return binds_;
  }
  // Whether the handle names an end point that is open.
  bool IsOpen(dqtp::DqtpEndPointHandle ep) {
    std::lock_guard<std::mutex> hold(mutex_);
    return Find(ep) != nullptr;
  }

  // The GetA calls accepted with answer_later and not answered yet.
  size_t Waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return open_.size();
  }
  // Answers them now from callback threads with `result` (20: the printer's time-out).
  void AnswerWaiting(uint16_t result) { AnswerWaitingOn(nullptr, result); }

  // Runs work on a callback thread, as the library delivers completions.
  void StartCallback(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    threads_.emplace_back(std::move(work));
  }
  // Starts the completion of a request on ep unless ep was closed meanwhile (19), in one
  // step with the check, as the library takes a request: an Unbind either finds the thread
  // to wait for or makes the request fail.
  uint16_t StartCallbackOn(dqtp::DqtpEndPointHandle ep, std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Find(ep) == nullptr) return 19;
    threads_.emplace_back(std::move(work));
    return 1;
  }
  // Returns once no callback thread but the caller's own runs: also those another caller
  // took to join (two devices' Unbinds at once), unless the caller is itself a callback
  // thread being joined, whose joiner may be waiting for it.
  void JoinCallbacks() {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
      std::vector<std::thread> running;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
          if (it->get_id() == self) {
            ++it;
            continue;
          }
          being_joined_.push_back(it->get_id());
          running.push_back(std::move(*it));
          it = threads_.erase(it);
        }
        if (running.empty()) {
          if (std::find(being_joined_.begin(), being_joined_.end(), self) != being_joined_.end())
            return;
          joined_.wait(hold, [&] { return being_joined_.empty(); });
          const bool more = std::any_of(threads_.begin(), threads_.end(),
                                        [&](const std::thread& t) { return t.get_id() != self; });
          if (!more) return;
          continue;
        }
      }
      for (std::thread& t : running) {
        const std::thread::id id = t.get_id();
        t.join();
        std::lock_guard<std::mutex> hold(mutex_);
        being_joined_.erase(std::find(being_joined_.begin(), being_joined_.end(), id));
        joined_.notify_all();
      }
    }
  }

  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  // The threads that made the calls of this name, every one since the fake was made.
  std::vector<std::thread::id> CallersOf(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::thread::id> out;
    for (const auto& c : callers_)
      if (c.first == call) out.push_back(c.second);
    return out;
  }
  // The registrations the printer holds (the withdrawn ones and those of closed end points
  // alike are its to forget).
  size_t PrinterRegistrations() {
    std::lock_guard<std::mutex> hold(mutex_);
    return printer_registrations_.size();
  }
  // Makes the printer hold a registration naming this local address (one the printer kept
  // from an end point gone before).
  void HoldRegistrationFor(uintptr_t local) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::find(printer_registrations_.begin(), printer_registrations_.end(), local) ==
        printer_registrations_.end())
      printer_registrations_.push_back(local);
  }
  // The local address of the end point the handle names (open or closed), 0 for none.
  uintptr_t LocalAddressOf(dqtp::DqtpEndPointHandle ep) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const EndPoint& e : end_points_)
      if (e.handle == reinterpret_cast<uintptr_t>(ep)) return e.local;
    return 0;
  }
  // The calls (Bind aside) that named an end point that was not open then: one closed
  // before, or none at all.
  std::vector<std::string> CallsWithoutOpenEndPoint() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_without_end_point_;
  }
  // Whether a receiver is registered on an open end point.
  bool Registered() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const EndPoint& e : end_points_)
      if (e.open && !e.receivers.empty()) return true;
    return false;
  }
  dqtp::DqtpAddress last_bound{};  // read once the device's threads are done

 private:
  struct Receiver {
    dqtp::DqtpCallback callback;
    uintptr_t context;
  };
  struct EndPoint {
    uintptr_t handle;
    uintptr_t local;  // the local address the printer's registrations name
    dqtp::DqtpAddress remote;
    bool open;
    std::vector<Receiver> receivers;
  };
  struct OpenRead {
    dqtp::DqtpEndPointHandle ep;
    dqtp::DqtpCallback callback;
    uintptr_t user;
  };

  static FakeDqtpLibrary& F() { return *current_; }
  // The open end point the handle names, or null (mutex_ held).
  EndPoint* Find(dqtp::DqtpEndPointHandle ep) {
    for (EndPoint& e : end_points_)
      if (e.open && e.handle == reinterpret_cast<uintptr_t>(ep)) return &e;
    return nullptr;
  }
  bool Live(dqtp::DqtpEndPointHandle ep) {
    std::lock_guard<std::mutex> hold(mutex_);
    return Find(ep) != nullptr;
  }
  // Answers the GetA calls waiting on ep (all of them when ep is null).
  void AnswerWaitingOn(dqtp::DqtpEndPointHandle ep, uint16_t result) {
    std::vector<OpenRead> answered;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto it = open_.begin(); it != open_.end();) {
        if (ep != nullptr && it->ep != ep) {
          ++it;
          continue;
        }
        answered.push_back(*it);
        it = open_.erase(it);
      }
    }
    for (const OpenRead& o : answered)
      StartCallback([o, result] { o.callback(o.user, result, nullptr); });
  }
  // Records a call on an end point, noted when the end point is not open (mutex_ held).
  void Record(const std::string& text, dqtp::DqtpEndPointHandle ep) {
    calls_.push_back(text);
    callers_.emplace_back(text, std::this_thread::get_id());
    if (Find(ep) == nullptr) calls_without_end_point_.push_back(text);
  }
  void Call(const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back(text);
      callers_.emplace_back(text, std::this_thread::get_id());
    }
    if (on_call) on_call(text);
  }
  void Call(const std::string& text, dqtp::DqtpEndPointHandle ep) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Record(text, ep);
    }
    if (on_call) on_call(text);
  }

  // Reply memory: one block per reply, freed through FreeMemory.
  struct Storage {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<dqtp::DqtpOctets> octets;
    std::vector<std::vector<uint8_t>> records;
    std::vector<dqtp::DqtpAttributeEntry> entries;
    std::vector<dqtp::DqtpObjectAttributeEntry> object_entries;
    std::vector<uint32_t> objects;
    void* Octets(const std::string& s) {
      bytes.emplace_back(s.begin(), s.end());
      records.emplace_back(sizeof(dqtp::DqtpOctets));
      dqtp::DqtpOctets o{static_cast<uint8_t>(s.size()), bytes.back().data()};
      std::memcpy(records.back().data(), &o, sizeof o);
      return records.back().data();
    }
    template <typename T>
    void* Record(const T& value) {
      records.emplace_back(sizeof(T));
      std::memcpy(records.back().data(), &value, sizeof(T));
      return records.back().data();
    }
  };
  static void Hand(Storage* s, dqtp::DqtpMemoryBlock* block) {
    block->pointer = s;
    block->flags = dqtp::kBlockAllocated;
  }
  static void DQTP_STDCALL FreeMemory(void* p) { delete static_cast<Storage*>(p); }

  // The decoded job attribute as the library lays it out.
  void* JobAttribute(Storage* s, const Job& j, uint16_t attribute) {
    struct State {
      uint8_t state, reason, third;
      dqtp::DqtpOctets text;
    };
    switch (attribute) {
      case kDqtpJobUser:
      case kDqtpJobName: {
        s->bytes.emplace_back(j.name.begin(), j.name.end());
        return s->Record(dqtp::DqtpPackedOctetsValue{0, static_cast<uint8_t>(j.name.size()),
                                                     s->bytes.back().data()});
      }
      case kDqtpJobStateAttribute: return s->Record(State{j.state, j.reason, 0, {0, nullptr}});
      case kDqtpJobValue2004: return s->Record(uint16_t{2});
      case kDqtpJobValue2023: return s->Record(uint16_t{3});
      case kDqtpJobValue2006: return s->Record(uint32_t{4096});
      case kDqtpJobTime: {
        const uint32_t words[2] = {0x7CECC400, 0x0E1E4E2A};
        return s->Record(words);
      }
      case kDqtpJobDocument: return s->Octets("file.txt");
      default: return nullptr;
    }
  }

  static uint16_t DQTP_STDCALL Bind(uint32_t, const dqtp::DqtpAddress* remote, dqtp::DqtpAddress*,
                                    const dqtp::DqtpBindTiming*, dqtp::DqtpEndPointHandle* ep) {
    F().Call("Bind");
    std::lock_guard<std::mutex> hold(F().mutex_);
    F().last_bound = *remote;
    if (F().bind_result != 1) return F().bind_result;
    ++F().binds_;
    for (EndPoint& e : F().end_points_) {
      if (!e.open || !dqtp::SameAddress(e.remote, *remote)) continue;
      *ep = reinterpret_cast<dqtp::DqtpEndPointHandle>(e.handle);  // shared, not counted
      return 1;
    }
    const uintptr_t handle = 0x1000 + 0x10 * F().end_points_.size();
    uintptr_t local = handle;
    if (F().reuse_local_address && F().closed_local_ != 0) local = F().closed_local_;
    F().reuse_local_address = false;
    F().end_points_.push_back(EndPoint{handle, local, *remote, true, {}});
    *ep = reinterpret_cast<dqtp::DqtpEndPointHandle>(handle);
    return 1;
  }
  static uint16_t DQTP_STDCALL Unbind(dqtp::DqtpEndPointHandle ep) {
    F().Call("Unbind", ep);
    {
      std::lock_guard<std::mutex> hold(F().mutex_);
      EndPoint* e = F().Find(ep);
      if (e == nullptr) return 10;
      // Closed for every caller that bound it; the printer keeps its registrations.
      e->open = false;
      e->receivers.clear();
      F().closed_local_ = e->local;
      if (!F().unbind_answers_waiting)
        F().open_.erase(std::remove_if(F().open_.begin(), F().open_.end(),
                                       [&](const OpenRead& o) { return o.ep == ep; }),
                        F().open_.end());
    }
    F().AnswerWaitingOn(ep, 20);
    F().JoinCallbacks();
    return 1;
  }
  static uint16_t DQTP_STDCALL GetA(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                    const void* request, dqtp::DqtpCallback cb, uintptr_t user) {
    const auto* q = static_cast<const dqtp::DqtpAttributeRequest*>(request);
    F().Call("GetA " + std::to_string(q->object) + "/" + std::to_string(q->attribute), ep);
    if (!F().Live(ep)) return 19;
    if (F().get_result != 1) return F().get_result;
    if (F().answer_later) {
      std::lock_guard<std::mutex> hold(F().mutex_);
      if (F().Find(ep) == nullptr) return 19;  // closed since the check above
      F().open_.push_back({ep, cb, user});
      return 1;
    }
    const uint16_t result = F().get_callback_result;
    std::vector<uint8_t> status;
    {
      std::lock_guard<std::mutex> hold(F().mutex_);
      status = F().status_;
    }
    const uint16_t attribute = F().answer_attribute ? F().answer_attribute : q->attribute;
    const uint32_t object = q->object;
    return F().StartCallbackOn(ep, [=] {
      dqtp::DqtpByteByteOctets value{5, 0, {static_cast<uint8_t>(status.size()),
                                            const_cast<uint8_t*>(status.data())}};
      std::string text = attribute == 124 ? "ZP-SIM 1000" : attribute == 118 ? "SIM-PRINTER" : "";
      dqtp::DqtpOctets octets{static_cast<uint8_t>(text.size()),
                              reinterpret_cast<uint8_t*>(text.data())};
      dqtp::DqtpAttributeReply reply{object, attribute,
                                     attribute == 126 ? static_cast<void*>(&value) : &octets, {}};
      cb(user, result, result == 1 ? &reply : nullptr);
    });
  }
  static uint16_t DQTP_STDCALL ListAttributes(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                              const void* request, void* reply) {
    const auto* q = static_cast<const dqtp::DqtpListAttributesRequest*>(request);
    F().Call("ListAttributes " + std::to_string(q->object), ep);
    if (!F().Live(ep)) return 19;
    auto* r = static_cast<dqtp::DqtpAttributeListReply*>(reply);
    auto* s = new Storage;
    std::lock_guard<std::mutex> hold(F().mutex_);
    if (q->object == 601) {
      s->entries.push_back({124, s->Octets("ZP-SIM 1000")});
      s->entries.push_back({118, s->Octets("SIM-PRINTER")});
    } else {
      auto it = std::find_if(F().jobs_.begin(), F().jobs_.end(),
                             [&](const Job& j) { return j.id == q->object; });
      if (it == F().jobs_.end()) {
        delete s;
        return 8;
      }
      for (uint16_t i = 0; i < q->count; ++i)
        if (void* v = F().JobAttribute(s, *it, q->attributes[i]))
          s->entries.push_back({q->attributes[i], v});
    }
    r->object = q->object;
    r->count = static_cast<uint16_t>(s->entries.size());
    r->entries = s->entries.data();
    Hand(s, &r->block);
    return 1;
  }
  static uint16_t DQTP_STDCALL ListObjectAttributes(dqtp::DqtpEndPointHandle ep,
                                                    const dqtp::DqtpTarget*, const void* request,
                                                    void* reply) {
    const auto* q = static_cast<const dqtp::DqtpListObjectAttributesRequest*>(request);
    F().Call("ListObjectAttributes " + std::to_string(q->object_class) + " x" +
             std::to_string(q->count), ep);
    if (!F().Live(ep)) return 19;
    if (F().list_result != 1) {
      const uint16_t r = F().list_result;
      return r;
    }
    auto* r = static_cast<dqtp::DqtpObjectAttributeReply*>(reply);
    auto* s = new Storage;
    std::lock_guard<std::mutex> hold(F().mutex_);
    for (const Job& j : F().jobs_)
      for (uint16_t i = 0; i < q->count; ++i) {
        const uint16_t a = F().list_answer_attribute ? F().list_answer_attribute : q->attributes[i];
        if (void* v = F().JobAttribute(s, j, a)) s->object_entries.push_back({j.id, a, v});
      }
    r->count = static_cast<uint16_t>(s->object_entries.size());
    r->entries = s->object_entries.data();
    Hand(s, &r->block);
    return 1;
  }
  static uint16_t DQTP_STDCALL ListObjects(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                           const void*, void* reply) {
    F().Call("ListObjects", ep);
    if (!F().Live(ep)) return 19;
    auto* r = static_cast<dqtp::DqtpObjectListReply*>(reply);
    auto* s = new Storage;
    std::lock_guard<std::mutex> hold(F().mutex_);
    for (const Job& j : F().jobs_) s->objects.push_back(j.id);
    r->count = static_cast<uint16_t>(s->objects.size());
    r->objects = s->objects.data();
    Hand(s, &r->block);
    return 1;
  }
  // The registration reaches the library and the printer before the call waits for the
  // printer's answer (on_call), as the library sends it: a deregistration meanwhile finds it.
  static uint16_t DQTP_STDCALL AppendToList(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                            const void* request, void*) {
    const auto* q = static_cast<const dqtp::DqtpListChange*>(request);
    const auto* entry = static_cast<const dqtp::DqtpRegistrationEntry*>(q->value);
    bool sent = false;
    {
      std::lock_guard<std::mutex> hold(F().mutex_);
      F().Record("AppendToList", ep);
      if (EndPoint* e = F().Find(ep)) {
        const Receiver r{dqtp::ReceiverCallback(entry->address),
                         dqtp::ReceiverContext(entry->address)};
        if (std::none_of(e->receivers.begin(), e->receivers.end(), [&](const Receiver& known) {
              return known.callback == r.callback && known.context == r.context;
            }))
          e->receivers.push_back(r);
        // The printer replaces a registration of the same address.
        auto& held = F().printer_registrations_;
        if (std::find(held.begin(), held.end(), e->local) == held.end()) held.push_back(e->local);
        sent = true;
      }
    }
    if (F().on_call) F().on_call("AppendToList");
    if (!sent) return 19;
    if (!F().Live(ep)) return 20;  // unbound while it waited for the answer
    int lose = F().lose_registration_answers.load();
    while (lose > 0 && !F().lose_registration_answers.compare_exchange_weak(lose, lose - 1)) {
    }
    return lose > 0 ? 20 : 1;
  }
  static uint16_t DQTP_STDCALL DeleteFromListA(dqtp::DqtpEndPointHandle ep,
                                               const dqtp::DqtpTarget*, const void* request,
                                               dqtp::DqtpCallback cb, uintptr_t user) {
    F().Call("DeleteFromListA", ep);
    const auto* q = static_cast<const dqtp::DqtpListRemoval*>(request);
    const auto* entry = static_cast<const dqtp::DqtpRegistrationEntry*>(q->pointer);
    std::lock_guard<std::mutex> hold(F().mutex_);
    EndPoint* e = F().Find(ep);
    if (e == nullptr) return 19;
    const dqtp::DqtpCallback callback = dqtp::ReceiverCallback(entry->address);
    const uintptr_t context = dqtp::ReceiverContext(entry->address);
    const auto known = std::remove_if(e->receivers.begin(), e->receivers.end(), [&](const Receiver& r) {
      return r.callback == callback && r.context == context;
    });
    // A registration the library does not know: nothing is sent.
    if (known == e->receivers.end()) return 11;
    e->receivers.erase(known, e->receivers.end());
    F().printer_registrations_.erase(std::remove(F().printer_registrations_.begin(),
                                                 F().printer_registrations_.end(), e->local),
                                     F().printer_registrations_.end());
    // Without a callback the answer is not delivered.
    if (cb) F().threads_.emplace_back([cb, user] { cb(user, 1, nullptr); });
    return 1;
  }
  static uint16_t DQTP_STDCALL CancelJob(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                         const void* request, void*) {
    const uint32_t job = *static_cast<const uint32_t*>(request);
    F().Call("CancelJob " + std::to_string(job), ep);
    if (!F().Live(ep)) return 19;
    if (F().cancel_result == 1) F().RemoveJob(job);
    return F().cancel_result;
  }
  static uint16_t DQTP_STDCALL ExecuteMethod(dqtp::DqtpEndPointHandle ep,
                                             const dqtp::DqtpTarget*, const void* request, void*) {
    const auto* q = static_cast<const dqtp::DqtpMethodRequest*>(request);
    std::string text = "ExecuteMethod " + std::to_string(q->object) + "/" + std::to_string(q->method);
    for (uint16_t i = 0; i < q->parameter_length; ++i)
      text += " " + std::to_string(static_cast<const uint8_t*>(q->parameters)[i]);
    F().Call(text, ep);
    return F().Live(ep) ? 1 : 19;
  }
  static uint16_t DQTP_STDCALL ExecuteMethodA(dqtp::DqtpEndPointHandle ep,
                                              const dqtp::DqtpTarget*, const void* request,
                                              dqtp::DqtpCallback cb, uintptr_t user) {
    const auto* q = static_cast<const dqtp::DqtpMethodRequest*>(request);
    F().Call("ExecuteMethodA " + std::to_string(q->method), ep);
    if (!F().Live(ep)) return 19;
    std::vector<uint8_t> result(28, 0);
    StoreBe32(&result[16], 2);
    StoreBe32(&result[20], 4);
    StoreBe32(&result[24], 8388608);
    const uint16_t method = q->method;
    return F().StartCallbackOn(ep, [=]() mutable {
      dqtp::DqtpMethodReply reply{601, method, result.data(), static_cast<uint16_t>(result.size()), {}};
      cb(user, 1, &reply);
    });
  }
  static uint16_t DQTP_STDCALL Enable(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                      const void* request, void*) {
    F().Call("Enable " + std::to_string(*static_cast<const uint32_t*>(request)), ep);
    return F().Live(ep) ? 1 : 19;
  }
  static uint16_t DQTP_STDCALL Disable(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                       const void* request, void*) {
    F().Call("Disable " + std::to_string(*static_cast<const uint32_t*>(request)), ep);
    return F().Live(ep) ? 1 : 19;
  }
  static uint16_t DQTP_STDCALL Echo(dqtp::DqtpEndPointHandle ep, const dqtp::DqtpTarget*,
                                    const void*, void*) {
    F().Call("Echo", ep);
    return F().Live(ep) ? 1 : 19;
  }

  static inline FakeDqtpLibrary* current_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::string, std::thread::id>> callers_;
  std::vector<uint8_t> status_;
  std::vector<Job> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> being_joined_;  // taken from threads_ by a JoinCallbacks
  std::condition_variable joined_;
  std::vector<OpenRead> open_;
  std::vector<EndPoint> end_points_;  // every end point made, the closed ones too
  size_t binds_ = 0;
  uintptr_t closed_local_ = 0;                  // the local address of the last end point closed
  std::vector<uintptr_t> printer_registrations_;  // the local addresses they name
  std::vector<uintptr_t> delivered_;              // the contexts reports were handed to
  std::vector<std::string> calls_without_end_point_;
};

}  // namespace zp::testing
