// QNMibManager: the agent's one link to the SNMP MIB access library. It starts the library
// on the transports the computer allows, forwards the devices' calls to its entry points
// and shares the library's single trap listener and single job-notification listener among
// the receivers in the agent (the SNMP devices): each trap or job notification goes to the
// receivers registered for its sender's address, or for any sender.
//
// Loading the library is the Win32 side's work (mib_library_loader); the manager is given
// the filled entry-point table, or the error that every call then answers.
//
// Threads: the tick and registration run on the agent window thread (a device's end
// unregisters on the thread that ends it: the window's, or its work's); the forwarders run
// on whichever thread a device calls from: the window's (a poll's status request), the
// device's work (its reads, opens and closes) or the library's own (a read's next request,
// sent from the previous reply); deliveries run on the library's thread. The library is
// never called while the receivers' lock is held, since its entry points hand their work
// to the library's thread, which takes that lock to deliver. A delivery runs on a snapshot of the receivers; an
// unregistration returns only after a delivery in progress has returned, so a receiver
// may be destroyed once it has unregistered. Receivers must not register or unregister
// from their callbacks.
//
// Registration is recorded whatever the library answers: a receiver is a receiver from
// its registration to its unregistration. Whether the library's listeners run is the
// manager's own state: the trap listener runs while trap receivers exist and the setting
// "Trap" is not 0, the job-notification listener while job receivers exist; a listener
// that could not be started is started again at the next tick.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "contracts/portable/device_address.h"
#include "contracts/portable/mib_entry_points.h"

namespace zp {

// The error of a computer whose RPC client protocols allow no SNMP transport.
inline constexpr int32_t kMibNoTransport = -1714;
// The library's time-out as the agent sets it (the library raises it to 3000 ms).
inline constexpr uint32_t kAgentMibTimeoutMs = 500;
inline constexpr uint16_t kAgentMibRetries = 1;

// Protocol bits of the allowed RPC client protocols.
inline constexpr uint32_t kRpcProtocolTcp = 1;  // "ncacn_ip_tcp"
inline constexpr uint32_t kRpcProtocolSpx = 2;  // "ncacn_spx"
inline constexpr uint32_t kRpcProtocolNetBios = 4;  // "ncacn_nb_nb"

// The transport records offered to the library: UDP for TCP/IP, then IPX for SPX. Returns
// their count (0 to 2).
uint16_t BuildMibProtocols(uint32_t rpc_protocols, MibProtoState* out);

// Whether a trap or job notification from `from` is for a receiver of `address`: the four
// bytes after the family and port of the first socket address (the IPv4 address, or the
// IPX network number) are equal.
bool SameMibSender(const DeviceAddressPair& address, const DeviceAddressPair* from);

class QNMibManager {
 public:
  // read_trap_setting answers the agent setting "Trap" (default 1); it is read now and at
  // every tick.
  explicit QNMibManager(std::function<uint32_t()> read_trap_setting);
  QNMibManager(const QNMibManager&) = delete;
  QNMibManager& operator=(const QNMibManager&) = delete;
  ~QNMibManager();

  // Starts the library on the table: RyMibInitialize with the records, then the agent's
  // time-out. A negative result of RyMibInitialize is returned and the manager stays
  // without a library (the caller then stores its error with Fail).
  int32_t Start(const RyMibEntryPoints& table, uint16_t count, MibProtoState* records);
  // No library: every call answers the error (negative).
  void Fail(int32_t error);
  // Ends the library's work (RyMibTerminate) before its owner frees it; then as Fail(-1).
  void Shutdown();
  bool Loaded() const { return loaded_; }
  int32_t Error() const { return error_; }

  // address null: every sender. 0 or the stored error.
  int32_t RegisterTrapReceiver(const DeviceAddressPair* address, MibTrapCallback callback,
                               uintptr_t context);
  int32_t UnregisterTrapReceiver(const DeviceAddressPair* address, MibTrapCallback callback,
                                 uintptr_t context);
  int32_t OpenJobReceiver(const DeviceAddressPair* address, MibJobNotifyCallback callback,
                          uintptr_t context);
  int32_t CloseJobReceiver(const DeviceAddressPair* address, MibJobNotifyCallback callback,
                           uintptr_t context);

  // Every 3000 ms from the agent's timer: follows the "Trap" setting and starts the
  // listeners that receivers wait for.
  void Tick();

  // Forwarders: the stored error without a library, else the entry point's result.
  int32_t Open(uint32_t mode, uint32_t max_outstanding, const DeviceAddressPair* address,
               uint32_t* session);
  int32_t Close(uint32_t session);
  int32_t Get(uint32_t session, uint16_t community, uint16_t count,
              const MibObjectHandle* handles, MibResponseCallback callback, uintptr_t context);
  int32_t Set(uint32_t session, uint16_t community, uint16_t count, const MibVarEntry* entries,
              MibResponseCallback callback, uintptr_t context);
  int32_t GetByOid(uint32_t session, uint16_t community, uint16_t count, const MibRowEntry* rows,
                   MibRowCallback callback, uintptr_t context);
  int32_t Walk(uint32_t session, uint16_t community, MibObjectHandle column,
               MibRowCallback callback, uintptr_t context);
  int32_t SetByOid(uint32_t session, uint16_t community, uint16_t count, const MibRowEntry* rows,
                   MibRowCallback callback, uintptr_t context);
  int32_t AddCommunity(const char* name, uint16_t* index);
  int32_t SetTimeout(const MibTimeout* timeout);

  // For the tests: whether the library's listeners run as the manager asked.
  bool TrapListenerOn();
  bool JobListenerOn();

 private:
  template <typename Callback>
  struct Receiver {
    bool any_sender;
    DeviceAddressPair address;
    Callback callback;
    uintptr_t context;
  };
  using TrapReceiver = Receiver<MibTrapCallback>;
  using JobReceiver = Receiver<MibJobNotifyCallback>;

  static void OnTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
                     MibObjectHandle enterprise, int32_t generic, int32_t specific,
                     uint32_t time_stamp, uint16_t count, MibRowEntry* rows, uintptr_t context);
  static void OnJob(const DeviceAddressPair* from, uint16_t count, uint32_t not_end,
                    MibVarEntry* entries, uintptr_t context);
  // Waits for a delivery in progress on another thread to return.
  void WaitForDelivery();
  void StartTrapListener();
  void StopTrapListener();
  void StartJobListener();

  std::function<uint32_t()> read_trap_setting_;
  RyMibEntryPoints table_{};
  bool loaded_ = false;
  int32_t error_ = -1;

  std::mutex lock_;  // the lists and the flags
  std::vector<TrapReceiver> traps_;
  std::vector<JobReceiver> jobs_;
  bool traps_off_ = false;     // the setting "Trap" is 0
  bool trap_listener_ = false;  // the trap callback is registered with the library
  bool job_listener_ = false;   // the job callback is registered with the library

  std::mutex delivery_;  // held while a delivery calls receivers
  std::thread::id delivering_thread_;
};

}  // namespace zp
