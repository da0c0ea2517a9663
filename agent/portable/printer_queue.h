// QNPrinterQueue: one printer of the local spooler as clients see it. It keeps a copy of
// the spooler's record and a 240-byte information block, finds through the port list and
// the device registry the device that serves each of its ports, listens to those devices
// while a subscriber wants their events, and relays their events tagged with the port name.
// Spooler requests it answers itself; device requests go to the device of the named port.
// printer_queue.cpp keeps the spooler's record and what follows from it; the ports, their
// devices, the subscribers' interest in them and what is relayed per port are in
// printer_queue_ports.cpp.
//
// Everything runs on the agent window's thread except Notify and Release, which a device's
// list calls on the thread that reports an event (a protocol library's thread or the
// device's work): Notify reads the port array under the queue's port lock and notifies the
// subscribers after releasing it; Release (after the last delivery to the queue returned,
// or when a device that ended on its work lets go of its list) counts down the queue's
// subscriptions under their own lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/portable/agent_host.h"
#include "agent/portable/agent_object.h"
#include "agent/portable/device.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/monitored_printer_limits.h"
#include "agent/portable/port_list.h"

namespace zp {

// Merge flags.
inline constexpr uint32_t QUEUE_NEW = 0x1;
inline constexpr uint32_t QUEUE_GONE = 0x2;
inline constexpr uint32_t QUEUE_DRIVER_CHANGED = 0x10;
inline constexpr uint32_t QUEUE_PORT_CHANGED = 0x40;
inline constexpr uint32_t QUEUE_ATTRIBUTES_CHANGED = 0x100;
inline constexpr uint32_t QUEUE_SHARE_CHANGED = 0x200;
inline constexpr uint32_t QUEUE_BIDI_CHANGED = 0x400;
inline constexpr uint32_t QUEUE_SEEN = 0x80000;

// What Compare looks at (its mode bits). A merge of a fresh enumeration asks for both.
inline constexpr uint32_t kCompareRecord = 0x1;     // driver, Model, Category, ports, share
                                                    // and attributes
inline constexpr uint32_t kCompareJobCounts = 0x2;  // a queue keeps no job counts: adds no flag

inline constexpr uint32_t kQueueHandleKind = 0x1000;
inline constexpr uint32_t kQueueNoHandle = 0x10000000;

// Category bits: the device kinds a driver's printer is reached through.
inline constexpr uint32_t kCategoryJobLanguage = 1;
inline constexpr uint32_t kCategorySnmp = 2;
inline constexpr uint32_t kCategoryControlProtocol = 4;

// Who is told that a job's printer model is not the expected one.
struct JobModelTarget {
  std::string user;      // the job's user, or the agent's computer name
  std::string computer;  // the job's machine without its leading backslashes
};

// Job states the print monitor's model check reports.
inline constexpr uint32_t kJobModelUnknown = 0x40000000;
inline constexpr uint32_t kJobModelDiffers = 0x80000000;

// What a queue uses of the agent object: the system, the port list and the registry.
struct QueueServices {
  AgentHost& host;
  QNPortList& ports;
  QNDeviceRegistry* registry = nullptr;  // while the agent runs
};

class QNPrinterQueue final : public QNDevice {
 public:
  QNPrinterQueue(TickClock& clock, QueueServices& services);
  ~QNPrinterQueue() override;

  // Takes the printer's atom and record: the handle (> 0) or a negative error.
  int32_t Init(const SpoolerPrinter& printer);
  uint32_t Handle() const { return DeviceHandle(); }
  bool HasSpoolerData() const { return has_data_; }
  bool IsMonitored() const { return has_data_ && (printer_.attributes & kMonitoredMark); }
  bool IsAttached() const { return attached_; }
  const SpoolerPrinter& Printer() const { return printer_; }
  const char* UncName() const { return unc_; }
  const char* Model() const { return model_.c_str(); }
  uint32_t Category() const { return category_; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  const uint8_t* Info() const { return info_; }

  // The change flags between this queue and a newer record of the same printer; mode is a
  // set of kCompare bits, and without kCompareRecord there are none.
  uint32_t Compare(const QNPrinterQueue& other, uint32_t mode) const;
  // Takes the other's spooler data, handle, flags, Model and Category; leaves it empty.
  void TakeOver(QNPrinterQueue& other);
  void ReleaseSpoolerData();

  int32_t GetInfoByName(const char* name, uint8_t* info) override;
  int32_t Attach();
  // Releases the devices and tells the subscribers (AgentEventKind 2 or 3).
  void Stop(uint32_t kind);
  // Runs the updates of the set change flags, in a fixed order, each followed by a
  // kQueueInfoChanged event.
  void RunUpdates();

  // Device events relayed per port.
  int Notify(QNSubscriberList* list, uint32_t event, const char* text, uint32_t param,
             uint32_t result, uint32_t list_count, const PropertyList* lists) override;
  void Release(int reason) override;

  // The spooler's printer: the level the request names (only whether it can be read), and
  // the pause, resume and purge commands.
  int32_t GetPrinter(OwnedReply& reply) override;
  int32_t SetPrinter(OwnedReply& reply) override;
  // Those two carried out here; the printer data and job requests relayed to the device of
  // the port the request's text names (forwarded_requests.h).
  int32_t CarryOut(OwnedReply& reply) override;

  // Print-monitor calls for one of the queue's ports.
  // The model check when a job starts: 0 as expected or not checked, 1 model unknown,
  // 2 model differs from the driver's; fills the target from the spooler's job.
  int32_t CheckJobModel(const char* port, const char* model, uint32_t job,
                        JobModelTarget* target);
  // Job state for the port's device: 0, -1796 (no such port) or -6 (no device).
  int32_t PortJobEvent(const char* port, uint32_t job, uint32_t state);
  // Status values (properties 0x10003, 0x10004) for the port's device: 0, -1796 or -6.
  int32_t PortSetProperties(const char* port, uint32_t flags, uint32_t count,
                            const PropertyList* lists);
  // Whether the printer is the one named: its spooler name, or with a leading backslash its
  // share name (an unshared queue never matches then); case-sensitive.
  bool HasName(const char* name) const;

  struct PortView {
    std::string name;
    uint32_t kinds;
    int32_t interest;
    QNNetDevice* device;
  };
  std::vector<PortView> Ports();

 protected:
  void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberTextChanged(size_t count, QNEventSink* sink, const char* old_text,
                               const char* new_text) override;
  void OnSubscriberRenewed(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) override;

 private:
  struct QNQueuePort {
    int32_t interest = 0;
    char name[32] = {};
    uint32_t kinds = 0;
    DeviceAddressPair address{};
    QNNetDevice* device = nullptr;
  };

  bool ReadDriverModel();
  void SetUncName();
  std::vector<QNQueuePort> ParsePorts();
  int32_t AttachPorts();
  void DetachPorts();
  // Ends the queue's subscription in the port's device and hands the device back.
  void ReleasePortDevice(QNQueuePort& port);
  // Subscribes to or unsubscribes from each wanted port's device as the bidi setting says.
  void FollowBidiSetting();
  void UpdateInfo();
  void NotifyInfoChanged();
  bool ListensToPort(const QNQueuePort& port) const;
  void ListenTo(QNQueuePort& port);
  void StopListening(QNQueuePort& port);
  // A subscriber's filter (a port name, or none for every port) gains or loses interest.
  void GainFilter(const char* text);
  void LoseFilter(const char* text);
  int32_t FilterCount(const char* text) const;
  void GainInterest(QNQueuePort& port);
  void LoseInterest(QNQueuePort& port);
  QNQueuePort* FindPort(const char* name);
  // Calls action(port) for each port with a device that a filter names: the port of that
  // name, or every port when the filter is empty or absent.
  template <typename Action>
  void ForEachFilteredPort(const char* text, Action action);
  // Relays the request to the device of the port its text names: the device's result, or
  // the error to answer with (no port named -87, no such port -1796, no device there or not
  // listened to -6).
  int32_t Relay(OwnedReply& reply, DeviceRequest operation);

  QueueServices& services_;
  SpoolerPrinter printer_;
  bool has_data_ = false;
  uint32_t flags_ = 0;
  char unc_[32] = {};
  uint32_t category_ = 0;
  std::string model_;
  uint8_t info_[kObjectInfoSize] = {};
  bool attached_ = false;
  uint32_t attached_category_ = 0;
  // The subscribers' port filters ("" none) and how many subscribers have each.
  std::map<std::string, int32_t> filters_;

  std::mutex ports_mutex_;  // guards ports_ against Notify on the devices' threads
  std::vector<QNQueuePort> ports_;

  // Subscriptions of this queue in devices' lists: the destructor waits until every list
  // has let go of the queue, so no delivery can reach a deleted queue. The wait has no
  // bound, and none is needed: the queue is subscribed to a port's device exactly while
  // the port has interest and is listened to, and the destructor's DetachPorts ends every
  // such subscription before the device is handed back, so what the wait can still meet
  // is a delivery in flight. A list lets go of a removed sink once the deliveries of the
  // snapshots holding it have returned, and a delivery waits for no printer: this queue's
  // Notify relays the event to its own subscribers, client sinks that each write one
  // transport frame (waiting at most for the socket's other writers and the peer channel's
  // bounded mutex wait), and the rest of the same snapshot are such sinks and other queues.
  // A bound would only delete the queue under a delivery still running.
  std::mutex holds_mutex_;
  std::condition_variable holds_gone_;
  int holds_ = 0;
};

}  // namespace zp
