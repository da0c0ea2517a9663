#include "agent/portable/xkd_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "agent/portable/caller_answer.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/pending_reply.h"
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
constexpr uint32_t kErrorIoDeviceTimeout = 1121;  // no echo within the collecting time
constexpr uint32_t kStatusBusyCode = 10000;       // a code that a later answer overrides
constexpr int kEmptyReadsToStop = 3;

// A deep copy of one property list, in its packed form with the in-memory records over it.
struct HeldList {
  std::vector<uint8_t> block;
  UnpackedLists view;
  const PropertyList& List() const { return view.lists[0]; }
};

bool Hold(const PropertyList& list, HeldList* out) {
  const uint64_t size = PackedListsSize(&list, 1);
  if (size >= kPackedListsLimit) return false;
  out->block.assign(static_cast<size_t>(size), 0);
  return PackLists(&list, 1, out->block.data(), out->block.size(), 0) &&
         UnpackLists(out->block.data(), out->block.size(), 0, 1, &out->view);
}

// The converter keeps process-wide state between calls: every device calls it under this
// lock, which is never held while the port is waited for. Never destroyed: a device may
// still end (and switch its printer's reports off) while the process exits.
std::mutex& ConverterLock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

PropertyValue TextValue(const char* text) {
  PropertyValue v{};
  v.type = kValueText;
  v.length = static_cast<uint16_t>(std::strlen(text));
  v.value = reinterpret_cast<uintptr_t>(text);
  return v;
}

}  // namespace

uint32_t XkdPollInterval(uint32_t level) {
  static const uint32_t kIntervals[] = {20000, 5000, 10000, 20000, 40000, 60000};
  constexpr uint32_t n = sizeof(kIntervals) / sizeof(kIntervals[0]);
  return kIntervals[level < n ? level : n - 1];
}

QNXkdDevice::QNXkdDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
                         std::unique_ptr<PortIo> port, XkdParser& parser, XkdDeviceHost& host,
                         std::unique_ptr<DeviceWorkQueue> work)
    : QNNetDevice(clock, address, kind),
      port_(std::move(port)),
      parser_(parser),
      host_(host),
      work_(std::move(work)),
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
  DeviceEndPool().Post([this, ended = std::move(ended)]() mutable {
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

std::string QNXkdDevice::CalibrationText(uint32_t id) {
  // The first value name is spelt as setup writes it.
  static const char* const kNames[] = {"CARIBRATION:YELLOW", "CALIBRATION:MAGENTA",
                                       "CALIBRATION:CYAN", "CALIBRATION:BLACK"};
  std::string text;
  if (id >= prop::kTonerYellow && id <= prop::kTonerBlack &&
      host_.ReadPortText(port_name_, kNames[id - prop::kTonerYellow], &text) && !text.empty())
    return text.substr(0, 259);
  return "?";
}

int32_t QNXkdDevice::OpenForRequest(bool* opened) {
  // Text written while a print job holds the port would land inside the job's data; a
  // device going reads nothing more.
  if (const int32_t interrupted = Interrupted()) return interrupted;
  *opened = !IsPortOpen();
  if (*opened) {
    if (const int32_t error = Open()) return error;
  }
  // Job-language text sent to a printer that does not speak it would print as garbage.
  if (!IsXkdPrinter()) {
    if (*opened) Close();
    return kXkdPortBusy;
  }
  return 0;
}

int32_t QNXkdDevice::GetPrinterData(QNPendingReply* reply) {
  return requests_.Take(reply, [this](QNPendingReply* r) { return ReadPrinterData(r); });
}

int32_t QNXkdDevice::ReadPrinterData(QNPendingReply* reply) {
  const char* text = reply->Request()->Text();
  const uint32_t list_count = reply->Request()->ListCount();
  const PropertyList* lists = reply->Request()->Lists();
  bool opened = false;
  if (const int32_t error = OpenForRequest(&opened)) return error;
  const uint32_t option = ModelCode(model_);
  // Inquiries only (a list that carries a value would become a setting), between the echoes
  // of this read. The tag tells this read's echoes from those of every earlier read, also of
  // an earlier device on the port (its first part is the tick the device was made at).
  char tag[24];
  std::snprintf(tag, sizeof(tag), "%08X-%u", read_tag_base_, ++read_count_);
  XkdReadEchoes echoes(tag);
  PropertyValue echo_values[] = {TextValue(echoes.StartText()), TextValue(echoes.EndText())};
  std::vector<PropertyList> request(1, {prop::kEcho, 0, 1, &echo_values[0]});
  for (uint32_t i = 0; i < list_count; ++i) request.push_back({lists[i].id, 16, 0, nullptr});
  request.push_back({prop::kEcho, 0, 1, &echo_values[1]});

  uint32_t error = SendProperties(request.data(), static_cast<uint32_t>(request.size()), option);
  if (error != 0) {
    if (opened) Close();
    return -static_cast<int32_t>(error);
  }
  std::vector<HeldList> held;
  {
    XkdReplyBuffer buffer;
    std::vector<char> chunk(XkdReplyBuffer::kReadSize);
    const uint32_t start = Clock().Now();
    // 20 s of collecting, or less for a read that waited its turn behind another: it is
    // answered once it is as old as the dispatcher lets a request get, while its client
    // still waits (a full collect begun late would answer after the client gave up).
    const int32_t collect_ms =
        std::min(static_cast<int32_t>(kXkdCollectMs),
                 kRequestMaximumAgeMs - TickDifference(start, reply->Request()->received));
    for (;;) {
      buffer.Append(chunk.data(), ReadChunk(chunk.data()));
      if (buffer.Size()) {
        XkdStatusPairs pairs;
        std::unique_lock<std::mutex> converting(ConverterLock());
        buffer.ConvertBlocks(parser_, option, false, [&](const PropertyList* got, uint32_t n) {
          pairs.Take(got, n);
          echoes.Take(got, n, [&](const PropertyList& answer) {
            for (uint32_t j = 0; j < list_count; ++j) {
              if (answer.id != lists[j].id) continue;
              HeldList copy;
              if (Hold(answer, &copy)) held.push_back(std::move(copy));
              break;
            }
          });
        });
        converting.unlock();
        if (pairs.HasPair()) {
          last_report_tick_ = Clock().Now();
          SetStatus(0, pairs.Code(), MapStatusCode(pairs.Code(), pairs.OnlineState()), true);
        }
        // A flood without form feeds is dropped; the echo or the time limit ends the wait.
        if (buffer.Room() < 4096) buffer.Clear();
      }
      if (echoes.Ended()) break;
      if (const int32_t interrupted = Interrupted()) {
        // Left early: nothing of the collect is answered.
        if (opened) Close();
        return interrupted;
      }
      // The client that asked has gone: nobody waits for the rest of the collect, and the
      // port is free for the next request (a read queued behind a collect of a silent
      // printer would otherwise be answered after its own client had given up).
      if (reply && !reply->IsClientAlive()) {
        if (opened) Close();
        delete reply;  // unanswered: nobody to tell
        return 0;
      }
      if (TickDifference(Clock().Now(), start) >= collect_ms) {
        error = kErrorIoDeviceTimeout;
        break;
      }
      host_.Pause(kXkdReadPauseMs);
    }
  }
  if (error != 0) {
    reply->CompleteGetPrinterData(-static_cast<int32_t>(error), DeviceHandle(), text, list_count,
                                  lists);
  } else {
    std::vector<PropertyList> answers(list_count);
    std::vector<PropertyValue> fallback_values(list_count);
    std::vector<std::string> fallback_texts(list_count);
    for (uint32_t j = 0; j < list_count; ++j) {
      const PropertyList* best = nullptr;
      const PropertyList* best_not_busy = nullptr;
      for (const HeldList& h : held) {
        const PropertyList& l = h.List();
        if (l.id != lists[j].id) continue;
        best = &l;
        if (l.count && !IsDataValue(l.values[0].type) && l.values[0].value != kStatusBusyCode)
          best_not_busy = &l;
      }
      if (lists[j].id == prop::kStatusCode && best_not_busy) best = best_not_busy;
      if (best) {
        answers[j] = *best;
        continue;
      }
      fallback_texts[j] = CalibrationText(lists[j].id);
      fallback_values[j] = TextValue(fallback_texts[j].c_str());
      answers[j] = {lists[j].id, 0, 1, &fallback_values[j]};
    }
    reply->CompleteGetPrinterData(0, DeviceHandle(), text, list_count, answers.data());
  }
  if (opened) Close();
  return 0;
}

int32_t QNXkdDevice::SetPrinterData(QNPendingReply* reply) {
  return requests_.Take(reply, [this](QNPendingReply* r) { return WritePrinterData(r); });
}

int32_t QNXkdDevice::WritePrinterData(QNPendingReply* reply) {
  const QNAgentRequest& request = *reply->Request();
  bool opened = false;
  if (const int32_t error = OpenForRequest(&opened)) return error;
  const uint32_t error = SendProperties(request.Lists(), request.ListCount(), ModelCode(model_));
  if (error != 0) {
    if (opened) Close();
    return -static_cast<int32_t>(error);
  }
  reply->CompleteSetPrinterData(0, DeviceHandle(), request.Text(), request.ListCount(),
                                request.Lists());
  if (opened) Close();
  return 0;
}

}  // namespace zp
