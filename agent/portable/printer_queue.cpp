/*
 * Keeps one spooler printer's record and everything derived from it: the atom-based handle, the
 * driver's Model and Category, the monitored mark, the UNC name and the information block clients
 * read. Init takes the atom and record, and Attach then sets the UNC name, attaches the ports and
 * builds the block. For a newer record of the same printer, Compare turns the differences into
 * change flags, TakeOver moves the newer data in, and RunUpdates applies each set flag and
 * notifies subscribers. Spooler get and set requests are answered here from the host's results.
 */
#include "agent/portable/printer_queue.h"

#include <cstdio>
#include <cstring>

#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/property_codec.h"
#include "base/portable/text_routines.h"

namespace zp {

namespace {

// The port text starts at offset 8 of the block and must end before the driver name at offset 208,
// so it gets 200 bytes.
constexpr size_t kInfoPortsSize = 200;

bool EqualIgnoreCase(const char* a, const char* b) { return EqualNamesIgnoreCase(a, b); }

}  // namespace

QNPrinterQueue::QNPrinterQueue(TickClock& clock, QueueServices& services)
    : QNDevice(clock), services_(services) {
  // No atom is held until Init, so ReleaseSpoolerData has nothing to drop.
  SetDeviceHandle(kQueueNoHandle);
}

QNPrinterQueue::~QNPrinterQueue() {
  // Subscriptions in devices end and the atom is dropped before the wait, so only deliveries
  // already in flight can still hold the queue.
  DetachPorts();
  ReleaseSpoolerData();
  std::unique_lock<std::mutex> hold(holds_mutex_);
  holds_gone_.wait(hold, [this] { return holds_ == 0; });
}

// An atom of 0 is answered as -1, because the handle must be positive. Atom 5 gives handle (0x1000
// << 16) | 5 = 0x10000005. has_data_ is set even for an unmonitored printer, so its atom is still
// dropped later. The mark is recomputed from scratch rather than taken from the given attributes.
int32_t QNPrinterQueue::Init(const SpoolerPrinter& printer) {
  const int32_t atom = services_.host.TakeAtom(printer.name.c_str());
  if (atom <= 0) return atom < 0 ? atom : -1;
  SetDeviceHandle((kQueueHandleKind << 16) | static_cast<uint16_t>(atom));
  printer_ = printer;
  printer_.attributes &= ~kMonitoredMark;
  has_data_ = true;
  if (printer_.name.size() <= kMaxPrinterNameLength && ReadDriverModel())
    printer_.attributes |= kMonitoredMark;
  return static_cast<int32_t>(Handle());
}

bool QNPrinterQueue::ReadDriverModel() {
  // These are cleared first, so a driver name that is too long leaves an empty Model and Category
  // 0.
  model_.clear();
  category_ = 0;
  if (printer_.driver.size() > kMaxDriverNameLength) return false;
  std::string model;
  uint32_t category = 0;
  const bool found = services_.host.ReadDriverModel(printer_.driver.c_str(), &model, &category);
  // The Model is shortened to the length Cp932FitLength allows within kMaxDriverModelLength, and a
  // shortened Model still counts as found.
  if (model.size() > kMaxDriverModelLength)
    model.resize(Cp932FitLength(model.c_str(), model.size(), kMaxDriverModelLength));
  model_ = model;
  category_ = category;
  return found;
}

uint32_t QNPrinterQueue::Compare(const QNPrinterQueue& other, uint32_t mode) const {
  if ((mode & kCompareRecord) == 0) return 0;
  uint32_t flags = 0;
  if (printer_.driver != other.printer_.driver) flags |= QUEUE_DRIVER_CHANGED;
  // A changed Model or Category under the Drivers key counts as a driver change, so that
  // the queue attaches to devices of the new kind.
  if (model_ != other.model_ || category_ != other.category_) flags |= QUEUE_DRIVER_CHANGED;
  if (printer_.ports != other.printer_.ports) flags |= QUEUE_PORT_CHANGED;
  // The shared and bidi bits are taken out of changed once flagged, so only other attribute bits
  // raise QUEUE_ATTRIBUTES_CHANGED. A record that differs only in its shared bit gives
  // QUEUE_SHARE_CHANGED alone.
  uint32_t changed = printer_.attributes ^ other.printer_.attributes;
  if ((changed & kPrinterAttributeShared) ||
      ((printer_.attributes & kPrinterAttributeShared) && printer_.share != other.printer_.share)) {
    flags |= QUEUE_SHARE_CHANGED;
    changed &= ~kPrinterAttributeShared;
  }
  if (changed & kPrinterAttributeEnableBidi) {
    flags |= QUEUE_BIDI_CHANGED;
    changed &= ~kPrinterAttributeEnableBidi;
  }
  if (changed) flags |= QUEUE_ATTRIBUTES_CHANGED;
  return flags;
}

void QNPrinterQueue::TakeOver(QNPrinterQueue& other) {
  // Drops this queue's own atom before taking the other's handle. The other is left without data
  // or handle, so its ReleaseSpoolerData drops nothing. Ports and attached state stay as they are.
  ReleaseSpoolerData();
  printer_ = std::move(other.printer_);
  has_data_ = other.has_data_;
  SetDeviceHandle(other.Handle());
  flags_ = other.flags_;
  model_ = std::move(other.model_);
  category_ = other.category_;
  other.printer_ = SpoolerPrinter{};
  other.has_data_ = false;
  other.SetDeviceHandle(kQueueNoHandle);
  other.flags_ = 0;
  other.model_.clear();
  other.category_ = 0;
}

void QNPrinterQueue::ReleaseSpoolerData() {
  // Clearing has_data_ first makes a second call do nothing, and only the handle's low 16 bits
  // name an atom.
  if (!has_data_) return;
  has_data_ = false;
  const uint32_t handle = Handle();
  if (handle != kQueueNoHandle && (handle & 0xFFFF) != 0)
    services_.host.DropAtom(static_cast<uint16_t>(handle & 0xFFFF));
  SetDeviceHandle(kQueueNoHandle);
}

void QNPrinterQueue::SetUncName() {
  unc_[0] = '\0';
  if ((printer_.attributes & kPrinterAttributeShared) == 0) return;
  // An unshared printer, or an empty or overlong share name, leaves unc_ empty, and so does output
  // cut short by the 32-byte buffer. A backslash name then never matches in GetInfoByName.
  if (printer_.share.empty() || printer_.share.size() > kMaxShareNameForUnc) return;
  const int n = std::snprintf(unc_, sizeof(unc_), "\\\\%s\\%s", services_.host.ComputerName(),
                              printer_.share.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof(unc_)) unc_[0] = '\0';
}

int32_t QNPrinterQueue::GetInfoByName(const char* name, uint8_t* info) {
  if (!IsMonitored() || !name) return kAgentUnknownObject;
  const bool unc = name[0] == '\\';
  // A leading backslash selects the UNC name, otherwise the spooler name is used, and both compare
  // case-insensitively, unlike HasName.
  if (unc ? (unc_[0] == '\0' || !EqualIgnoreCase(name, unc_))
          : !EqualIgnoreCase(name, printer_.name.c_str()))
    return kAgentUnknownObject;
  std::memcpy(info, info_, kObjectInfoSize);
  return 0;
}

void QNPrinterQueue::UpdateInfo() {
  std::memset(info_, 0, sizeof(info_));
  StoreLe32(info_, Handle());
  StoreLe32(info_ + 4, printer_.attributes);
  char* ports = reinterpret_cast<char*>(info_ + 8);
  size_t used = 0;
  for (const QNQueuePort& port : ports_) {
    if (!port.device) continue;
    const size_t length = std::strlen(port.name);
    const size_t extra = (used ? 1 : 0) + length;
    // A name that does not fit with its comma and the terminating zero is skipped, and a later
    // shorter one may still fit. For example, with used 190 a 9-byte name gives 190 + 10 + 1 >=
    // 200, so it is skipped.
    if (used + extra + 1 >= kInfoPortsSize) continue;
    if (used) ports[used++] = ',';
    std::memcpy(ports + used, port.name, length);
    used += length;
  }
  CopyTextCut(reinterpret_cast<char*>(info_ + 208), 32, printer_.driver.c_str());
}

void QNPrinterQueue::NotifyInfoChanged() {
  PropertyValue value = AgentBytesValue(info_, kObjectInfoSize);
  PropertyList list{0, 0, 1, &value};
  QNSubscriberList::Notify(kEventAgent, nullptr, 0, kQueueInfoChanged, 1, &list);
}

int32_t QNPrinterQueue::Attach() {
  flags_ &= ~QUEUE_NEW;
  SetUncName();
  // The ports are attached before the block is built, since the block lists only ports that have a
  // device.
  AttachPorts();
  UpdateInfo();
  attached_ = true;
  return 0;
}

void QNPrinterQueue::Stop(uint32_t kind) {
  flags_ &= ~QUEUE_GONE;
  DetachPorts();
  attached_ = false;
  UpdateInfo();
  QNSubscriberList::Notify(kEventAgent, nullptr, 0, kind, 0, nullptr);
}

void QNPrinterQueue::RunUpdates() {
  // Each set change flag, in this order, first brings the queue in line with the new record;
  // then the information block is rebuilt and sent to the subscribers.
  struct ChangeUpdate {
    uint32_t flag;
    void (*apply)(QNPrinterQueue& queue);
  };
  static constexpr ChangeUpdate kUpdates[] = {
      {QUEUE_SHARE_CHANGED, [](QNPrinterQueue& queue) { queue.SetUncName(); }},
      {QUEUE_BIDI_CHANGED, [](QNPrinterQueue& queue) { queue.FollowBidiSetting(); }},
      {QUEUE_DRIVER_CHANGED,
       [](QNPrinterQueue& queue) {
         // A change of Model alone keeps the current devices; ports are re-attached only when the
         // Category differs from the one they were attached with.
         if (queue.category_ == queue.attached_category_) return;
         queue.DetachPorts();
         queue.AttachPorts();
       }},
      {QUEUE_PORT_CHANGED, [](QNPrinterQueue& queue) { queue.AttachPorts(); }},
      {QUEUE_ATTRIBUTES_CHANGED, [](QNPrinterQueue&) {}},
  };
  for (const ChangeUpdate& update : kUpdates) {
    if ((flags_ & update.flag) == 0) continue;
    // The flag is cleared before its update runs, and each set flag sends its own event, so two
    // set flags send two events.
    flags_ &= ~update.flag;
    update.apply(*this);
    UpdateInfo();
    NotifyInfoChanged();
  }
}

bool QNPrinterQueue::HasName(const char* name) const {
  if (!has_data_ || !name) return false;
  if (name[0] == '\\') {
    if ((printer_.attributes & kPrinterAttributeShared) == 0) return false;
    return printer_.share == name;
  }
  return printer_.name == name;
}

int32_t QNPrinterQueue::CheckJobModel(const char* port, const char* model, uint32_t job,
                                      JobModelTarget* target) {
  std::string user, machine;
  target->user.clear();
  target->computer.clear();
  if (services_.host.ReadJob(printer_.name.c_str(), job, &user, &machine)) {
    // A user name longer than 20 bytes is replaced with the computer name. Up to two leading
    // backslashes are stripped from the machine, so "\\\\PC1" becomes "PC1". The target is filled
    // whatever the model check gives.
    target->user = user.size() <= 20 ? user : services_.host.ComputerName();
    size_t skip = 0;
    while (skip < 2 && skip < machine.size() && machine[skip] == '\\') ++skip;
    target->computer = machine.substr(skip);
  }
  // A null model means no check was made.
  if (!model) return 0;
  if (!*model) {
    PortJobEvent(port, job, kJobModelUnknown);
    return 1;
  }
  if (model_ != model) {
    PortJobEvent(port, job, kJobModelDiffers);
    return 2;
  }
  return 0;
}

int32_t QNPrinterQueue::GetPrinter(OwnedReply& reply) {
  const uint32_t level = reply->Request()->Level();
  const int32_t status = services_.host.ReadPrinter(printer_.name.c_str(), level);
  // The host's status travels in the reply, and the call itself always returns 0.
  reply->CompleteGetPrinter(status, Handle(), level);
  return 0;
}

int32_t QNPrinterQueue::SetPrinter(OwnedReply& reply) {
  const uint32_t level = reply->Request()->Level();
  const uint32_t command = reply->Request()->Command();
  // Requests carry no printer structure: level 0 commands pause, resume and purge only.
  int32_t status = kAgentInvalidValue;
  if (level == 0 && (command == kPrinterControlPause || command == kPrinterControlResume ||
                     command == kPrinterControlPurge))
    status = services_.host.ControlPrinter(printer_.name.c_str(), command);
  // Other levels and commands are answered kAgentInvalidValue without reaching the spooler.
  reply->CompleteSetPrinter(status, Handle(), level, command);
  return 0;
}

}  // namespace zp
