// QNXkdDevice: the agent's device for a printer on a local port (LPTn:) that speaks the job
// language. It opens the port beside the spooler (PortIo), identifies the printer by its
// IEEE 1284 device id, switches the printer's unsolicited status reports on while anybody
// subscribes and off when nobody does, turns the reports into status events, and answers
// property reads and writes with job-language text built and parsed by the converter
// (XkdParser). A read's inquiries go between two echoes of its own ("GET PROP START <tag>",
// "GET PROP END <tag>", xkd_reply_buffer.h): only the lists between them answer it, and it
// ends at its end echo, after 20000 ms or once its request is kRequestMaximumAgeMs old
// (whichever comes first: a read that waited its turn is still answered while its client
// waits), or as soon as the client that asked has gone (unanswered: the port goes to the
// next request).
//
// While a print job holds the port (ReleasePort until ReclaimPort) the device neither
// polls nor opens the port, and refuses property requests. A printer silent for more than
// 60000 ms after reports were switched on is reported with a cleared status, and the port
// is re-opened and reports switched on again.
//
// Threads: operations and hooks are called on the agent window's thread. Whatever touches
// the port is handed to the device's work queue (device_work_queue.h) and the call returns:
// the hooks' switching of reports, the poll's reads (the interval is checked when the work
// runs), the reclaim of a port, the identity read and the release of the port for a print
// job as the window thread asks for them (ReadIdentity, ReleasePortThen), and the property
// requests, which the device takes (returns 0) and completes or drops once from its work
// (queued_requests.h; xkd_device_requests.cpp carries them out). Of the device's own upkeep (the
// hooks' items, the poll, the reclaim, the release) at most one item of each kind waits: each looks
// at the device's state when it runs. The port lock makes one thread at a time touch the port and
// its state: the queued work holds it while it waits for the port, and the destructor takes it on
// the thread that deletes the device (after End, the end pool's or the device's work's). A release,
// End and the destructor first mark the device released or going, on the window thread without the
// port lock, which ends a collect or a status read after the port read in progress (at most the
// port's read time-out). The converter is called by one thread at a time across all devices (a
// process-wide lock, never held while the port is waited for).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/portable/device.h"
#include "agent/portable/device_work_queue.h"
#include "agent/portable/port_io.h"
#include "agent/portable/queued_requests.h"
#include "agent/portable/xkd_device_host.h"
#include "agent/portable/xkd_device_id.h"
#include "agent/portable/xkd_parser_seam.h"
#include "agent/portable/xkd_reply_buffer.h"

namespace zp {

struct QNAgentRequest;

// The error of a port held by another party, or of a printer that does not speak the job
// language.
inline constexpr int32_t kXkdPortBusy = -170;
inline constexpr uint32_t kXkdCollectMs = 20000;
inline constexpr uint32_t kXkdSilenceMs = 60000;
inline constexpr uint32_t kXkdReadPauseMs = 100;

// The interval between status-report reads for a polling level (levels past the table use
// its last interval).
uint32_t XkdPollInterval(uint32_t level);

class QNXkdDevice final : public QNNetDevice {
 public:
  // `work`: where the port's work runs (the agent gives each device a queue on workers the
  // job-language devices share; by default it runs at once on the caller's thread).
  // `end_pool`: where its End runs.
  QNXkdDevice(TickClock& clock, const DeviceAddressPair& address, const char* kind,
              std::unique_ptr<PortIo> port, XkdParser& parser, XkdDeviceHost& host,
              std::unique_ptr<DeviceWorkQueue> work = MakeInlineWorkQueue(),
              DeviceWorkPool& end_pool = DeviceEndPool());
  ~QNXkdDevice() override;

  int32_t GetDeviceInfo(uint8_t* info) override;
  int32_t GetPrinterData(OwnedReply& reply) override;
  int32_t SetPrinterData(OwnedReply& reply) override;
  void ReadIdentity(std::shared_ptr<DiscoveredDevice> record,
                    std::function<void(int32_t result)> done) override;
  // Also has the end pool try again to start a worker for ends waiting without one.
  void Poll(uint32_t level) override;
  // As ReleasePortThen, without a word when the port is free.
  void ReleasePort(const DeviceAddressPair& port) override;
  void ReleasePortThen(const DeviceAddressPair& port, std::function<void()> done) override;
  void ReclaimPort(const DeviceAddressPair& port) override;
  int32_t Open() override;
  int32_t Close() override;
  size_t WorkWaiting() override { return work_->Waiting(); }
  // Marks the device going (a collect or status read leaves after its port read in
  // progress) and hands the rest of its end to the end pool: the work not
  // started is dropped there and the device deleted after the item in progress, on its
  // thread, or at once on the end's, whose destructor then switches the reports off and
  // closes the port. The window never waits and never touches the port.
  void End(std::function<void()> ended) override;
  QueuedRequestFigures RequestFigures() const override { return requests_.Figures(); }

  void OnFirstSubscriber(size_t count, QNEventSink* sink, const char* text) override;
  void OnSubscriberRemoved(size_t count, QNEventSink* sink, const char* text) override;

  const char* PortName() const { return port_name_; }
  bool IsPortOpen() const { return (flags_ & kOpen) != 0; }
  bool ReportsOn() const { return (flags_ & kReportsOn) != 0; }
  bool IsReleased() const { return (flags_ & kReleased) != 0; }

 private:
  static constexpr uint32_t kOpen = 1;
  static constexpr uint32_t kReportsOn = 2;
  static constexpr uint32_t kReleased = 4;

  // The converter keeps process-wide state between calls: every device calls it under this
  // lock, which is never held while the port is waited for.
  static std::mutex& ConverterLock();
  // A text value as the converter takes it (its length without the NUL).
  static PropertyValue TextValue(const char* text);

  // Reads the device id into model_ and command_set_; false (both empty) when it cannot.
  bool ReadDeviceId();
  bool IsXkdPrinter();
  // Open, closed again when the printer does not speak the job language; then reports on.
  void StartReports();
  // 0 or a Win32 error number.
  uint32_t EnableStatusReports();
  uint32_t DisableStatusReports();
  uint32_t SendProperties(const PropertyList* lists, uint32_t count, uint32_t option);
  // True with *code and *online when a status pair arrived.
  bool ReadStatusReports(uint32_t* code, uint32_t* online);
  // Reads one port chunk into buffer; the count (0 for a failed read).
  size_t ReadChunk(char* buffer);
  std::string CalibrationText(uint32_t id);
  // Opens the port for a property request (*opened: this call opened it) and checks the
  // printer: 0, or the request's error.
  int32_t OpenForRequest(bool* opened);
  // Nonzero when the port is to be left at once (released for a print job: kXkdPortBusy;
  // the device going: kAgentNotAvailable).
  int32_t Interrupted() const;
  // Queues port work, run under the port lock.
  void PostPortWork(std::function<void()> work);
  // The identity read as port work does it (port lock held).
  int32_t IdentifyOnPort(DiscoveredDevice* out);
  // Closes the port, its whole open count, for a print job (port lock held).
  void ClosePortForJob();
  // The port work of the hooks, the poll and the requests (port lock held).
  void ReportsForFirstSubscriber();
  void ReportsOffWhenUnwatched();
  void PollPort(uint32_t level);

  // The requests as the port work carries them out (xkd_device_requests.cpp), each read
  // from the reply: 0 when the reply was completed or dropped, else the error to complete
  // it with. A read opens the port when it is closed (and closes it after), then reads on
  // the open port in three steps: its inquiries sent between its echoes, the answers
  // collected until its end echo, and each list asked answered.
  int32_t ReadPrinterData(OwnedReply& reply);
  int32_t ReadOnOpenPort(OwnedReply& reply);
  // 0 or a Win32 error number.
  uint32_t SendInquiries(const QNAgentRequest& request, const XkdReadEchoes& echoes,
                         uint32_t option);
  // What ended a collect: the read's end echo; the collecting time (kXkdCollectMs, or less
  // for a request near kRequestMaximumAgeMs); the device released or going (*called_off
  // tells which: Interrupted); the requesting client gone.
  enum class CollectEnd { kEchoed, kTimedOut, kCalledOff, kClientGone };
  // Reads the port, converting what comes: `take` gets each list between the read's
  // echoes; status pairs on the way are applied as status.
  CollectEnd CollectAnswers(QNPendingReply& reply, XkdReadEchoes& echoes, uint32_t option,
                            int32_t* called_off,
                            const std::function<void(const PropertyList& answer)>& take);
  // Completes the read with the answer to each list asked (answer_to(id), null for none),
  // a toner's calibration text or "?" where the printer gave none.
  void AnswerRead(QNPendingReply& reply,
                  const std::function<const PropertyList*(uint32_t id)>& answer_to);
  int32_t WritePrinterData(OwnedReply& reply);

  std::unique_ptr<PortIo> port_;
  XkdParser& parser_;
  XkdDeviceHost& host_;
  std::unique_ptr<DeviceWorkQueue> work_;
  DeviceWorkPool& end_pool_;
  QueuedRequests requests_;
  std::mutex port_lock_;
  // The device's own upkeep: at most one item of each kind waits in the queue.
  std::atomic<bool> poll_queued_{false};     // a poll waits in the queue: no second one
  std::atomic<bool> first_queued_{false};    // reports on for a subscriber added
  std::atomic<bool> removal_queued_{false};  // reports off for the last one gone
  std::atomic<bool> reclaim_queued_{false};  // the port taken back after a print job
  // The release for a print job that waits, and the answers it owes (its own lock).
  std::mutex release_lock_;
  bool release_queued_ = false;
  std::vector<std::function<void()>> release_done_;
  std::atomic<bool> going_{false};        // the device goes (End, or the destructor)
  // Under the port lock, except the flags: read on any thread, and the released bit set and
  // cleared on the window thread (ReleasePortThen, ReclaimPort) without it.
  std::atomic<uint32_t> flags_{0};
  uint32_t force_ = 1;
  PortHandle handle_ = 0;
  uint32_t open_count_ = 0;
  uint32_t last_report_tick_;
  const uint32_t read_tag_base_;  // the first part of each read's echo tag
  uint32_t read_count_ = 0;       // its second part: the reads sent so far
  std::string model_;
  std::string command_set_;
  char kind_text_[8] = {};
  char port_name_[16] = {};
};

}  // namespace zp
