// The printer queue's ports: the device that serves each port (found or made through the
// port list and the device registry), the subscribers' interest in each port (by their
// filters) and the subscription to the device it brings, the device events relayed tagged
// with the port's name, and the requests and print-monitor calls that name a port.
#include <cstring>

#include "agent/portable/pending_reply.h"
#include "agent/portable/printer_queue.h"
#include "contracts/portable/request_codes.h"

namespace zp {

namespace {

constexpr uint32_t kListenMask = kEventJobs | kEventStatus;

const char* KindTextOf(uint32_t category) {
  switch (category) {
    case kCategoryJobLanguage: return kDeviceKindXkd;
    case kCategorySnmp: return kDeviceKindMib;
    case kCategoryControlProtocol: return kDeviceKindDqtp;
    default: return nullptr;
  }
}

}  // namespace

std::vector<QNPrinterQueue::QNQueuePort> QNPrinterQueue::ParsePorts() {
  std::vector<QNQueuePort> out;
  size_t start = 0;
  const std::string& text = printer_.ports;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name.size() > kMaxPortNameLength) continue;
    QNQueuePort port;
    std::memcpy(port.name, name.c_str(), name.size() + 1);
    port.kinds = services_.ports.FindPortAddress(port.name, &port.address);
    if (port.kinds && IsLocalPortFamily(port.address.Family()))
      port.address.kind = (category_ & kCategoryControlProtocol) ? kAddressLocalControlProtocol
                                                                 : kAddressLocalJobLanguage;
    out.push_back(port);
  }
  return out;
}

bool QNPrinterQueue::ListensToPort(const QNQueuePort& port) const {
  return (printer_.attributes & kPrinterAttributeEnableBidi) ||
         !IsLocalPortFamily(port.address.Family());
}

void QNPrinterQueue::ListenTo(QNQueuePort& port) {
  {
    std::lock_guard<std::mutex> hold(holds_mutex_);
    ++holds_;
  }
  port.device->Subscribe(this, nullptr, kListenMask, 0);
}

void QNPrinterQueue::StopListening(QNQueuePort& port) { port.device->Unsubscribe(*this); }

void QNPrinterQueue::Release(int reason) {
  std::lock_guard<std::mutex> hold(holds_mutex_);
  if (holds_ > 0 && --holds_ == 0) holds_gone_.notify_all();
}

int32_t QNPrinterQueue::AttachPorts() {
  std::vector<QNQueuePort> fresh = ParsePorts();
  std::vector<QNQueuePort> kept;
  std::vector<QNQueuePort> dropped;
  for (QNQueuePort& port : ports_) {
    auto same = fresh.begin();
    while (same != fresh.end() &&
           !(std::strcmp(same->name, port.name) == 0 && same->kinds == port.kinds))
      ++same;
    if (same != fresh.end()) {
      fresh.erase(same);
      kept.push_back(port);
    } else {
      dropped.push_back(port);
    }
  }
  for (QNQueuePort& port : fresh) {
    const char* kind = KindTextOf(category_ & port.kinds);
    if (kind && services_.registry) port.device = services_.registry->CreateDevice(port.address, kind);
    kept.push_back(port);
  }
  {
    std::lock_guard<std::mutex> hold(ports_mutex_);
    ports_ = kept;
  }
  for (QNQueuePort& port : dropped) ReleasePortDevice(port);
  // A new port's interest: the subscribers without a filter and those naming the port.
  for (QNQueuePort& port : ports_) {
    if (!port.device || port.interest != 0) continue;
    const int32_t interest = FilterCount("") + FilterCount(port.name);
    if (interest == 0) continue;
    if (ListensToPort(port)) ListenTo(port);
    port.interest = interest;
  }
  attached_category_ = category_;
  return static_cast<int32_t>(ports_.size());
}

void QNPrinterQueue::DetachPorts() {
  std::vector<QNQueuePort> ports;
  {
    std::lock_guard<std::mutex> hold(ports_mutex_);
    ports.swap(ports_);
  }
  for (QNQueuePort& port : ports) ReleasePortDevice(port);
}

void QNPrinterQueue::ReleasePortDevice(QNQueuePort& port) {
  if (!port.device) return;
  // Whether or not the queue listens now (the printer's bidi support may have changed
  // since it subscribed), no subscription of the queue may stay in the device's list.
  if (port.interest > 0) StopListening(port);
  if (services_.registry) services_.registry->ReleaseDevice(port.device);
}

void QNPrinterQueue::FollowBidiSetting() {
  for (QNQueuePort& port : ports_) {
    if (!port.device || port.interest <= 0) continue;
    // The list replaces an existing subscription of the queue, so subscribing twice is
    // harmless; unsubscribing one that does not exist does nothing.
    if (ListensToPort(port)) ListenTo(port);
    else StopListening(port);
  }
}

std::vector<QNPrinterQueue::PortView> QNPrinterQueue::Ports() {
  std::vector<PortView> out;
  std::lock_guard<std::mutex> hold(ports_mutex_);
  for (const QNQueuePort& port : ports_)
    out.push_back(PortView{port.name, port.kinds, port.interest, port.device});
  return out;
}

QNPrinterQueue::QNQueuePort* QNPrinterQueue::FindPort(const char* name) {
  if (!name) return nullptr;
  for (QNQueuePort& port : ports_)
    if (std::strcmp(port.name, name) == 0) return &port;
  return nullptr;
}

void QNPrinterQueue::GainInterest(QNQueuePort& port) {
  if (port.interest == 0 && ListensToPort(port)) ListenTo(port);
  port.device->RequestStatusResend();
  ++port.interest;
}

void QNPrinterQueue::LoseInterest(QNQueuePort& port) {
  if (port.interest <= 0) return;
  if (--port.interest == 0 && ListensToPort(port)) StopListening(port);
}

void QNPrinterQueue::OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) {
  GainFilter(text);
}

int32_t QNPrinterQueue::FilterCount(const char* text) const {
  auto it = filters_.find(text);
  return it == filters_.end() ? 0 : it->second;
}

template <typename Action>
void QNPrinterQueue::ForEachFilteredPort(const char* text, Action action) {
  if (text && *text) {
    QNQueuePort* port = FindPort(text);
    if (port && port->device) action(*port);
    return;
  }
  for (QNQueuePort& port : ports_)
    if (port.device) action(port);
}

void QNPrinterQueue::GainFilter(const char* text) {
  ++filters_[text ? text : ""];
  ForEachFilteredPort(text, [this](QNQueuePort& port) { GainInterest(port); });
}

void QNPrinterQueue::OnSubscriberRenewed(size_t count, QNEventSink* sink, const char* text) {
  ForEachFilteredPort(text, [](QNQueuePort& port) { port.device->RequestStatusResend(); });
}

void QNPrinterQueue::OnSubscriberTextChanged(size_t count, QNEventSink* sink,
                                             const char* old_text, const char* new_text) {
  // Interest is counted per subscriber, so a change of filter always moves it: from every
  // port (or the old one) to the new one (or every port).
  GainFilter(new_text);
  LoseFilter(old_text);
}

void QNPrinterQueue::OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) {
  LoseFilter(text);
}

void QNPrinterQueue::LoseFilter(const char* text) {
  auto it = filters_.find(text ? text : "");
  if (it != filters_.end() && --it->second == 0) filters_.erase(it);
  ForEachFilteredPort(text, [this](QNQueuePort& port) { LoseInterest(port); });
}

int QNPrinterQueue::Notify(QNSubscriberList* list, uint32_t event, const char* text,
                           uint32_t param, uint32_t result, uint32_t list_count,
                           const PropertyList* lists) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(ports_mutex_);
    for (const QNQueuePort& port : ports_)
      if (port.device && static_cast<QNSubscriberList*>(port.device) == list)
        names.push_back(port.name);
  }
  for (const std::string& name : names)
    QNSubscriberList::Notify(event, name.c_str(), param, result, list_count, lists);
  return 0;
}

int32_t QNPrinterQueue::PortJobEvent(const char* port, uint32_t job, uint32_t state) {
  if ((state >> 24) < 0x20 && (category_ & kCategoryControlProtocol)) return 0;
  QNQueuePort* p = FindPort(port);
  if (!p) return -1796;
  if (!p->device) return kAgentUnknownObjectKind;
  p->device->UpdateJobStatus(job, state);
  return 0;
}

int32_t QNPrinterQueue::PortSetProperties(const char* port, uint32_t flags, uint32_t count,
                                          const PropertyList* lists) {
  QNQueuePort* p = FindPort(port);
  if (!p) return -1796;
  if (!p->device) return kAgentUnknownObjectKind;
  uint32_t status = 0, error = 0;
  bool have_error = false;
  for (uint32_t i = 0; i < count; ++i) {
    const PropertyList& list = lists[i];
    if (list.count == 0 || !list.values || IsDataValue(list.values[0].type)) continue;
    const uint32_t value = static_cast<uint32_t>(list.values[0].value);
    if (list.id == 0x10003 && status == 0) status = value;
    if (list.id == 0x10004 && !have_error) {
      error = value;
      have_error = true;
    }
  }
  if (status) p->device->SetStatus(error, status, flags, false);
  return 0;
}

int32_t QNPrinterQueue::Relay(OwnedReply& reply, DeviceRequest operation) {
  const char* text = reply->Request()->Text();
  if (!text) return kAgentInvalidValue;
  QNQueuePort* port = FindPort(text);
  if (!port) return -1796;
  if (!port->device || !ListensToPort(*port)) return kAgentUnknownObjectKind;
  return (port->device->*operation)(reply);
}

int32_t QNPrinterQueue::CarryOut(OwnedReply& reply) {
  const ForwardedRequest* request = FindForwardedRequest(reply->Request()->header.code);
  if (request && request->for_port_device) return Relay(reply, request->operation);
  return QNDevice::CarryOut(reply);
}

}  // namespace zp
