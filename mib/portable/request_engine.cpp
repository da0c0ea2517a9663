/*
 * Turns caller requests for MIB objects into messages tagged with request ids on the session
 * layer, and routes each answer back to the caller's callback. Each open session owns one Table of
 * up to 32 Requests, and each Request holds up to 16 Messages. Each Message keeps the EntryRecords
 * it carried, so an answer can be matched and reported. Get, Set, GetByOid and SetByOid build
 * every Item first and then pack the items into messages; OnResponse finds the message by request
 * id, releases it and calls Deliver. Walk chains one GetNextRequest after another, each a fresh
 * one-message request, while a WalkRecord collects rows across the steps. Open must come before
 * any request on a session.
 */
#include "mib/portable/request_engine.h"

#include <string>

#include "base/portable/byte_io.h"

namespace zp {

namespace {

// Maps a non-zero error-status into the MIB error space by OR-ing it into kMibError when it fits
// in one byte. Status 2, for example, becomes kMibError | 2, which the tests expect as
// kMibNoSuchName. Values outside 1..255 collapse to plain kMibError.
int32_t ErrorStatusResult(int32_t error_status) {
  if (error_status > 0 && error_status <= 0xFF)
    return static_cast<int32_t>(static_cast<uint32_t>(kMibError) | static_cast<uint32_t>(error_status));
  return kMibError;
}

// Builds the single entry a walk step records: the column's handle, marked as a row, with one
// empty index value. A failed or refused walk therefore reports one entry with one index slot.
EntryRecord WalkEntry(MibObjectHandle column) {
  EntryRecord e;
  e.handle = column;
  e.row = true;
  e.index.resize(1);
  return e;
}

}  // namespace

// The request tables and walk records are fixed pools sized once here. Open and Walk only claim
// free slots in them and never grow them.
RequestEngine::RequestEngine(SessionLayer& sessions, const ModuleRegistry& modules,
                             const CommunityTable& communities, TraceLog& trace)
    : sessions_(sessions), modules_(modules), communities_(communities), trace_(trace),
      tables_(kRequestTables), walks_(kWalkRecords) {}

// Resets every slot in place without calling the session layer, so sessions it still holds are not
// closed here.
void RequestEngine::Reset() {
  for (Table& t : tables_) t = Table();
  for (WalkRecord& w : walks_) w = WalkRecord();
  last_error_ = 0;
}

RequestEngine::Table* RequestEngine::FindTable(uint32_t session) {
  // Session 0 is turned away before searching, and only used tables are matched below.
  if (session == 0) return nullptr;
  for (Table& t : tables_)
    if (t.used && t.session == session) return &t;
  return nullptr;
}

RequestEngine::WalkRecord* RequestEngine::FindWalk(uint32_t session, uint32_t request_id) {
  for (WalkRecord& w : walks_)
    if (w.used && w.session == session && w.request_id == request_id) return &w;
  return nullptr;
}

// Counts requests, not messages: a request split into several messages counts once until its last
// message is released.
size_t RequestEngine::requests_in_progress(uint32_t session) const {
  size_t n = 0;
  for (const Table& t : tables_)
    if (t.used && t.session == session)
      for (const Request& r : t.requests) n += r.kind != kFree;
  return n;
}

int32_t RequestEngine::Open(uint32_t mode, uint32_t max_outstanding,
                            const DeviceAddressPair* address, uint32_t* session) {
  if (!address || !session) return kMibNullPointer;
  // A free table is found before the session layer opens anything, so running out of tables leaves
  // no session behind.
  Table* free_table = nullptr;
  for (Table& t : tables_) {
    if (!t.used) {
      free_table = &t;
      break;
    }
  }
  if (!free_table) return kMibTooManySessions;
  uint32_t number = 0;
  // The outstanding limit is clamped to 16 bits; for example, 70000 becomes 65535.
  int32_t r = sessions_.Open(mode, *address, &number,
                             static_cast<uint16_t>(max_outstanding > 0xFFFF ? 0xFFFF : max_outstanding));
  if (r != kMibOk) return r;
  // A number that already owns a table is handed back to the session layer, so the existing table
  // keeps its session.
  if (FindTable(number)) {
    sessions_.Close(number);
    return kMibHasRequestTable;
  }
  *free_table = Table();
  free_table->used = true;
  free_table->address = *address;
  free_table->session = number;
  free_table->mode = mode;
  *session = number;
  return kMibOk;
}

int32_t RequestEngine::Close(uint32_t session) {
  // Walks are dropped first, even when there is no table. Resetting the table then drops its
  // requests without any callback; later answers for their ids find no table and are only traced.
  for (WalkRecord& w : walks_)
    if (w.used && w.session == session) w = WalkRecord();
  Table* t = FindTable(session);
  if (!t) return kMibCloseNoSession;
  *t = Table();
  return sessions_.Close(session);
}

void RequestEngine::CloseAll() {
  // Close resets the table, so each used table is visited once.
  for (Table& t : tables_)
    if (t.used) Close(t.session);
}

bool RequestEngine::TakeRequestId(Table& table, uint32_t* id) {
  // Ids move on past ones still in use; only when all 255 are in use is there none.
  for (size_t k = 0; k < kRequestIds; ++k) {
    // The counter runs through 0..254 and wraps. The id puts the session in the high 16 bits and n
    // + 1 in the low bits, so the low part is 1..255 and never 0. For session 3 and n = 0, the id
    // is 0x30001.
    uint16_t n = table.counter;
    table.counter = static_cast<uint16_t>((table.counter + 1) % kRequestIds);
    if (table.id_busy[n]) continue;
    table.id_busy[n] = true;
    *id = (table.session << 16) | (n + 1u);
    return true;
  }
  return false;
}

void RequestEngine::Release(Table& table, Request& request, Message& message) {
  // Only the low 16 bits name the id slot; the bounds check keeps an out-of-range id away from
  // id_busy.
  uint32_t n = message.request_id & 0xFFFF;
  if (n >= 1 && n <= kRequestIds) table.id_busy[n - 1] = false;
  // Clearing the message sets its request_id to 0, which marks it as no longer in flight. The
  // request itself returns to kFree only once all of its messages are cleared.
  message = Message();
  for (const Message& m : request.messages)
    if (m.request_id) return;
  request = Request();
}

int32_t RequestEngine::MakeRequest(Kind kind, uint32_t session, uint16_t community,
                                   uint16_t count, MibResponseCallback response,
                                   MibRowCallback row, uintptr_t context, Table** table,
                                   Request** request) {
  if (session == 0) return kMibSessionZero;
  if (count == 0) return kMibCountZero;
  Table* t = FindTable(session);
  if (!t) return kMibSessionNotOpen;
  // Any-peer sessions (mode 1) refuse walks.
  if (kind == kWalk && t->mode == 1) return kMibWalkAnyPeer;
  Request* r = nullptr;
  for (Request& candidate : t->requests) {
    if (candidate.kind == kFree) {
      r = &candidate;
      break;
    }
  }
  if (!r) return kMibTooManyRequests;
  *r = Request();
  if (!TakeRequestId(*t, &r->messages[0].request_id)) return kMibRequestIdBusy;
  r->kind = kind;
  r->community = community;
  r->count = count;
  r->response = response;
  r->row = row;
  r->context = context;
  *table = t;
  *request = r;
  return kMibOk;
}

int32_t RequestEngine::BuildItem(Kind kind, MibObjectHandle handle, const MibValue* value,
                                 uint16_t index_count, MibValue* const* index, Item* out) {
  // The recorded entry keeps the handle, plus index values for rows. Answers are checked against
  // it, and a failure is reported with the request's own objects.
  out->recorded = EntryRecord();
  out->recorded.handle = handle;
  if (kind == kGet || kind == kSet) {
    if (!modules_.HandleToOid(handle, &out->name)) return kMibUnknownHandle;
    out->name.push_back(0);  // the scalar's instance
  } else {
    // Row kinds find the column's table and append the encoded index values to the column's
    // identifier. Any failure is reported as an unknown handle, including more than
    // kMaxIndexValues values or a null index array.
    const MibObjectRecord* table = TableOfColumn(modules_, handle, &out->name);
    if (!table || index_count > kMaxIndexValues || !index ||
        !AppendIndexValues(modules_, table, index_count, index, &out->name))
      return kMibUnknownHandle;
    out->recorded.row = true;
    for (uint16_t i = 0; i < index_count; ++i) out->recorded.index.push_back(CopyValue(index[i]));
  }
  out->value_oid.clear();
  // Reads send a NULL value for each object.
  if (kind == kGet || kind == kGetByOid) {
    out->value = OwnedValue();
    out->value.type = kTagNull;
    return kMibOk;
  }
  // Values go out with a one-byte type tag, so wider types are refused.
  if (!value || value->type > 0xFF) return kMibValueNotConvertible;
  out->value = CopyValue(value);
  out->recorded.value = out->value;
  // An object-identifier value carries a 4-byte little-endian handle and is sent as that handle's
  // identifier, while recorded.value keeps the handle form.
  if (value->type == kTagObjectId &&
      (value->length != 4 || !modules_.HandleToOid(LoadLe32(ValueBytes(value)), &out->value_oid)))
    return kMibValueNotConvertible;
  return kMibOk;
}

int32_t RequestEngine::SendOne(uint32_t session, uint8_t pdu, uint16_t community,
                               uint32_t request_id, const Item& item, int32_t unknown_community) {
  // Sends one binding in a message of its own. unknown_community lets the caller choose the code
  // returned for a missing community.
  std::string text;
  if (!communities_.Text(community, &text)) return unknown_community;
  int32_t r = sessions_.Begin(session, pdu, reinterpret_cast<const uint8_t*>(text.data()),
                              text.size(), request_id);
  if (r != kMibOk) return r;
  bool full = false;
  BerValue value{static_cast<uint8_t>(item.value.type), item.value.bytes.data(),
                 item.value.bytes.size(), item.value_oid.data(), item.value_oid.size()};
  r = sessions_.AddBinding(session, request_id, item.name.data(), item.name.size(), value, &full);
  if (r == kMibOk && full) r = kMibEncodeFailed;  // too large for a message of its own
  if (r != kMibOk) {
    sessions_.Abort(session, request_id);
    return r;
  }
  return sessions_.Send(session, request_id);
}

int32_t RequestEngine::SendItems(Kind kind, uint32_t session, uint16_t community, uint16_t count,
                                 const std::vector<Item>& items, MibResponseCallback response,
                                 MibRowCallback row, uintptr_t context) {
  Table* t = nullptr;
  Request* r = nullptr;
  int32_t rc = MakeRequest(kind, session, community, count, response, row, context, &t, &r);
  if (rc != kMibOk) return rc;
  // Set kinds use SetRequest; Get and GetByOid use GetRequest.
  uint8_t pdu = kind == kSet || kind == kSetByOid ? kPduSetRequest : kPduGetRequest;
  std::string text;
  // The community is resolved once, before any message is begun. A bad index releases the id that
  // MakeRequest took, which frees the request.
  if (!communities_.Text(community, &text)) {
    Release(*t, *r, r->messages[0]);
    return kMibBadCommunityIndex;
  }
  const uint8_t* community_bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t next = 0;
  // Each pass fills one message. Items are added until the session layer reports the message full;
  // next moves on only after a successful add, so the item that did not fit starts the next
  // message.
  for (size_t mi = 0;;) {
    Message& m = r->messages[mi];
    // carried lists only this message's entries, in the order sent, so its answer can be matched.
    std::vector<EntryRecord> carried;
    rc = sessions_.Begin(session, pdu, community_bytes, text.size(), m.request_id);
    if (rc == kMibOk) {
      while (next < count) {
        const Item& item = items[next];
        BerValue value{static_cast<uint8_t>(item.value.type), item.value.bytes.data(),
                       item.value.bytes.size(), item.value_oid.data(), item.value_oid.size()};
        bool full = false;
        rc = sessions_.AddBinding(session, m.request_id, item.name.data(), item.name.size(),
                                  value, &full);
        if (rc == kMibOk && full && carried.empty()) rc = kMibEncodeFailed;  // never fits
        if (rc != kMibOk || full) break;
        carried.push_back(item.recorded);
        ++next;
      }
      if (rc == kMibOk)
        rc = sessions_.Send(session, m.request_id);
      else
        sessions_.Abort(session, m.request_id);
    }
    if (rc != kMibOk) {
      // Messages of this request already sent stay in flight but report nothing: the
      // caller was told the request failed.
      if (mi > 0) r->silent = true;
      Release(*t, *r, m);
      return rc;
    }
    // Entries are stored only after a successful send, so an answer is matched against exactly the
    // objects its own message carried.
    m.entries = std::move(carried);
    trace_.Trace(pdu, m.request_id);
    // For example, 20 items that fit 7, 7 and 6 per message go out as three messages with three
    // ids, and each message ends in its own callback.
    if (next == count) return kMibOk;
    // A 17th message is never begun. The 16 already sent stay in flight but are silent, and the
    // request frees itself as their answers or time-outs release them.
    if (++mi >= kMessagesPerRequest) {
      r->silent = true;
      return kMibTooManyMessages;
    }
    // When no id is free, the messages already sent likewise stay in flight silently.
    if (!TakeRequestId(*t, &r->messages[mi].request_id)) {
      r->silent = true;
      return kMibRequestIdBusy;
    }
  }
}

int32_t RequestEngine::StartRequest(Kind kind, uint32_t session, uint16_t community,
                                    uint16_t count, const void* objects,
                                    MibResponseCallback response, MibRowCallback row,
                                    uintptr_t context) {
  if (session == 0) return kMibSessionZero;
  if (count == 0) return kMibCountZero;
  if (!objects) return kMibNullPointer;
  if (!response && !row) return kMibNullCallback;
  // Every object is checked before the first message goes out.
  std::vector<Item> items(count);
  for (uint16_t i = 0; i < count; ++i) {
    int32_t r;
    // objects is read as handles for Get, as MibVarEntry for Set and as MibRowEntry for the row
    // kinds; count is used as the length of that array.
    if (kind == kGet) {
      r = BuildItem(kind, static_cast<const MibObjectHandle*>(objects)[i], nullptr, 0, nullptr, &items[i]);
    } else if (kind == kSet) {
      const MibVarEntry& e = static_cast<const MibVarEntry*>(objects)[i];
      r = BuildItem(kind, e.handle, e.value, 0, nullptr, &items[i]);
    } else {
      const MibRowEntry& e = static_cast<const MibRowEntry*>(objects)[i];
      r = BuildItem(kind, e.handle, e.value, e.index_count, e.index, &items[i]);
    }
    if (r != kMibOk) return r;
  }
  return SendItems(kind, session, community, count, items, response, row, context);
}

int32_t RequestEngine::Get(uint32_t session, uint16_t community, uint16_t count,
                           const MibObjectHandle* handles, MibResponseCallback callback,
                           uintptr_t context) {
  return StartRequest(kGet, session, community, count, handles, callback, nullptr, context);
}

int32_t RequestEngine::Set(uint32_t session, uint16_t community, uint16_t count,
                           const MibVarEntry* entries, MibResponseCallback callback,
                           uintptr_t context) {
  return StartRequest(kSet, session, community, count, entries, callback, nullptr, context);
}

int32_t RequestEngine::GetByOid(uint32_t session, uint16_t community, uint16_t count,
                                const MibRowEntry* rows, MibRowCallback callback,
                                uintptr_t context) {
  return StartRequest(kGetByOid, session, community, count, rows, nullptr, callback, context);
}

int32_t RequestEngine::SetByOid(uint32_t session, uint16_t community, uint16_t count,
                                const MibRowEntry* rows, MibRowCallback callback,
                                uintptr_t context) {
  return StartRequest(kSetByOid, session, community, count, rows, nullptr, callback, context);
}

int32_t RequestEngine::Walk(uint32_t session, uint16_t community, MibObjectHandle column,
                            MibRowCallback callback, uintptr_t context) {
  // Walks use only the row callback.
  if (!callback) return kMibNullCallback;
  Table* t = nullptr;
  Request* r = nullptr;
  int32_t rc = MakeRequest(kWalk, session, community, 1, nullptr, callback, context, &t, &r);
  if (rc != kMibOk) return rc;
  Message& m = r->messages[0];
  // A walk needs both a request and a free walk record; if the record or the column cannot be
  // found, the request's id is released again.
  WalkRecord* w = nullptr;
  for (WalkRecord& candidate : walks_) {
    if (!candidate.used) {
      w = &candidate;
      break;
    }
  }
  Item item;
  ObjectMatch match;
  if (!w)
    rc = kMibNoWalkRecord;
  else if (!modules_.HandleToOid(column, &item.name))
    rc = kMibUnknownHandle;
  else if (!modules_.OidToObject(item.name.data(), item.name.size(), &match))
    rc = kMibWalkNoObject;
  if (rc != kMibOk) {
    Release(*t, *r, m);
    return rc;
  }
  // If the handle resolves to its own record, it is taken as the table itself, and any column of
  // that table may open the walk. Otherwise the table is the object whose identifier is the
  // column's minus its last two sub-identifiers; a name of two or fewer yields kNoObjectHandle.
  MibObjectHandle table =
      match.record_handle == column ? column
      : item.name.size() > 2        ? modules_.OidToHandle(item.name.data(), item.name.size() - 2)
                                    : kNoObjectHandle;
  item.value.type = kTagNull;
  item.recorded = WalkEntry(column);
  // The first GetNextRequest names the column without an instance, so the agent answers with
  // whatever follows it.
  rc = SendOne(session, kPduGetNextRequest, community, m.request_id, item, kMibBadCommunityIndex);
  if (rc != kMibOk) {
    Release(*t, *r, m);
    return rc;
  }
  m.entries = {item.recorded};
  *w = WalkRecord();
  w->used = true;
  w->session = session;
  w->request_id = m.request_id;
  w->table = table;
  w->column = column;
  trace_.Trace(kPduGetNextRequest, m.request_id);
  return kMibOk;
}

void RequestEngine::Deliver(const Request& request, const DeviceAddressPair* from,
                            uint32_t session, int32_t result, uint16_t community,
                            const std::vector<EntryRecord>& entries, uint32_t request_id) {
  // The arena builds the caller's arrays from the entries. The arrays live only until this method
  // returns, so callbacks must copy what they keep.
  ValueArena arena;
  MibVarEntry* vars = nullptr;
  MibRowEntry* rows = nullptr;
  if (request.kind == kGet || request.kind == kSet)
    vars = arena.VarEntries(entries);
  else
    rows = arena.RowEntries(entries);
  // A failed conversion reports no-memory with a count of 0 instead of partial arrays.
  if (arena.failed()) last_error_ = kMibNoMemory;
  // The last-error word is consumed by this callback, whatever set it.
  int32_t error = last_error_;
  last_error_ = 0;
  if (error < 0) result = error;
  uint16_t count = arena.failed() ? 0 : static_cast<uint16_t>(entries.size());
  trace_.Trace(AnswerTraceCode(result), request_id);
  // Get and Set requests carry only a response callback, and the row kinds only a row callback; a
  // null callback is skipped.
  if (request.kind == kGet || request.kind == kSet) {
    if (request.response) request.response(from, session, result, community, count, vars, request.context);
  } else if (request.row) {
    request.row(from, session, result, community, count, rows, request.context);
  }
}

void RequestEngine::OnResponse(const DeviceAddressPair* from, int32_t status, uint32_t session,
                               const std::vector<uint8_t>* community, uint32_t request_id,
                               int32_t error_status, int32_t error_index,
                               const std::vector<DecodedBinding>& bindings) {
  bool timeout = status == kSessionTimeoutStatus;
  Table* t = FindTable(session);
  Request* r = nullptr;
  Message* m = nullptr;
  // Request ids are never 0: unused message places hold 0, and an answer must not end them.
  if (t && request_id != 0) {
    // Every in-use request's messages are scanned, since any of them may own the id.
    for (Request& candidate : t->requests) {
      if (candidate.kind == kFree) continue;
      for (Message& message : candidate.messages) {
        if (message.request_id == request_id) {
          r = &candidate;
          m = &message;
        }
      }
    }
  }
  if (!m) {
    if (!timeout) trace_.Trace(kMibUnexpectedAnswer, request_id);  // late or unknown
    return;
  }
  // A time-out becomes kMibTimedOut, other negative statuses pass through, and a non-zero
  // error-status becomes a MIB error code.
  int32_t result = status < 0 ? (timeout ? kMibTimedOut : status)
                   : error_status == 0 ? kMibOk
                                       : ErrorStatusResult(error_status);
  if (r->kind == kWalk) {
    WalkAnswer(*t, *r, *m, from, result, community, bindings);
    return;
  }
  // The callback fields and entries are copied first, because Release below resets the request and
  // its message.
  Request info;
  info.kind = r->kind;
  info.response = r->response;
  info.row = r->row;
  info.context = r->context;
  info.silent = r->silent;
  std::vector<EntryRecord> recorded = m->entries;
  // Any-peer sessions (mode 1) may receive answers from several agents for one id.
  bool one_peer = t->mode != 1;
  bool rows = info.kind == kGetByOid || info.kind == kSetByOid;

  // Row answers carry index values after the column, so their names are resolved to the column's
  // handle; scalar names are looked up directly.
  auto name_handle = [&](const DecodedBinding& b) {
    if (!rows) return modules_.OidToHandle(b.name.data(), b.name.size());
    ResolvedName name;
    return ResolveName(modules_, b.name, &name) ? name.handle : kNoObjectHandle;
  };
  if (!timeout && status >= 0) {
    // An answer belongs to this message only when it names the same objects in the same order.
    // Answers with an error-status are checked too.
    bool same = bindings.size() == recorded.size();
    for (size_t i = 0; same && i < bindings.size(); ++i) same = name_handle(bindings[i]) == recorded[i].handle;
    if (!same) {
      if (!one_peer) {
        trace_.Trace(kMibUnexpectedAnswer, request_id);
        return;  // the request stays open for the answers of other agents
      }
      // Its session slot has ended: without this callback the request would never end.
      Release(*t, *r, *m);
      if (!info.silent) Deliver(info, from, session, kMibUnexpectedAnswer, 0, recorded, request_id);
      return;
    }
  }
  // One-peer requests end on their answer. Any-peer requests stay open for more answers and end
  // only on a time-out.
  if (one_peer || timeout) Release(*t, *r, *m);

  uint16_t community_index = 0;
  // The answer's community must be in the table, and its index is reported. An unknown community
  // turns a good result into kMibError. Time-outs report community 0.
  if (!timeout && (!community || communities_.Find(community->data(), community->size(),
                                                   &community_index) != kMibOk)) {
    community_index = 0;
    if (result == kMibOk) result = kMibError;
  }
  std::vector<EntryRecord> converted;
  // recorded[i] is in range here: result is kMibOk only for a non-time-out answer with status >=
  // 0, and such an answer passed the same-size check above.
  if (result == kMibOk) {
    for (size_t i = 0; i < bindings.size() && result == kMibOk; ++i) {
      EntryRecord e;
      if (rows) {
        if (!BindingToRow(modules_, bindings[i], &e)) result = kMibError;
      } else {
        e.handle = modules_.OidToHandle(bindings[i].name.data(), bindings[i].name.size());
        e.value = ReceivedValue(modules_, bindings[i]);
      }
      // Any conversion failure or handle mismatch delivers the request's recorded entries instead
      // of a partial answer.
      if (e.handle != recorded[i].handle) result = kMibError;
      converted.push_back(std::move(e));
    }
  }
  // Silent requests were released above but report nothing.
  if (info.silent) return;
  Deliver(info, from, session, result, community_index, result == kMibOk ? converted : recorded,
          request_id);
}

void RequestEngine::EndWalk(WalkRecord& walk, const Request& request,
                            const DeviceAddressPair* from, int32_t result, uint16_t community,
                            const std::vector<EntryRecord>& entries) {
  std::vector<EntryRecord> out = entries;  // entries may be the walk's own rows
  uint32_t session = walk.session;
  uint32_t request_id = walk.request_id;
  // The record is freed before Deliver, so its slot is already free during the callback.
  walk = WalkRecord();
  Deliver(request, from, session, result, community, out, request_id);
}

int32_t RequestEngine::NextWalkStep(WalkRecord& walk, const Request& previous, const Oid& name) {
  Table* t = nullptr;
  Request* r = nullptr;
  // Each step is a new one-message request with a new id. It carries the walk's community,
  // callback and context over from the previous step.
  int32_t rc = MakeRequest(kWalk, walk.session, previous.community, 1, nullptr, previous.row,
                           previous.context, &t, &r);
  if (rc != kMibOk) return rc;
  Item item;
  item.name = name;
  item.value.type = kTagNull;
  item.recorded = WalkEntry(walk.column);
  // The step asks after the name just received, so the agent returns the row that follows it.
  rc = SendOne(walk.session, kPduGetNextRequest, previous.community, r->messages[0].request_id,
               item, kMibUnknownCommunity);
  if (rc != kMibOk) {
    Release(*t, *r, r->messages[0]);
    return rc;
  }
  r->messages[0].entries = {item.recorded};
  // FindWalk matches on the current step's id, so the id moves on with each step.
  walk.request_id = r->messages[0].request_id;
  trace_.Trace(kPduGetNextRequest, walk.request_id);
  return kMibOk;
}

void RequestEngine::WalkAnswer(Table& table, Request& request, Message& message,
                               const DeviceAddressPair* from, int32_t result,
                               const std::vector<uint8_t>* community,
                               const std::vector<DecodedBinding>& bindings) {
  Request info;
  info.kind = request.kind;
  info.community = request.community;
  info.row = request.row;
  info.context = request.context;
  // The message is released at once. A walk request has one message, so this frees the request and
  // its id before the next step takes a new one.
  std::vector<EntryRecord> recorded = message.entries;
  uint32_t request_id = message.request_id;
  Release(table, request, message);
  // The walk is found by the id just answered; if Close dropped the walk, the answer is only
  // traced.
  WalkRecord* w = FindWalk(table.session, request_id);
  if (!w) {
    trace_.Trace(kTraceWalkGone, request_id);
    return;
  }
  uint16_t community_index = 0;
  // Only a good answer is checked for its community; an unknown community ends the walk with
  // kMibError.
  if (result == kMibOk && (!community || communities_.Find(community->data(), community->size(),
                                                           &community_index) != kMibOk)) {
    community_index = 0;
    result = kMibError;
  }
  if (result != kMibOk) {
    // noSuchName after some rows is the end of the agent's MIB: the rows are the answer.
    if (result == kMibNoSuchName && !w->rows.empty())
      EndWalk(*w, info, from, kMibOk, community_index, w->rows);
    else
      EndWalk(*w, info, from, result, community_index, recorded);
    return;
  }
  // A GetNext answer must hold exactly one binding.
  if (bindings.size() != 1) {
    EndWalk(*w, info, from, kMibError, community_index, recorded);
    return;
  }
  const DecodedBinding& b = bindings[0];
  ResolvedName name;
  EntryRecord row;
  // The name must lie in a table; the index values are read from the sub-identifiers that follow
  // the object part.
  bool ok = ResolveName(modules_, b.name, &name) && name.table;
  if (ok) {
    row.handle = name.handle;
    row.value = ReceivedValue(modules_, b);
    row.row = true;
    ok = ReadIndexValues(modules_, name.table, b.name.data() + name.object_length,
                         b.name.size() - name.object_length, &row.index);
  }
  // The first row must be in the walked table and must be the walked column. When the walk is of
  // the table itself, any of its columns is accepted. Otherwise the walk reports noSuchName with
  // its own entry.
  if (w->rows.empty()) {
    if (!ok || name.table_handle != w->table || (name.handle != w->column && w->column != w->table)) {
      EndWalk(*w, info, from, kMibNoSuchName, community_index, recorded);
      return;
    }
  } else if (!ok || name.handle != w->rows[0].handle || w->rows.size() >= kMaxWalkRows) {
    EndWalk(*w, info, from, kMibOk, community_index, w->rows);
    return;
  }
  w->rows.push_back(std::move(row));
  // A failed next step ends the walk with kMibError and this step's entry, not with the rows
  // gathered.
  if (NextWalkStep(*w, info, b.name) != kMibOk) EndWalk(*w, info, from, kMibError, community_index, recorded);
}

}  // namespace zp
