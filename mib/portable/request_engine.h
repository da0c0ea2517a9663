// MIB requests on top of the session layer: request tables per session, request ids,
// handles and index values turned into identifiers, requests split into messages, answers
// converted for the callers, and table walks chained with GetNextRequest.
//
// Every message of an accepted request ends in one callback: its answer, its time-out, or
// the unexpected-answer result when the answer names other objects. An entry point that
// refuses a request makes no callback, not even for messages of it already sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mib/portable/community_table.h"
#include "contracts/portable/mib_types.h"
#include "mib/portable/module_registry.h"
#include "mib/portable/session_layer.h"
#include "mib/portable/trace_log.h"
#include "mib/portable/value_conversion.h"

namespace zp {

inline constexpr size_t kRequestTables = 64;
inline constexpr size_t kRequestsPerSession = 32;
inline constexpr size_t kMessagesPerRequest = 16;
inline constexpr size_t kRequestIds = 255;
inline constexpr size_t kWalkRecords = 64;
inline constexpr size_t kMaxWalkRows = 64;

class RequestEngine : public ResponseHandler {
 public:
  RequestEngine(SessionLayer& sessions, const ModuleRegistry& modules,
                const CommunityTable& communities, TraceLog& trace);

  // Forgets every request table and walk and the last-error word (library start).
  void Reset();
  // Opens a session (mode 0 one-peer, 1 any-peer) and its request table.
  int32_t Open(uint32_t mode, uint32_t max_outstanding, const DeviceAddressPair* address,
               uint32_t* session);
  // Drops the session's walks and requests without callbacks, then closes it.
  int32_t Close(uint32_t session);
  // Closes every session (library shutdown).
  void CloseAll();

  int32_t Get(uint32_t session, uint16_t community, uint16_t count,
              const MibObjectHandle* handles, MibResponseCallback callback, uintptr_t context);
  int32_t Set(uint32_t session, uint16_t community, uint16_t count, const MibVarEntry* entries,
              MibResponseCallback callback, uintptr_t context);
  int32_t GetByOid(uint32_t session, uint16_t community, uint16_t count, const MibRowEntry* rows,
                   MibRowCallback callback, uintptr_t context);
  int32_t SetByOid(uint32_t session, uint16_t community, uint16_t count, const MibRowEntry* rows,
                   MibRowCallback callback, uintptr_t context);
  int32_t Walk(uint32_t session, uint16_t community, MibObjectHandle column,
               MibRowCallback callback, uintptr_t context);

  void OnResponse(const DeviceAddressPair* from, int32_t status, uint32_t session,
                  const std::vector<uint8_t>* community, uint32_t request_id,
                  int32_t error_status, int32_t error_index,
                  const std::vector<DecodedBinding>& bindings) override;

  // Taken (and cleared) before each callback; a negative value replaces its result.
  int32_t& last_error() { return last_error_; }
  size_t requests_in_progress(uint32_t session) const;

 private:
  enum Kind : uint16_t { kFree = 0, kGet = 8, kSet = 9, kWalk = 10, kGetByOid = 11, kSetByOid = 12 };
  struct Message {
    uint32_t request_id = 0;
    std::vector<EntryRecord> entries;
  };
  struct Request {
    uint16_t kind = kFree;
    uint16_t community = 0;
    uint16_t count = 0;
    bool silent = false;  // refused after some messages went out: their outcomes are dropped
    MibResponseCallback response = nullptr;
    MibRowCallback row = nullptr;
    uintptr_t context = 0;
    Message messages[kMessagesPerRequest];
  };
  struct Table {
    bool used = false;
    DeviceAddressPair address{};
    uint32_t session = 0;
    uint32_t mode = 0;
    uint16_t counter = 0;
    bool id_busy[kRequestIds] = {};
    Request requests[kRequestsPerSession];
  };
  struct WalkRecord {
    bool used = false;
    uint32_t session = 0;
    uint32_t request_id = 0;
    MibObjectHandle table = 0;
    MibObjectHandle column = 0;
    std::vector<EntryRecord> rows;
  };
  // One object to send: its identifier and value.
  struct Item {
    Oid name;
    OwnedValue value;  // type 5 (NULL) for reads
    Oid value_oid;     // the identifier sent for a value of type 6
    EntryRecord recorded;
  };

  Table* FindTable(uint32_t session);
  bool TakeRequestId(Table& table, uint32_t* id);
  void Release(Table& table, Request& request, Message& message);
  int32_t MakeRequest(Kind kind, uint32_t session, uint16_t community, uint16_t count,
                      MibResponseCallback response, MibRowCallback row, uintptr_t context,
                      Table** table, Request** request);
  int32_t BuildItem(Kind kind, MibObjectHandle handle, const MibValue* value,
                    uint16_t index_count, MibValue* const* index, Item* out);
  int32_t StartRequest(Kind kind, uint32_t session, uint16_t community, uint16_t count,
                       const void* objects, MibResponseCallback response, MibRowCallback row,
                       uintptr_t context);
  int32_t SendItems(Kind kind, uint32_t session, uint16_t community, uint16_t count,
                    const std::vector<Item>& items, MibResponseCallback response,
                    MibRowCallback row, uintptr_t context);
  int32_t SendOne(uint32_t session, uint8_t pdu, uint16_t community, uint32_t request_id,
                  const Item& item, int32_t unknown_community);
  void Deliver(const Request& request, const DeviceAddressPair* from, uint32_t session,
               int32_t result, uint16_t community, const std::vector<EntryRecord>& entries,
               uint32_t request_id);
  void WalkAnswer(Table& table, Request& request, Message& message, const DeviceAddressPair* from,
                  int32_t result, const std::vector<uint8_t>* community,
                  const std::vector<DecodedBinding>& bindings);
  int32_t NextWalkStep(WalkRecord& walk, const Request& previous, const Oid& name);
  void EndWalk(WalkRecord& walk, const Request& request, const DeviceAddressPair* from,
               int32_t result, uint16_t community, const std::vector<EntryRecord>& entries);
  WalkRecord* FindWalk(uint32_t session, uint32_t request_id);

  SessionLayer& sessions_;
  const ModuleRegistry& modules_;
  const CommunityTable& communities_;
  TraceLog& trace_;
  std::vector<Table> tables_;
  std::vector<WalkRecord> walks_;
  int32_t last_error_ = 0;
};

}  // namespace zp
