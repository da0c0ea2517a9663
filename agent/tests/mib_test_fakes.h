// Test doubles for the SNMP device: a scripted entry-point table whose requests are
// answered later, when the test (or the device's wait) delivers them, and a reply event on
// the fake clock whose wait delivers the answers due and otherwise lets the time pass.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/portable/mib_device.h"
#include "base/portable/byte_io.h"

namespace zp::testing {

// A MibValue with its storage.
struct OwnedMibValue {
  std::vector<uint8_t> storage;
  MibValue* get() {
    return storage.empty() ? nullptr : reinterpret_cast<MibValue*>(storage.data());
  }
};

inline OwnedMibValue MibInt(uint32_t n) {
  OwnedMibValue v;
  v.storage.resize(kMibValueHeaderSize + 4);
  auto* value = v.get();
  value->type = kTagInteger;
  value->length = 4;
  StoreLe32(ValueBytes(value), n);
  return v;
}

inline OwnedMibValue MibText(const std::string& text) {
  OwnedMibValue v;
  v.storage.resize(kMibValueHeaderSize + std::max<size_t>(text.size(), 4));
  auto* value = v.get();
  value->type = kTagOctetString;
  value->length = static_cast<uint16_t>(text.size());
  std::memcpy(ValueBytes(value), text.data(), text.size());
  return v;
}

// An SNMP printer at 127.0.0.last.
inline DeviceAddressPair MibAddress(uint8_t last, uint16_t port = 161) {
  return LoopbackAddress(last, port);
}

// One scripted answer: the result, the entries or rows (handle, value), and the time the
// printer takes before it answers.
struct MibAnswer {
  int32_t result = 0;
  std::vector<std::pair<MibObjectHandle, OwnedMibValue>> entries;
  uint32_t delay_ms = 0;
};

class FakeMibLibrary {
 public:
  explicit FakeMibLibrary(FakeClock* clock = nullptr) : clock_(clock) { current_ = this; }
  ~FakeMibLibrary() { current_ = nullptr; }

  RyMibEntryPoints Table() const {
    RyMibEntryPoints t{};
    t.RyMibInitialize = &FakeMibLibrary::FInitialize;
    t.RyMibTerminate = &FakeMibLibrary::FTerminate;
    t.RyMibRegisterTrap = &FakeMibLibrary::FRegisterTrap;
    t.RyMibSetTimeout = &FakeMibLibrary::FSetTimeout;
    t.RyMibWalk = &FakeMibLibrary::FWalk;
    t.RyMibAddCommunity = &FakeMibLibrary::FAddCommunity;
    t.RyMibUnregisterTrap = &FakeMibLibrary::FUnregisterTrap;
    t.RyMibOpen = &FakeMibLibrary::FOpen;
    t.RyMibClose = &FakeMibLibrary::FClose;
    t.RyMibGet = &FakeMibLibrary::FGet;
    t.RyMibSet = &FakeMibLibrary::FSet;
    t.RyMibGetByOid = &FakeMibLibrary::FGetByOid;
    t.RyMibSetByOid = &FakeMibLibrary::FSetByOid;
    t.RyMibOpenJobNotify = &FakeMibLibrary::FOpenJobNotify;
    t.RyMibCloseJobNotify = &FakeMibLibrary::FCloseJobNotify;
    return t;
  }

  struct Request {
    std::string kind;
    uint32_t session;
    uint16_t community;
    std::vector<MibObjectHandle> handles;
    std::string text;  // a set's value
    MibResponseCallback response;
    MibRowCallback rows;
    uintptr_t context;
    std::string Describe() const {
      char buffer[24];
      std::string line = kind;
      for (MibObjectHandle h : handles) {
        std::snprintf(buffer, sizeof(buffer), " %X", h);
        line += buffer;
      }
      if (!text.empty()) line += " \"" + text + "\"";
      return line;
    }
  };

  // Answers for requests of a kind ("get", "set", "walk") whose first object is `handle`,
  // given in order; a request without an answer gets none (the answer was lost, the
  // request is kept in `lost`).
  void Script(const std::string& kind, MibObjectHandle handle, MibAnswer answer) {
    script_[{kind, handle}].push_back(std::move(answer));
  }

  // Answers every request that has a scripted answer, including those the answers start,
  // as long as their delays fit in `within` ms; an answer that would come later is lost.
  // Returns the time the answers took.
  uint32_t DeliverAll(uint32_t within = 0xFFFFFFFFu) {
    uint32_t used = 0;
    while (!pending.empty()) {
      Request r = pending.front();
      pending.pop_front();
      auto it = script_.find({r.kind, r.handles.empty() ? 0 : r.handles[0]});
      if (it == script_.end() || it->second.empty()) {
        lost.push_back(r);
        continue;
      }
      MibAnswer a = std::move(it->second.front());
      it->second.pop_front();
      if (a.delay_ms > within - used) {
        lost.push_back(r);
        continue;
      }
      used += a.delay_ms;
      if (clock_ && a.delay_ms) clock_->Advance(a.delay_ms);
      Answer(r, a);
    }
    return used;
  }

  void Answer(const Request& r, MibAnswer& a) {
    if (r.response) {
      std::vector<MibVarEntry> entries;
      if (a.entries.empty())
        for (MibObjectHandle h : r.handles) entries.push_back({h, nullptr});
      for (auto& e : a.entries) entries.push_back({e.first, e.second.get()});
      r.response(&address, r.session, a.result, r.community,
                 static_cast<uint16_t>(entries.size()), entries.data(), r.context);
    } else {
      std::vector<MibRowEntry> rows;
      for (auto& e : a.entries) rows.push_back(MibRowEntry{e.first, e.second.get(), 0, {}});
      r.rows(&address, r.session, a.result, r.community, static_cast<uint16_t>(rows.size()),
             rows.data(), r.context);
    }
  }

  std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  int32_t initialize_result = 0;
  int32_t register_trap_result = 0;
  int32_t open_job_result = 0;
  int32_t open_result = 0;
  int32_t request_result = 0;
  uint32_t sessions = 0;  // sessions opened so far; the last one's number
  // The most sessions open at one time (the library's own limit is 64); 0: no limit.
  size_t session_limit = 0;
  std::set<uint32_t> open_sessions;
  DeviceAddressPair address{};
  MibTrapCallback trap_callback = nullptr;
  uintptr_t trap_context = 0;
  MibJobNotifyCallback job_callback = nullptr;
  uintptr_t job_context = 0;
  std::vector<std::string> calls;
  std::deque<Request> pending;
  std::deque<Request> lost;  // requests whose answer never came

 private:
  static int32_t ZP_MIB_API FInitialize(uint16_t n, MibProtoState* r) {
    std::string line = "init";
    for (uint16_t i = 0; i < n; ++i) line += " " + std::to_string(r[i].addrType);
    return C().Call(line, C().initialize_result);
  }
  static int32_t ZP_MIB_API FTerminate() { return C().Call("terminate", 0); }
  static int32_t ZP_MIB_API FRegisterTrap(MibTrapCallback cb, uintptr_t ctx) {
    C().trap_callback = cb;
    C().trap_context = ctx;
    return C().Call("register-trap", C().register_trap_result);
  }
  static int32_t ZP_MIB_API FUnregisterTrap() { return C().Call("unregister-trap", 0); }
  static int32_t ZP_MIB_API FSetTimeout(const MibTimeout* t) {
    return C().Call("timeout " + std::to_string(t->milliseconds) + " " +
                        std::to_string(t->retries), 0);
  }
  static int32_t ZP_MIB_API FOpen(uint32_t mode, uint32_t max, const DeviceAddressPair* a,
                                  uint32_t* s) {
    C().address = *a;
    if (C().session_limit != 0 && C().open_sessions.size() >= C().session_limit)
      return C().Call("open", kMibTooManySessions);
    if (C().open_result == 0) {
      *s = ++C().sessions;
      C().open_sessions.insert(*s);
    }
    return C().Call("open", C().open_result);
  }
  static int32_t ZP_MIB_API FClose(uint32_t s) {
    C().open_sessions.erase(s);
    // The library drops the session's outstanding requests without callbacks.
    for (auto it = C().pending.begin(); it != C().pending.end();)
      it = it->session == s ? C().pending.erase(it) : it + 1;
    return C().Call("close " + std::to_string(s), 0);
  }
  static int32_t ZP_MIB_API FGet(uint32_t s, uint16_t community, uint16_t n,
                                 const MibObjectHandle* h, MibResponseCallback cb, uintptr_t ctx) {
    Request r{"get", s, community, {}, "", cb, nullptr, ctx};
    for (uint16_t i = 0; i < n; ++i) r.handles.push_back(h[i]);
    return C().Queue(r);
  }
  static int32_t ZP_MIB_API FSet(uint32_t s, uint16_t community, uint16_t n,
                                 const MibVarEntry* e, MibResponseCallback cb, uintptr_t ctx) {
    Request r{"set", s, community, {}, "", cb, nullptr, ctx};
    for (uint16_t i = 0; i < n; ++i) {
      r.handles.push_back(e[i].handle);
      r.text = MibValueText(e[i].value);
    }
    return C().Queue(r);
  }
  static int32_t ZP_MIB_API FGetByOid(uint32_t, uint16_t, uint16_t, const MibRowEntry*,
                                      MibRowCallback, uintptr_t) {
    return C().Call("get-by-oid", 0);
  }
  static int32_t ZP_MIB_API FWalk(uint32_t s, uint16_t community, MibObjectHandle column,
                                  MibRowCallback cb, uintptr_t ctx) {
    return C().Queue(Request{"walk", s, community, {column}, "", nullptr, cb, ctx});
  }
  static int32_t ZP_MIB_API FSetByOid(uint32_t, uint16_t, uint16_t, const MibRowEntry*,
                                      MibRowCallback, uintptr_t) {
    return C().Call("set-by-oid", 0);
  }
  static int32_t ZP_MIB_API FAddCommunity(const char*, uint16_t* index) {
    *index = 4;
    return C().Call("add-community", 0);
  }
  static int32_t ZP_MIB_API FOpenJobNotify(MibJobNotifyCallback cb, uintptr_t ctx) {
    C().job_callback = cb;
    C().job_context = ctx;
    return C().Call("open-job", C().open_job_result);
  }
  static int32_t ZP_MIB_API FCloseJobNotify() { return C().Call("close-job", 0); }
  static FakeMibLibrary& C() { return *current_; }
  int32_t Call(const std::string& line, int32_t result) {
    calls.push_back(line);
    return result;
  }
  int32_t Queue(const Request& r) {
    calls.push_back(r.Describe());
    if (request_result == 0) pending.push_back(r);
    return request_result;
  }

  static inline FakeMibLibrary* current_ = nullptr;
  FakeClock* clock_;
  std::map<std::pair<std::string, MibObjectHandle>, std::deque<MibAnswer>> script_;
};

// The device's reply event on the fake clock: a wait delivers the answers due; when that
// does not set the event, the whole wait passes on the clock.
class FakeClockEvent final : public ReplyEvent {
 public:
  FakeClockEvent(FakeClock& clock, FakeMibLibrary& library) : clock_(clock), library_(library) {}
  void Set() override { set_ = true; }
  void Reset() override { set_ = false; }
  bool Wait(uint32_t milliseconds) override {
    ++waits;
    if (before_wait) {
      auto once = std::move(before_wait);
      before_wait = nullptr;
      once();
    }
    const uint32_t used = library_.DeliverAll(milliseconds);
    if (set_) return true;
    clock_.Advance(milliseconds - used);
    return false;
  }
  int waits = 0;
  std::function<void()> before_wait;  // runs once, at the start of the next wait

 private:
  FakeClock& clock_;
  FakeMibLibrary& library_;
  bool set_ = true;
};

// Holds the device's waits for the printer until the test, or a Set, lets them go; then
// waits on the fake clock as FakeClockEvent does (a printer that never answers spends the
// whole wait at once).
class GatedEvent final : public ReplyEvent {
 public:
  GatedEvent(FakeClock& clock, FakeMibLibrary& library) : inner_(clock, library) {}
  void Set() override {
    std::lock_guard<std::mutex> hold(mutex_);
    inner_.Set();
    open_ = true;
    changed_.notify_all();
  }
  void Reset() override {
    std::lock_guard<std::mutex> hold(mutex_);
    inner_.Reset();
  }
  bool Wait(uint32_t milliseconds) override {
    std::unique_lock<std::mutex> hold(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
    return inner_.Wait(milliseconds);
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True once a wait has begun (bounded only so that a hang fails).
  bool WaitForWaiter() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(1), [&] { return waiting_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  testing::FakeClockEvent inner_;
  bool open_ = false;
  bool waiting_ = false;
};

}  // namespace zp::testing
