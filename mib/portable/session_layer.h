// SNMP sessions: messages assembled binding by binding into request slots, a limit on the
// messages of a session awaiting answers with a queue for the rest, repeats and time-outs
// on one-shot timers, and answers matched to their slots by request id. Every slot that a
// successful Send created ends exactly once: by an answer, a time-out or Close (which
// reports nothing). The transport below is reached through SnmpTransport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mib/portable/ber_codec.h"
#include "contracts/portable/mib_types.h"
#include "mib/portable/timer_service.h"

namespace zp {

// The socket side of the library.
class SnmpTransport {
 public:
  virtual ~SnmpTransport() = default;
  // Opens a socket record (mode 0 one-peer, 1 any-peer) and writes its number (1..64).
  virtual int32_t OpenRecord(uint32_t mode, const DeviceAddressPair& address,
                             uint32_t* number) = 0;
  virtual int32_t CloseRecord(uint32_t number) = 0;
  // Sends a datagram to the record's peer, or queues it; the transport copies whatever it
  // keeps. >= 0 when taken, a negative result code when refused.
  virtual int32_t Transmit(uint32_t number, const uint8_t* bytes, size_t size) = 0;
};

// Receives every outcome: an answer (status from the transport, or 0x80040000 when the
// answer's bindings did not decode) or a time-out (null sender and community, status
// kSessionTimeoutStatus, no bindings).
class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  virtual void OnResponse(const DeviceAddressPair* from, int32_t status, uint32_t session,
                          const std::vector<uint8_t>* community, uint32_t request_id,
                          int32_t error_status, int32_t error_index,
                          const std::vector<DecodedBinding>& bindings) = 0;
};

inline constexpr size_t kSessionRecords = 100;
inline constexpr size_t kRequestSlots = 100;
inline constexpr size_t kSessionQueue = 40;
inline constexpr size_t kMaxFirstBindingMessage = 484;  // a message with one binding
inline constexpr size_t kMaxSharedMessage = 160;        // a message with more bindings
inline constexpr uint32_t kDefaultResponseTimeout = 5000;
inline constexpr uint32_t kMinResponseTimeout = 3000;
inline constexpr uint32_t kRefusedRetryDelay = 500;

class SessionLayer {
 public:
  SessionLayer(SnmpTransport& transport, OneShotTimers& timers);

  // 0x80031005 for a null handler; 0x80031004 (handler replaced) when started already.
  int32_t Start(ResponseHandler* handler);
  int32_t Stop();
  int32_t Open(uint32_t mode, const DeviceAddressPair& address, uint32_t* session,
               uint16_t max_outstanding);
  int32_t Close(uint32_t session);
  int32_t SetTimeout(const MibTimeout* timeout);

  int32_t Begin(uint32_t session, uint8_t pdu, const uint8_t* community,
                size_t community_length, uint32_t request_id);
  // Appends a binding unless the message would be full: above 484 bytes with it as the
  // only binding, above 160 bytes with more. *full tells the caller to send what it has.
  int32_t AddBinding(uint32_t session, uint32_t request_id, const uint16_t* name,
                     size_t name_count, const BerValue& value, bool* full);
  // Sends or queues the assembled message. On failure the slot is freed: nothing of the
  // message stays behind.
  int32_t Send(uint32_t session, uint32_t request_id);
  // Drops a message being assembled (its request failed before Send).
  void Abort(uint32_t session, uint32_t request_id);

  // A datagram (or a receive error, status < 0 with no bytes) for a session.
  void OnDatagram(uint32_t session, const DeviceAddressPair* from, const uint8_t* data,
                  size_t size, int32_t status);

  uint32_t response_timeout() const { return timeout_ms_; }
  uint16_t retries() const { return retries_; }
  size_t slots_in_use() const;

 private:
  struct Session {
    uint32_t number = 0;
    uint8_t state = 0;  // 0 free, 11 idle, 22 assembling
    uint32_t binding_count = 0;
    uint16_t max_outstanding = 0;
    uint16_t outstanding = 0;
    std::vector<uint16_t> queue;  // slot numbers, oldest first
  };
  struct Slot {
    bool in_use = false;
    uint32_t session = 0;
    std::vector<uint8_t> community;
    uint8_t pdu = 0;
    uint32_t request_id = 0;
    uint16_t timer_id = 0;
    uint16_t repeats = 0;
    std::vector<uint8_t> bindings;
    std::vector<uint8_t> message;
  };
  static constexpr uint8_t kIdle = 11;
  static constexpr uint8_t kAssembling = 22;

  Session* FindSession(uint32_t number);
  Slot* FindSlot(uint32_t session, uint32_t request_id);
  void FreeSlot(Slot& slot);
  int32_t Transmit(Slot& slot, uint32_t delay_if_refused);
  int32_t SendOrQueue(Session& session, uint16_t slot_number);
  void EndAsTimeout(Slot& slot);
  void AfterAnswer(uint32_t session);
  static void OnTimer(uint16_t timer_id, uintptr_t user);
  void TimerExpired(uint16_t timer_id);

  SnmpTransport& transport_;
  OneShotTimers& timers_;
  ResponseHandler* handler_ = nullptr;
  std::vector<Session> sessions_;
  std::vector<Slot> slots_;
  uint32_t timeout_ms_ = kDefaultResponseTimeout;
  uint16_t retries_ = 0;
};

}  // namespace zp
