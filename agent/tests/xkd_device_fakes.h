// Test doubles of the job-language device's seams: the converter's portable core behind
// XkdParser, a printer scripted by the test behind a fake port (reads follow a script and
// spend the port's read time-out on an injected clock when it is empty), and a host whose
// pauses advance that clock. Used by the device's tests and its fuzz target.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/port_io.h"
#include "agent/portable/xkd_device_host.h"
#include "agent/portable/xkd_device_id.h"
#include "agent/portable/xkd_parser_seam.h"
#include "xkdparse/portable/command_builder.h"
#include "xkdparse/portable/reply_parser.h"

namespace zp::testing {

inline constexpr char kFakeXkdDeviceId[] = "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;CLS:PRINTER;";

// The converter's portable core behind the device's seam.
class CoreParser final : public XkdParser {
 public:
  uint32_t BuildText(const PropertyList* lists, uint32_t count, uint32_t option,
                     std::string* text) override {
    return BuildXkdCommands(lists, count, option, state_, *text);
  }
  uint32_t ParseText(const char* text, uint32_t length, uint32_t option, PropertyList** lists,
                     uint32_t* count) override {
    ParsedReply reply;
    const uint32_t r = ParseXkdReply(text, length, option, state_, reply);
    if (r != 0) return r;
    items_ = std::move(reply.items);
    lists_.clear();
    values_.clear();
    for (const MailItem& item : items_) {
      auto& v = values_.emplace_back();
      for (uint32_t n : item.numbers) v.push_back({kValueNumber, 4, n});
      for (const std::string& t : item.texts)
        v.push_back({kValueText, static_cast<uint16_t>(t.size()),
                     reinterpret_cast<uintptr_t>(t.c_str())});
    }
    for (size_t i = 0; i < items_.size(); ++i)
      lists_.push_back({items_[i].id, 0, static_cast<uint32_t>(values_[i].size()),
                        values_[i].empty() ? nullptr : values_[i].data()});
    *lists = lists_.empty() ? nullptr : lists_.data();
    *count = static_cast<uint32_t>(lists_.size());
    return 0;
  }
  void FreeLists(PropertyList*, uint32_t) override {
    lists_.clear();
    values_.clear();
    items_.clear();
  }

 private:
  XkdConverterState state_;
  std::vector<MailItem> items_;
  std::deque<std::vector<PropertyValue>> values_;
  std::vector<PropertyList> lists_;
};

// What the fake printer on the fake port does; owned by the test.
struct FakePrinter {
  FakeClock* clock = nullptr;
  std::string device_id = kFakeXkdDeviceId;
  bool id_supported = true;
  uint32_t open_error = 0;  // nonzero: opening fails with it
  bool open = false;
  int opens = 0;
  int port_touches = 0;   // every operation on the port
  int faults = 0;         // calls a device must not make (wrong name or handle, closed port)
  std::string written;    // everything written since the last TakeWritten
  std::deque<std::string> reads;  // what each read returns; "" a silent read
  // Called with each write; may queue reads.
  std::function<void(const std::string&)> on_write;
  // Called at each read, before it answers.
  std::function<void()> on_read;

  std::string TakeWritten() {
    std::string out;
    out.swap(written);
    return out;
  }
};

class FakePort final : public PortIo {
 public:
  explicit FakePort(FakePrinter& printer) : p_(printer) {}
  bool Open(const char* name, uint32_t, PortHandle* handle) override {
    ++p_.port_touches;
    if (std::strcmp(name, "LPT1:") != 0) ++p_.faults;
    if (p_.open_error) return Fail(p_.open_error);
    if (p_.open) ++p_.faults;  // opened twice
    p_.open = true;
    ++p_.opens;
    *handle = 0x44;
    return true;
  }
  bool Close(PortHandle handle) override {
    ++p_.port_touches;
    if (handle != 0x44u) ++p_.faults;
    p_.open = false;
    return true;
  }
  bool Read(PortHandle, void* buffer, uint32_t size, uint32_t* count) override {
    ++p_.port_touches;
    if (!p_.open) ++p_.faults;
    if (p_.on_read) p_.on_read();
    *count = 0;
    if (p_.reads.empty() || p_.reads.front().empty()) {
      if (!p_.reads.empty()) p_.reads.pop_front();
      p_.clock->Advance(1000);  // the port's read time-out
      return true;
    }
    std::string& next = p_.reads.front();
    *count = static_cast<uint32_t>(std::min<size_t>(size, next.size()));
    std::memcpy(buffer, next.data(), *count);
    next.erase(0, *count);
    if (next.empty()) p_.reads.pop_front();
    return true;
  }
  bool Write(PortHandle, const void* data, uint32_t size, uint32_t* count) override {
    ++p_.port_touches;
    if (!p_.open) ++p_.faults;
    const std::string text(static_cast<const char*>(data), size);
    p_.written += text;
    *count = size;
    if (p_.on_write) p_.on_write(text);
    return true;
  }
  bool Control(PortHandle, uint32_t code, const void*, uint32_t, void* out, uint32_t out_size,
               uint32_t* count) override {
    ++p_.port_touches;
    if (code != kQueryDeviceIdControl) ++p_.faults;
    if (!p_.id_supported) return Fail(50);
    *count = static_cast<uint32_t>(std::min<size_t>(out_size, p_.device_id.size()));
    std::memcpy(out, p_.device_id.data(), *count);
    return true;
  }

 private:
  FakePrinter& p_;
};

class FakeHost final : public XkdDeviceHost {
 public:
  explicit FakeHost(FakeClock& clock) : clock_(clock) {}
  void Pause(uint32_t ms) override { clock_.Advance(ms); }
  bool ReadPortText(const char* port, const char* name, std::string* text) override {
    auto it = texts.find(std::string(port) + "|" + name);
    if (it == texts.end()) return false;
    *text = it->second;
    return true;
  }
  std::map<std::string, std::string> texts;

 private:
  FakeClock& clock_;
};

}  // namespace zp::testing
