// QNAgent: the agent object. It owns the printer queues (sorted by handle), the port list
// and, while it runs, the device registry; builds the queues from the spooler at start,
// merges later changes of the spooler into them, drives the periodic work and carries out
// every request on the queue or device its handle names. Used on the agent window's thread.
// Discovery and the print monitor's model check read their devices' identities without
// waiting for them (identity_walk.h): they answer through a completion, later, once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "agent/portable/agent_host.h"
#include "agent/portable/agent_object.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/identity_walk.h"
#include "agent/portable/port_list.h"
#include "agent/portable/printer_queue.h"

namespace zp {

// The spooler's printers are read anew every this many timer ticks as well as on the
// system's "devices" change, since that broadcast does not reach every service.
inline constexpr uint32_t kRefreshEveryTicks = 10;

class QNAgent final : public AgentObject {
 public:
  // post: the road of the devices' answers back to the agent window's thread (its task
  // queue); by default they are taken at once on the thread that gives them, which only an
  // agent whose devices answer on the asking thread may use.
  QNAgent(TickClock& clock, AgentHost& host, PortListHost& ports, DeviceFactory& factory,
          WindowPost post = RunAtOnce());
  ~QNAgent() override;

  // Builds the registry, the port list and the queues: 0 or more, or a negative error.
  int32_t Start();
  // Stops every queue (its subscribers told that the agent stops), deletes the queues and
  // ends every device, at once.
  void Stop();
  // The same stop in parts, for a window that goes on with its other work between them:
  // each call stops queues, deletes them and ends devices, in Stop's order, until at least
  // budget_ms have passed on the clock since it began (one queue or device at least), and
  // says whether all of it is done. From the first part on, the periodic work and the
  // spooler's refresh do nothing, and clients can take no new device reference.
  bool StopPart(uint32_t budget_ms);
  // Waits, at most the real time given, for the devices that Stop (or a release) ended to
  // finish ending on their work (QNNetDevice::End): true when none is left. Called after
  // the window's loop, before the libraries the devices use go.
  bool WaitForDeviceEnds(uint32_t milliseconds) { return device_ends_->WaitForAll(milliseconds); }
  // Re-reads ports and printers and merges them; the merge's change flags (0: no change).
  uint32_t RefreshPrinters();
  // The periodic work of one timer tick.
  void OnTimer();

  QNDevice* FindObject(uint32_t handle, int32_t* error);
  // Identifies the printers on the local ports when bit 0 of flags is set; done gets at
  // most maximum records, once, on the window thread (or on the thread that finds the
  // discovery abandoned: what was found so far).
  void DiscoverDevices(uint32_t flags, uint32_t maximum,
                       std::function<void(std::vector<DiscoveredDevice> found)> done);

  int32_t OpenPrinter(const char* name, uint8_t* info) override;
  int32_t OpenPort(const PTAddress& sender, const DeviceAddressPair& pair, const char* kind,
                   uint8_t* info) override;
  int32_t ClosePort(const PTAddress& sender, uint32_t handle) override;
  int32_t Subscribe(QNEventSink* sink, uint32_t handle, const char* text, uint32_t mask,
                    uint32_t timeout) override;
  int32_t Unsubscribe(const QNEventSink& sink, uint32_t handle) override;
  // A forwarded request (forwarded_requests.h): finds the object the request names (id2: a
  // printer queue or a device) and hands the reply to that object's operation of the
  // request's code (QNDevice::CarryOut). 0: taken; nonzero: not taken (kAgentUnknownCode
  // for a code that is not forwarded, -1801 no such object, -6 a device of no known kind,
  // the object's refusal).
  int32_t CarryOut(OwnedReply& reply) override;

  // Print-monitor operations, for the RPC procedures the window carries out. A job starts
  // on a port: the devices there are asked for their model and release the port; done gets
  // 0, 1 or 2 as QNPrinterQueue::CheckJobModel (0 when no queue has the printer's name) and
  // the job's target, once, on the window thread; or 0 without a target when the check was
  // abandoned (the agent stopped or its window went meanwhile, or caller_gone told that its
  // caller gave up: then no further port is released), on the thread that found it so.
  using ModelCheckDone = std::function<void(int32_t result, const JobModelTarget* target)>;
  void CheckPortModel(const char* printer, const char* port, const char* model, uint32_t job,
                      CallerGone caller_gone, ModelCheckDone done);
  // The port is free again: its devices reclaim it.
  int32_t PortRequest(const char* printer, const char* port);
  int32_t PortJobEvent(const char* printer, const char* port, uint32_t job, uint32_t state);
  int32_t PortSetProperties(const char* printer, const char* port, uint32_t flags,
                            uint32_t count, const PropertyList* lists);

  const std::vector<std::unique_ptr<QNPrinterQueue>>& Queues() const { return queues_; }
  // The senders of the device references clients took (OpenPort), one per (sender, device).
  std::vector<PTAddress> PortReferenceHolders() const;
  QNPortList& PortList() { return port_list_; }
  QNDeviceRegistry* Registry() { return registry_.get(); }
  uint32_t PollingLevel() const { return polling_level_; }

 private:
  using QueueArray = std::vector<std::unique_ptr<QNPrinterQueue>>;
  int32_t EnumeratePrinters(QueueArray* out);
  uint32_t Merge(QueueArray& fresh);
  int32_t AttachQueues();
  void DropPortReferencesOf(const PTAddress& sender, bool all);
  QNPrinterQueue* FindQueueByName(const char* printer);
  // The port's address from the port list, with the local-port kind the queue's Category
  // chooses; false when the port is not watched.
  bool PortAddress(const QNPrinterQueue* queue, const char* port, DeviceAddressPair* out);

  TickClock& clock_;
  AgentHost& host_;
  DeviceFactory& factory_;
  QNPortList port_list_;
  // Shared with the identity walks, which hold it weakly: a walk outliving a stop finds it
  // gone.
  const std::shared_ptr<DeviceEnds> device_ends_ = std::make_shared<DeviceEnds>();
  std::shared_ptr<QNDeviceRegistry> registry_;
  QueueServices services_;
  WindowPost post_;
  QueueArray queues_;
  uint32_t polling_level_ = 3;
  uint32_t ticks_ = 0;
  // Where the stop in parts has come to: the queues stopped so far, then the queues
  // deleted, then the devices ended.
  enum class Stopping { kNo, kQueues, kDeletingQueues, kDevices };
  Stopping stopping_ = Stopping::kNo;
  size_t queues_stopped_ = 0;

  // Device references that clients took with OpenPort, per sender and handle: a client
  // releases only what it took itself.
  struct PortReference {
    PTAddress sender;
    uint32_t handle;
    uint32_t count;
  };
  std::vector<PortReference> port_references_;
};

}  // namespace zp
