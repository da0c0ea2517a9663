// Printer and port handles: each open object on an agent, with its connection, the agent's
// start tick and object handle, its subscription and the operations the QN_ exports call.
//
// Every request carries the start tick (id1) and the object handle (id2); a handle that is
// not connected (state other than 1) connects again before it sends. Synchronous
// operations wait, bounded, for their reply; made on the dispatcher thread they fail at
// once with -1460, since that thread delivers the reply. A synchronous request answered
// -1702 (the agent restarted since the handle connected) connects again and is sent once
// more; an asynchronous one so answered leaves the handle to connect on its next call.
//
// A closed handle keeps its connection until it is deleted (LiveHandles deletes it with its
// last reference): a call another thread still makes on it, or a callback still running,
// uses a connection that is there. The connection and the server are fixed once opened.
//
// Threads: the operations run on callers' threads (one synchronous call per handle at a
// time), OnAgentEvent and OnEvent and the completions on the dispatcher thread; the
// handle's fields are guarded by its lock, never held while a callback runs.
#pragma once

#include <cstdint>
#include <mutex>

#include "contracts/portable/message_types.h"
#include "qnapi/portable/agent_connections.h"
#include "qnapi/portable/open_target.h"
#include "contracts/portable/qnapi_abi.h"

namespace zp {

class AgentAccess;

// Handle states.
inline constexpr int32_t kHandleConnected = 1;
inline constexpr int32_t kHandleMustReconnect = 0;
inline constexpr int32_t kHandleNotConnected = -1062;

class PrinterHandle {
 public:
  explicit PrinterHandle(AgentAccess& access);
  // Leaves the connection (the last handle of a connection destroys it).
  virtual ~PrinterHandle();
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;

  virtual HandleKind Kind() const { return kPrinterHandleKind; }
  // The value that names this handle to callers, given once by LiveHandles::Add.
  QNHandle Value() const { return value_; }
  void SetValue(QNHandle value) { value_ = value; }
  // Sends the connect request and waits: the reply's status.
  virtual int32_t Connect();
  // Derives the server and printer text, takes the connection of index and connects once
  // (a failed connect is not returned: the next call connects again). 0 or -14, -87; -6
  // when the library has shut down meanwhile.
  virtual int32_t Open(uint32_t index, const OpenRequest& request);
  // Unsubscribes when connected with a callback and completes the handle's pending calls
  // (-1062); the handle leaves its connection when it is deleted.
  virtual int32_t Close();
  virtual int32_t GetInfo(void* buffer);  // the 240-byte QNPrinterInfo

  int32_t ReadPrinterData(const char* text, uint32_t list_count, const PropertyList* lists,
                         QNDataCompletion completion, void* context);
  int32_t WritePrinterData(const char* text, uint32_t list_count, const PropertyList* lists,
                         QNDataCompletion completion, void* context);
  int32_t SetNotificationCallBack(const char* text, uint32_t flags, uint32_t timeout_ms,
                                  QNNotificationCallback callback, void* context);
  int32_t ListJobs(const char* text, uint32_t first, uint32_t number, uint32_t level,
                   void* buffer, uint32_t size, uint32_t* needed, uint32_t* returned);
  int32_t ListJobsAsync(const char* text, uint32_t first, uint32_t number, uint32_t level,
                    QNEnumJobsCompletion completion, void* context);
  int32_t ControlJob(const char* text, uint32_t job, uint32_t level, const void* data,
                 uint32_t command);
  int32_t ControlJobAsync(const char* text, uint32_t job, uint32_t level, const void* data,
                  uint32_t command, QNSetJobCompletion completion, void* context);
  int32_t ReadJob(const char* text, uint32_t job, uint32_t level, void* buffer, uint32_t size,
                 uint32_t* needed);
  int32_t ReadJobAsync(const char* text, uint32_t job, uint32_t level,
                  QNGetJobCompletion completion, void* context);
  virtual int32_t ControlPrinter(uint32_t level, uint32_t command, QNSetPrinterCompletion completion,
                             void* context);
  virtual int32_t ReadPrinter(uint32_t level, QNGetPrinterCompletion completion, void* context);

  // Agent notifications routed to this handle (dispatcher thread).
  void OnAgentEvent(uint32_t kind, const UnpackedMessage& message);
  void OnEvent(uint32_t bits, const UnpackedMessage& message);

  const char* ServerName() const { return server_.computer; }  // fixed once opened
  uint32_t ObjectHandle();
  int32_t State();
  uint32_t StartTick();

 protected:
  // Sends a connect request and waits. On status 0 copies size bytes (at most 240) of
  // value block_index of the reply into block (a field, under the lock) and takes the start tick and the object handle
  // (the block's first word): connected; otherwise not connected. The status.
  int32_t SendConnect(uint32_t code, const PropertyList& list, uint32_t block_index,
                      uint8_t* block, size_t size);
  // Why the handle got no connection: -6 after the library's shutdown, else -14.
  int32_t NoConnection();
  // Connects first unless connected: 0 or the connect's error.
  int32_t EnsureConnected();
  // EnsureConnected, then the start tick and object handle the requests carry.
  int32_t ConnectedIds(uint32_t* tick, uint32_t* object);
  // Sends one request with the handle's tick and object handle. Once sent, the completion
  // runs exactly once: with the reply, or with -1062 when the handle is closed first.
  int32_t SendAsync(uint32_t code, uint32_t param, const char* text, uint32_t list_count,
                    const PropertyList* lists, ReplyCompletion completion);
  // The property-data requests: the caller's text and lists, the reply's to completion.
  int32_t SendDataRequest(uint32_t code, const char* text, uint32_t list_count,
                          const PropertyList* lists, QNDataCompletion completion,
                          void* context);
  // Sends and waits for the reply; on_reply runs on the dispatcher thread with the reply
  // (it copies what the caller needs) before the wait ends. The reply's status, -1460 on
  // the dispatcher thread or when no completion came within the bound.
  int32_t SendAndWait(uint32_t code, uint32_t id1, uint32_t id2, uint32_t param,
                      const char* text, uint32_t list_count, const PropertyList* lists,
                      const ReplyCompletion& on_reply);
  // As SendAndWait with the handle's tick and object handle, connecting first, and once
  // more after a -1702 answer.
  int32_t Request(uint32_t code, uint32_t param, const char* text, uint32_t list_count,
                  const PropertyList* lists, const ReplyCompletion& on_reply);
  void SetDisconnected(int32_t state);
  // Notes a -1702 answer: the handle connects again on its next call.
  void NoteStatus(int32_t status);

  AgentAccess& access_;
  QNHandle value_ = nullptr;
  QNConnection* connection_ = nullptr;
  PTAddress server_{};
  std::mutex lock_;  // guards the fields below
  QNNotificationCallback callback_ = nullptr;
  void* callback_context_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t start_tick_ = 0;
  uint32_t object_handle_ = 0;
  uint32_t info_word1_ = 0;
  int32_t state_ = kHandleNotConnected;
  uint8_t info_[kPrinterInfoSize] = {};
  char text_[kPrinterTextSize] = {};
};

class PortHandle : public PrinterHandle {
 public:
  explicit PortHandle(AgentAccess& access) : PrinterHandle(access) {}
  HandleKind Kind() const override { return kPortHandleKind; }
  int32_t Connect() override;
  int32_t Open(uint32_t, const OpenRequest&) override { return -1; }
  int32_t Close() override { return -1; }
  int32_t GetInfo(void*) override { return -1; }
  int32_t ControlPrinter(uint32_t, uint32_t, QNSetPrinterCompletion, void*) override { return -1; }
  int32_t ReadPrinter(uint32_t, QNGetPrinterCompletion, void*) override { return -1; }

  // Takes connection 0 with the own computer as server and connects: the status.
  int32_t OpenPort(const uint8_t* address_pair, const char* kind);
  // Unsubscribes, sends the close-port request when the agent gave an object handle, and
  // completes the handle's pending calls; as Close.
  void ClosePort();
  void GetPortInfo(void* buffer);  // the first 40 bytes of the device information block

 private:
  uint8_t address_pair_[kDeviceAddressPairSize] = {};
  char kind_[kKindTextSize] = {};
  uint8_t device_info_[kPortInfoSize] = {};
};

}  // namespace zp
