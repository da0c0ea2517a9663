#include "agent/portable/xkd_device.h"

#include <cstdio>
#include <cstring>

#include "agent/portable/caller_answer.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/xkd_reply_buffer.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/status_codes.h"

namespace zp {
namespace {

constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr int kEmptyReadsToStop = 3;

}  // namespace

std::mutex& QNXkdDevice::ConverterLock() {
  // Never destroyed: a device may still end (and switch its printer's reports off) while
  // the process exits.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

PropertyValue QNXkdDevice::TextValue(const char* text) {
  PropertyValue v{};
  v.type = kValueText;
  v.length = static_cast<uint16_t>(std::strlen(text));
  v.value = reinterpret_cast<uintptr_t>(text);
  return v;
}

uint32_t XkdPollInterval(uint32_t level) {
  static const uint32_t kIntervals[] = {20000, 5000, 10000, 20000, 40000, 60000};
  constexpr uint32_t n = sizeof(kIntervals) / sizeof(kIntervals[0]);
  return kIntervals[level < n ? level : n - 1];
}

QNXkdDevice::QNXkdDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
                         std::unique_ptr<PortIo> port, XkdParser& parser, XkdDeviceHost& host,
                         std::unique_ptr<DeviceWorkQueue> work, DeviceWorkPool& end_pool)
    : QNNetDevice(clock, address, kind),
      port_(std::move(port)),
      parser_(parser),
      host_(host),
      work_(std::move(work)),
      end_pool_(end_pool),
      requests_(clock, [this](std::function<void()> item) { PostPortWork(std::move(item)); }),
      last_report_tick_(clock.Now()),
      read_tag_base_(clock.Now()) {
  if (kind) std::memcpy(kind_text_, kind, strnlen(kind, 4));
  std::snprintf(port_name_, sizeof(port_name_), "LPT%d:", address.Data()[0]);
}

QNXkdDevice::~QNXkdDevice() {
  // A collect or status read in progress ends after its port read; the queue drops what has
  // not started (its requests are answered) and waits for the item in progress.
  going_ = true;
  work_->Stop();
  std::lock_guard<std::mutex> hold(port_lock_);
  if (ReportsOn()) DisableStatusReports();
  if (IsPortOpen()) {
    port_->Close(handle_);
    handle_ = 0;
  }
}

void QNXkdDevice::End(std::function<void()> ended) {
  going_ = true;
  // The rest on the end pool, never on the caller: the work not started is dropped (its
  // requests answered) and the device deleted after the item in progress, on its thread,
  // or at once on the end's; the destructor switches the printer's reports off and closes
  // the port there.
  end_pool_.Post([this, ended = std::move(ended)]() mutable {
    work_->StopThen([this, ended = std::move(ended)] {
      delete this;
      if (ended) ended();
    });
  });
}

int32_t QNXkdDevice::GetDeviceInfo(uint8_t* info) {
  FillDeviceInfo(info, DeviceHandle(), kDeviceClassDirect, kind_text_);
  return 0;
}

int32_t QNXkdDevice::Open() {
  if (open_count_ == 0) {
    PortHandle handle = 0;
    if (!port_->Open(port_name_, 0, &handle)) {
      const uint32_t error = port_->LastError();
      return error ? -static_cast<int32_t>(error) : kXkdPortBusy;
    }
    handle_ = handle;
    flags_ |= kOpen;
  }
  ++open_count_;
  return 0;
}

int32_t QNXkdDevice::Close() {
  if (open_count_ == 0) return 0;
  if (--open_count_ == 0) {
    port_->Close(handle_);
    handle_ = 0;
    flags_ &= ~kOpen;
  }
  return 0;
}

bool QNXkdDevice::ReadDeviceId() {
  char answer[kDeviceIdBufferSize] = {};
  uint32_t count = 0;
  if (!port_->Control(handle_, kQueryDeviceIdControl, nullptr, 0, answer, sizeof(answer) - 1,
                      &count)) {
    model_.clear();
    command_set_.clear();
    return false;
  }
  const PrinterDeviceId id = ParseDeviceId(answer, count < sizeof(answer) ? count : 0);
  model_ = id.model;
  command_set_ = id.command_set;
  SetModelName(model_.c_str());
  return true;
}

bool QNXkdDevice::IsXkdPrinter() {
  ReadDeviceId();
  return IsXkdDeviceId({model_, command_set_});
}

void QNXkdDevice::StartReports() {
  if (!IsPortOpen() && Open() == 0 && !IsXkdPrinter()) Close();
  if (Interrupted()) return;  // each step waits for the port
  if (IsPortOpen() && !ReportsOn() && EnableStatusReports() == 0) {
    last_report_tick_ = Clock().Now();
    flags_ |= kReportsOn;
  }
}

uint32_t QNXkdDevice::SendProperties(const PropertyList* lists, uint32_t count, uint32_t option) {
  std::string text;
  uint32_t built;
  {
    std::lock_guard<std::mutex> converting(ConverterLock());
    built = parser_.BuildText(lists, count, option, &text);
  }
  if (built != 0) return built == 2 ? kErrorNotEnoughMemory : kErrorInvalidParameter;
  uint32_t written = 0;
  if (!port_->Write(handle_, text.data(), static_cast<uint32_t>(text.size()), &written)) {
    const uint32_t error = port_->LastError();
    return error ? error : kPortErrorInvalidFunction;
  }
  return 0;
}

uint32_t QNXkdDevice::EnableStatusReports() {
  static const uint8_t kZeros[2] = {0, 0};
  uint32_t written = 0;
  port_->Write(handle_, kZeros, sizeof(kZeros), &written);
  PropertyValue values[] = {TextValue("ON"), TextValue("ON"), TextValue("30")};
  const PropertyList lists[] = {{prop::kNotifyDevice, 0, 1, &values[0]},
                                {prop::kNotifyJob, 0, 1, &values[1]},
                                {prop::kNotifyTimed, 0, 1, &values[2]},
                                {prop::kStatusCode, 0, 0, nullptr}};
  return SendProperties(lists, 4, 0);
}

uint32_t QNXkdDevice::DisableStatusReports() {
  PropertyValue values[] = {TextValue("OFF"), TextValue("OFF"), TextValue("0")};
  const PropertyList lists[] = {{prop::kNotifyDevice, 0, 1, &values[0]},
                                {prop::kNotifyJob, 0, 1, &values[1]},
                                {prop::kNotifyTimed, 0, 1, &values[2]}};
  return SendProperties(lists, 3, 0);
}

size_t QNXkdDevice::ReadChunk(char* buffer) {
  uint32_t count = 0;
  if (!port_->Read(handle_, buffer, XkdReplyBuffer::kReadSize, &count)) return 0;
  return count <= XkdReplyBuffer::kReadSize ? count : 0;
}

bool QNXkdDevice::ReadStatusReports(uint32_t* code, uint32_t* online) {
  XkdReplyBuffer buffer;
  XkdStatusPairs pairs;
  std::vector<char> chunk(XkdReplyBuffer::kReadSize);
  int appended = 0;
  int empty_in_a_row = 0;
  for (;;) {
    const size_t n = ReadChunk(chunk.data());
    buffer.Append(chunk.data(), n);
    if (n) {
      ++appended;
      empty_in_a_row = 0;
    } else {
      ++empty_in_a_row;
    }
    if (buffer.Size() && (appended >= 3 || n == 0 || buffer.Room() < 4096)) {
      appended = 0;
      std::unique_lock<std::mutex> converting(ConverterLock());
      const bool clean = buffer.ConvertBlocks(parser_, 0, true, [&](const PropertyList* lists,
                                                                    uint32_t count) {
        pairs.Take(lists, count);
      });
      converting.unlock();
      if (!clean) break;
      // Text that never reaches a form feed cannot fill the buffer for ever.
      if (buffer.Room() < 4096) break;
    }
    if (buffer.Size() == 0 || empty_in_a_row >= kEmptyReadsToStop || Interrupted()) break;
    host_.Pause(kXkdReadPauseMs);
  }
  if (!pairs.HasPair()) return false;
  *code = pairs.Code();
  *online = pairs.OnlineState();
  return true;
}

int32_t QNXkdDevice::Interrupted() const {
  if (going_) return kAgentNotAvailable;
  return IsReleased() ? kXkdPortBusy : 0;
}

void QNXkdDevice::PostPortWork(std::function<void()> work) {
  work_->Post([this, work = std::move(work)] {
    std::lock_guard<std::mutex> hold(port_lock_);
    work();
  });
}

void QNXkdDevice::Poll(uint32_t level) {
  // An end on the end pool that no worker could be started for (this pool's devices' ends,
  // a port held open by each) gets another try at each tick.
  end_pool_.RetryStart();
  QNNetDevice::Poll(level);
  if (IsReleased() || poll_queued_.exchange(true)) return;
  PostPortWork([this, level, queued = ClearWhenGone(poll_queued_)]() mutable {
    queued.reset();  // another poll may queue from here on
    PollPort(level);
  });
}

void QNXkdDevice::PollPort(uint32_t level) {
  if (Interrupted()) return;
  if (SubscriberCount() == 0) {
    if (ReportsOn()) {
      DisableStatusReports();
      flags_ &= ~kReportsOn;
    }
    if (IsPortOpen()) Close();
    return;
  }
  StartReports();
  if (Interrupted()) return;
  if (!IsPortOpen() || !ReportsOn()) {
    SetStatus(0, 0, 0, false);
    return;
  }
  const uint32_t now = Clock().Now();
  if (TickDifference(now, last_report_tick_) < static_cast<int32_t>(XkdPollInterval(level)) &&
      !force_)
    return;
  uint32_t code = 0;
  uint32_t online = 0;
  if (ReadStatusReports(&code, &online)) {
    last_report_tick_ = Clock().Now();
    SetStatus(0, code, MapStatusCode(code, online), force_ != 0);
    force_ = 0;
    return;
  }
  // The read stopped for a print job or for the device going: the port is left alone.
  if (Interrupted()) return;
  if (TickDifference(Clock().Now(), last_report_tick_) > static_cast<int32_t>(kXkdSilenceMs)) {
    SetStatus(0, 0, 0, false);
    if (IsPortOpen() && ReportsOn()) {
      DisableStatusReports();
      flags_ &= ~kReportsOn;
    }
    Close();
    StartReports();
  }
}

void QNXkdDevice::ReleasePort(const DeviceAddressPair& port) { ReleasePortThen(port, [] {}); }

void QNXkdDevice::ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) {
  // Marked at once, so that work in progress on the port leaves it after its current read;
  // the port is closed by the device's work, which the mark makes leave the port within the
  // port read in progress. An item that goes unrun answers all the same: its device closes
  // the port as it goes. One release waits at a time: a release asked for meanwhile is
  // answered with it.
  flags_ |= kReleased;
  {
    std::lock_guard<std::mutex> hold(release_lock_);
    release_done_.push_back(std::move(done));
    if (release_queued_) return;
    release_queued_ = true;
  }
  PostPortWork(WorkWithCallerAnswer(
      [this] {
        ClosePortForJob();
        return 0;
      },
      [this](int32_t) {
        std::vector<std::function<void()>> answers;
        {
          std::lock_guard<std::mutex> hold(release_lock_);
          answers.swap(release_done_);
          release_queued_ = false;
        }
        for (const auto& answer : answers) answer();
      }));
}

void QNXkdDevice::ClosePortForJob() {
  // The whole open count goes: the print job must find the port free.
  while (IsPortOpen()) Close();
  flags_ &= ~kReportsOn;
}

void QNXkdDevice::ReclaimPort(const DeviceAddressPair& port) {
  flags_ &= ~kReleased;
  if (SubscriberCount() == 0 || reclaim_queued_.exchange(true)) return;
  PostPortWork([this, queued = ClearWhenGone(reclaim_queued_)]() mutable {
    queued.reset();
    if (IsReleased() || SubscriberCount() == 0) return;
    StartReports();
    force_ = 1;
  });
}

void QNXkdDevice::OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) {
  // One waits at a time; each looks at the subscribers when it runs, so the last one to run
  // leaves the reports as the subscribers are then.
  if (first_queued_.exchange(true)) return;
  PostPortWork([this, queued = ClearWhenGone(first_queued_)]() mutable {
    queued.reset();
    ReportsForFirstSubscriber();
  });
}

void QNXkdDevice::OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) {
  if (count != 0 || removal_queued_.exchange(true)) return;
  PostPortWork([this, queued = ClearWhenGone(removal_queued_)]() mutable {
    queued.reset();
    ReportsOffWhenUnwatched();
  });
}

void QNXkdDevice::ReportsForFirstSubscriber() {
  // The subscriber left before its turn came, a print job holds the port, or the device
  // goes.
  if (Interrupted() || SubscriberCount() == 0) return;
  if (open_count_ == 0) StartReports();
  else if (IsPortOpen() && !ReportsOn() && EnableStatusReports() == 0) {
    last_report_tick_ = Clock().Now();
    flags_ |= kReportsOn;
  }
  force_ = 1;
}

void QNXkdDevice::ReportsOffWhenUnwatched() {
  // A subscriber that came back meanwhile keeps the reports on.
  if (SubscriberCount() != 0) return;
  if (IsPortOpen() && ReportsOn() && DisableStatusReports() == 0) flags_ &= ~kReportsOn;
  if (open_count_ != 0 && !ReportsOn()) Close();
}

void QNXkdDevice::ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                               std::function<void(int32_t result)> done) {
  PostPortWork(WorkWithCallerAnswer([this, record] { return IdentifyOnPort(record.get()); },
                                    std::move(done)));
}

int32_t QNXkdDevice::IdentifyOnPort(DiscoveredDevice* out) {
  DeviceAddressPair address = Address();
  std::memset(address.address + 3, 0, sizeof(address.address) - 3);
  std::memset(out->model, 0, sizeof(out->model));
  std::memset(out->kind, 0, sizeof(out->kind));
  auto fill = [&](uint16_t kind, uint8_t socket, const char* kind_text, const std::string& model) {
    address.kind = kind;
    address.address[3] = socket;
    StoreDeviceAddressPair(address, out->address);
    std::snprintf(out->kind, sizeof(out->kind), "%s", kind_text);
    std::snprintf(out->model, sizeof(out->model), "%s", model.c_str());
  };
  if (IsReleased()) {
    // A print job holds the port: answer from what is known, without touching the port.
    if (!model_.empty())
      fill(kAddressLocalJobLanguage, 0, kind_text_, model_);
    else
      fill(kAddressLocalUnidentified, 0, "", "");
    return 0;
  }
  bool opened = false;
  if (!IsPortOpen()) {
    if (Open() != 0) return kXkdPortBusy;
    opened = true;
  }
  if (!ReadDeviceId()) {
    fill(kAddressLocalUnidentified, 0, "", "");
  } else if (command_set_.find("DQTP") != std::string::npos) {
    fill(kAddressLocalControlProtocol, ControlProtocolSocket(command_set_), kDeviceKindDqtp,
         model_);
  } else if (IsXkdDeviceId({model_, command_set_})) {
    fill(kAddressLocalJobLanguage, 0, kDeviceKindXkd, model_);
  } else {
    fill(kAddressLocalUnidentified, 0, "", "");
  }
  if (opened) Close();
  return 0;
}

}  // namespace zp
