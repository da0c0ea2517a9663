// The protocol engine that the manager thread runs: end points and their transports,
// pending requests with their sequence numbers, retransmissions and time-outs, framing of
// received bytes, matching of replies, event registrations and the dispatch of event
// reports. It has no thread of its own and no Win32 dependency: the clock, the callback
// threads and the wake-up of synchronous callers come from an EngineHost, the sockets from
// Transport rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "dqtpapi/portable/dqtp_coder.h"
#include "contracts/portable/dqtp_records.h"

namespace dqtp {

// End point flags.
enum EndPointFlag : uint32_t {
  kEndPointActive = 1,
  kEndPointEvents = 8,
  kEndPointDisconnected = 0x40000000,
  kEndPointClosing = 0x80000000,
};

// Pending request mode flags.
enum RequestMode : uint8_t {
  kModeSync = 1,
  kModeAsync = 2,
  kModeCallbackRunning = 0x10,
};

inline constexpr int kCallbackSlots = 5;

struct PendingRequest {
  uint8_t mode = 0;
  uint16_t sequence = 0;
  uint32_t tick = 0;
  uint8_t left = 0;
  uint16_t op = 0;
  std::vector<uint8_t> packet;
  void* waiter = nullptr;        // synchronous: the caller's wait record
  void* reply_record = nullptr;  // synchronous: the caller's reply record
  uintptr_t thread = 0;          // asynchronous: callback thread once started
  DqtpCallback callback = nullptr;
  uintptr_t user = 0;
};

struct Registration {
  uint32_t object = 0;
  uintptr_t threads[kCallbackSlots] = {};
  DqtpCallback callback = nullptr;
  uintptr_t context = 0;
  EventMask mask;
};

class Transport;

struct EndPoint {
  uintptr_t handle = 0;  // what callers hold; never reused within a process
  uint32_t flags = 0;
  DqtpAddress remote{};
  DqtpAddress local{};
  DqtpBindTiming timing{};
  Transport* transport = nullptr;
  uintptr_t socket = ~uintptr_t{0};  // the transport's handle; all ones before the first open
  uint8_t peer[32] = {};             // the transport's own data (its remote socket address)
  void* unbind_waiter = nullptr;
  uint16_t reply_divisor = 1;
  uint16_t event_divisor = 2;
  uint32_t poll_counter = 0;
  std::vector<uint8_t> leftover;                  // stream transports: bytes not yet framed
  std::list<std::vector<uint8_t>> framed;         // packets cut out but not yet handed on
  std::list<PendingRequest> pending;
  std::list<Registration> registrations;
};

// One row per address type that has a transport.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual uint16_t Type() const = 0;
  // Datagram transports frame each datagram on its own; stream transports keep left-over
  // bytes between reads.
  virtual bool Datagram() const = 0;
  // Opens the socket and completes ep.local. False on failure (the socket is closed).
  virtual bool Open(EndPoint& ep) = 0;
  virtual void Close(EndPoint& ep) = 0;
  virtual bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) = 0;
  // Datagram transports: the next datagram from the end point's peer; datagrams from any
  // other sender are dropped. 1: one in out; 0: none waiting; -1: the socket failed.
  virtual int ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) { return -1; }
  // Stream transports: bytes waiting (-1 on failure) and a receive of up to size bytes.
  virtual int Available(EndPoint& ep) { return -1; }
  virtual int Receive(EndPoint& ep, uint8_t* buffer, size_t size) { return -1; }
  // At manager stop: ends what the transport started (library, socket layer).
  virtual void Cleanup() = 0;
};

// An asynchronous completion or event delivery, run on a callback thread.
struct CallbackJob {
  DqtpCallback callback = nullptr;
  uintptr_t user = 0;
  uint16_t result = 0;
  uint16_t op = 0;
  void* reply = nullptr;  // owned by the job
};
// Runs a job on the calling thread: clears the block's callback flag, calls the callback,
// then frees the reply record, its memory block and the job.
void RunCallbackJob(CallbackJob* job);

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  virtual uint32_t Now() = 0;
  // Starts a thread that runs RunCallbackJob(job); returns its handle, 0 on failure (the
  // job then stays with the caller).
  virtual uintptr_t StartCallback(CallbackJob* job) = 0;
  virtual bool CallbackEnded(uintptr_t thread) = 0;
  virtual void ReleaseCallback(uintptr_t thread) = 0;
  // Writes the result into a blocked synchronous caller's record and wakes it.
  virtual void CompleteSync(void* waiter, uint16_t result) = 0;
};

// A request handed to the manager (send messages 1029 and 1030).
struct SendRequest {
  uintptr_t end_point = 0;
  uint8_t mode = kModeSync;
  DqtpHeader header{};
  const void* request = nullptr;
  std::vector<uint8_t> packet;
  void* waiter = nullptr;
  void* reply_record = nullptr;
  DqtpCallback callback = nullptr;
  uintptr_t user = 0;
};

// Send answers this when a synchronous caller stays blocked until its request ends.
inline constexpr uint16_t kResultPending = 0;

class Engine {
 public:
  Engine(EngineHost& host, std::vector<Transport*> transports);
  ~Engine();

  uint16_t Bind(const DqtpAddress& remote, const DqtpAddress* local, const DqtpBindTiming& timing,
                uintptr_t* handle);
  // 1 released now, 10 unknown or closing; *deferred set when the end point closes later
  // (the waiter then gets CompleteSync(waiter, 1) at the tick that finishes it).
  uint16_t Unbind(uintptr_t handle, void* waiter, bool* deferred);
  uint16_t Send(SendRequest& request);
  // One tick: reads the end points the poll decision selects, dispatches replies and event
  // reports, runs time-outs and the clean-up of closing end points and registrations.
  void Tick();
  // Closes every end point; true when everything is released. Forced: without waiting for
  // callback threads.
  bool CloseAll(bool forced);
  // Transport clean-up at manager stop.
  void CleanupTransports();

  EndPoint* Find(uintptr_t handle);
  uint16_t sequence() const { return sequence_; }
  void set_sequence(uint16_t s) { sequence_ = s; }
  const std::list<std::unique_ptr<EndPoint>>& end_points() const { return end_points_; }

  // Cuts the next packet out of buf (resynchronising on 0xCD). True with *packet set; false
  // when buf holds no whole packet (what is left may be the start of one).
  static bool CutPacket(std::vector<uint8_t>* buf, std::vector<uint8_t>* packet);

 private:
  Transport* FindTransport(uint16_t type);
  bool Transmit(EndPoint& ep, PendingRequest& req);
  void MarkDisconnected(EndPoint& ep);
  bool ReceivePacket(EndPoint& ep, std::vector<uint8_t>* packet);
  void HandleReply(EndPoint& ep, const std::vector<uint8_t>& packet);
  void DispatchEvent(EndPoint& ep, const std::vector<uint8_t>& packet);
  void ProcessTimeouts(EndPoint& ep);
  // Ends a request with result (no reply); true when it can be freed now.
  bool Finish(PendingRequest& req, uint16_t result);
  uintptr_t Deliver(DqtpCallback cb, uintptr_t user, uint16_t result, uint16_t op, void* reply);
  bool CloseEndPoint(EndPoint& ep, bool forced);
  void FreeEndedSlots(Registration& reg);
  bool ThreadsRunning(Registration& reg);
  uint16_t PrepareRegistration(EndPoint& ep, SendRequest& q, bool* created, Registration** reg);
  void RewriteRegistrationList(EndPoint& ep, DqtpListReply* reply);
  bool ShouldRead(EndPoint& ep);

  EngineHost& host_;
  std::vector<Transport*> transports_;
  std::list<std::unique_ptr<EndPoint>> end_points_;
  uint16_t sequence_ = 0;
  static uintptr_t next_handle_;
};

}  // namespace dqtp
