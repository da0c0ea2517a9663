/*
 * Exercises RequestEngine through a real SessionLayer on a fake transport and timer. Requests go
 * out as bytes in transport.sent; answers are built with test helpers and fed back as datagrams;
 * callbacks record what they got in the global calls list. The Engine fixture opens one one-peer
 * session numbered 3, so its request ids start at 0x30001, and Walks adds helpers for answering
 * GetNextRequests. The tests cover message splitting, error statuses, time-outs, refusals, id
 * reuse, row index encoding, Set values, any-peer answers, stray answers, closing from a callback
 * and walk endings.
 */
#include "mib/portable/request_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mib/tests/test_fakes.h"
#include "mib/tests/test_modules.h"

namespace zp {
namespace {

using namespace zp::test;

// One recorded callback. from keeps only whether an address was passed, since time-outs pass none.
struct Call {
  bool from;
  uint32_t session;
  int32_t result;
  uint16_t community;
  std::vector<EntryRecord> entries;
};
// Callbacks are plain function pointers, so results go into a global that each SetUp clears.
std::vector<Call> calls;

// Copies each value, because the engine's arrays are gone once the callback returns.
void OnVars(const DeviceAddressPair* from, uint32_t session, int32_t result, uint16_t community,
            uint16_t count, MibVarEntry* entries, uintptr_t) {
  Call c{from != nullptr, session, result, community, {}};
  for (uint16_t i = 0; i < count; ++i) {
    EntryRecord e;
    e.handle = entries[i].handle;
    e.value = CopyValue(entries[i].value);
    c.entries.push_back(e);
  }
  calls.push_back(c);
}

// Works like OnVars for row callbacks, and also copies each index value.
void OnRows(const DeviceAddressPair* from, uint32_t session, int32_t result, uint16_t community,
            uint16_t count, MibRowEntry* rows, uintptr_t) {
  Call c{from != nullptr, session, result, community, {}};
  for (uint16_t i = 0; i < count; ++i) {
    EntryRecord e;
    e.handle = rows[i].handle;
    e.value = CopyValue(rows[i].value);
    e.row = true;
    for (uint16_t k = 0; k < rows[i].index_count; ++k) e.index.push_back(CopyValue(rows[i].index[k]));
    c.entries.push_back(e);
  }
  calls.push_back(c);
}

// Collects trace lines; the fixed clock keeps their text stable for exact comparison.
struct Lines : TraceSink {
  void Write(const char* line) override { lines.push_back(line); }
  uint32_t NowMilliseconds() override { return 0; }
  std::vector<std::string> lines;
};

class Engine : public ::testing::Test {
 protected:
  // next_number 3 makes the session layer hand out session 3, which the assertions below rely on.
  void SetUp() override {
    calls.clear();
    AddTestModules(modules);
    ASSERT_EQ(layer.Start(&engine), kMibOk);
    transport.next_number = 3;
    address.kind = kAddressKindUdp;
    ASSERT_EQ(engine.Open(0, 64, &address, &session), kMibOk);
    ASSERT_EQ(session, 3u);
  }
  // Feeds an answer to the session layer as a datagram from the session's own address; the layer
  // passes it on to the engine.
  void Reply(const Bytes& answer) { layer.OnDatagram(session, &address, answer.data(), answer.size(), 0); }
  DecodedResponse Sent(size_t i) { return ReadSent(transport.sent[i].second); }
  // The request id of the most recently sent message.
  uint32_t LastId() { return static_cast<uint32_t>(Sent(transport.sent.size() - 1).request_id); }
  // The handle's identifier followed by extra sub-identifiers, such as {0} for a scalar instance
  // or index values for a row.
  Oid Name(MibObjectHandle h, std::initializer_list<uint16_t> rest) {
    Oid oid;
    modules.HandleToOid(h, &oid);
    oid.insert(oid.end(), rest);
    return oid;
  }
  // Advances the timer service; the tests use 26 ticks to let the default time-out expire.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timers.Tick();
  }

  FakeTransport transport;
  TimerService timers;
  SessionLayer layer{transport, timers};
  ModuleRegistry modules;
  CommunityTable communities;
  Lines sink;
  TraceLog trace{&sink};
  RequestEngine engine{layer, modules, communities, trace};
  DeviceAddressPair address{};
  uint32_t session = 0;
};

TEST_F(Engine, GetSplitsIntoMessagesWithACallbackEach) {
  trace.set_enabled(true);
  uint16_t long_community;
  // A 31-character community makes each message larger, so 20 bindings need more than two
  // messages.
  ASSERT_EQ(communities.Add(std::string(31, 'q').c_str(), &long_community), kMibOk);
  const MibObjectHandle scalars[] = {kHrSystemUptime, kHrMemorySize, kPrivProductName, kPrivStatus, kPrivJobName};
  std::vector<MibObjectHandle> handles;
  // The five scalars repeat, so every binding is checked by its position.
  for (int i = 0; i < 20; ++i) handles.push_back(scalars[i % 5]);
  ASSERT_EQ(engine.Get(session, long_community, 20, handles.data(), OnVars, 0), kMibOk);
  size_t messages = transport.sent.size();
  ASSERT_GT(messages, 2u);
  size_t next = 0;
  // Each message is answered with its own bindings, numbered 1..20 across messages, so the
  // callbacks must split and order them the same way.
  for (size_t m = 0; m < messages; ++m) {
    DecodedResponse sent = Sent(m);
    std::vector<Bytes> answer;
    for (const DecodedBinding& b : sent.bindings) {
      EXPECT_EQ(b.name, Name(handles[next++], {0}));
      answer.push_back(BindNumber(b.name, kTagInteger, static_cast<uint32_t>(next)));
    }
    // The answer's community differs from the stored one only in case and still matches.
    Reply(Answer(static_cast<uint32_t>(sent.request_id), answer, 0, std::string(31, 'Q')));
  }
  EXPECT_EQ(next, 20u);
  ASSERT_EQ(calls.size(), messages);
  size_t seen = 0;
  for (const Call& c : calls) {
    EXPECT_EQ(c.result, kMibOk);
    EXPECT_EQ(c.community, long_community);
    for (const EntryRecord& e : c.entries) {
      EXPECT_EQ(e.handle, handles[seen]);
      EXPECT_EQ(e.value.type, kTagInteger);
      EXPECT_EQ(e.value.bytes, NumberBytes(static_cast<uint32_t>(++seen)));
    }
  }
  EXPECT_EQ(seen, 20u);
  // Every message was released by its answer, so the request is gone.
  EXPECT_EQ(engine.requests_in_progress(session), 0u);
  // All messages are sent before any answer, so the first trace lines are requests and line
  // [messages] is the first answer.
  EXPECT_EQ(sink.lines[0], "> 0001 00000 GET REQ     reqID = 0x00030001\n");
  EXPECT_EQ(sink.lines[messages], "< 0001 00000 GET RESP    reqID = 0x00030001\n");
}

TEST_F(Engine, ErrorStatusTimeOutAndCommunity) {
  const MibObjectHandle two[] = {kHrSystemUptime, kHrMemorySize};
  ASSERT_EQ(engine.Get(session, 2, 2, two, OnVars, 0), kMibOk);
  Oid uptime = Name(kHrSystemUptime, {0}), memory = Name(kHrMemorySize, {0});
  // Error status 2 reports kMibNoSuchName with the request's own objects, not the NULL values in
  // the answer.
  Reply(Answer(LastId(), {Bind(uptime, kTagNull, {}), Bind(memory, kTagNull, {})}, 2));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, kMibNoSuchName);
  EXPECT_EQ(calls[0].community, 2);
  ASSERT_EQ(calls[0].entries.size(), 2u);
  EXPECT_EQ(calls[0].entries[1].handle, kHrMemorySize);
  EXPECT_EQ(calls[0].entries[1].value.type, 0);  // the request's own objects, empty values
  EXPECT_TRUE(calls[0].entries[1].value.bytes.empty());

  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, 0), kMibOk);
  // With no answer, the time-out callback has no address and community 0.
  Ticks(26);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].result, kMibTimedOut);
  EXPECT_FALSE(calls[1].from);
  EXPECT_EQ(calls[1].community, 0);

  // Community case does not matter; a community not in the table is a MIB error.
  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, 0), kMibOk);
  Reply(Answer(LastId(), {BindNumber(uptime, kTagTimeTicks, 0x90000000)}, 0, "Wren_Guest"));
  EXPECT_EQ(calls[2].result, kMibOk);
  EXPECT_EQ(calls[2].entries[0].value.bytes, NumberBytes(0x90000000));
  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, 0), kMibOk);
  Reply(Answer(LastId(), {BindNumber(uptime, kTagTimeTicks, 1)}, 0, "stranger"));
  EXPECT_EQ(calls[3].result, kMibError);
  // Community index 4 is refused before sending, and time then passes without further callbacks.
  EXPECT_EQ(engine.Get(session, 4, 1, two, OnVars, 0), kMibBadCommunityIndex);
  Ticks(40);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(Engine, EveryAcceptedMessageEndsInOneCallback) {
  const MibObjectHandle two[] = {kHrSystemUptime, kHrMemorySize};
  Oid uptime = Name(kHrSystemUptime, {0}), memory = Name(kHrMemorySize, {0});
  // Bindings in another order: the request ends as unexpected, with its own objects.
  ASSERT_EQ(engine.Get(session, 2, 2, two, OnVars, 0), kMibOk);
  // The two bindings come back swapped, so their handles do not match in order.
  Reply(Answer(LastId(), {BindNumber(memory, kTagInteger, 1), BindNumber(uptime, kTagTimeTicks, 1)}));
  // A binding that does not decode (a sub-identifier above 65535 in its value).
  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, 0), kMibOk);
  Reply(Answer(LastId(), {Bind(uptime, kTagObjectId, {0x2B, 0x84, 0x80, 0x00})}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].result, kMibUnexpectedAnswer);
  EXPECT_EQ(calls[0].entries[0].handle, kHrSystemUptime);
  EXPECT_EQ(calls[1].result, kMibError);
  Ticks(40);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(engine.requests_in_progress(session), 0u);
  // Closing drops requests without callbacks; their answers find nothing.
  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, 0), kMibOk);
  uint32_t id = LastId();
  ASSERT_EQ(engine.Close(session), kMibOk);
  Reply(Answer(id, {BindNumber(uptime, kTagTimeTicks, 1)}));
  Ticks(40);
  EXPECT_EQ(calls.size(), 2u);
  // A second Close finds no table.
  EXPECT_EQ(engine.Close(session), kMibCloseNoSession);
}

TEST_F(Engine, RefusedRequestMakesNoCallbackForItsSentMessages) {
  // 400 bindings need more than 16 messages, so the request is refused after 16 have gone out.
  std::vector<MibObjectHandle> many(400, kHrMemorySize);
  EXPECT_EQ(engine.Get(session, 2, 400, many.data(), OnVars, 0), kMibTooManyMessages);
  ASSERT_EQ(transport.sent.size(), 16u);
  for (size_t m = 0; m < 16; ++m) {
    DecodedResponse sent = Sent(m);
    std::vector<Bytes> answer;
    for (const DecodedBinding& b : sent.bindings) answer.push_back(BindNumber(b.name, kTagInteger, 1));
    // Answering the 16 sent messages frees them without callbacks, because the request is silent.
    Reply(Answer(static_cast<uint32_t>(sent.request_id), answer));
  }
  Ticks(40);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(engine.requests_in_progress(session), 0u);
  // Refusals before anything is sent.
  const MibObjectHandle unknown[] = {0x20099};
  EXPECT_EQ(engine.Get(session, 2, 1, unknown, OnVars, 0), kMibUnknownHandle);
  EXPECT_EQ(engine.Get(0, 2, 1, unknown, OnVars, 0), kMibSessionZero);
  EXPECT_EQ(engine.Get(session, 2, 0, unknown, OnVars, 0), kMibCountZero);
  EXPECT_EQ(engine.Get(9, 2, 1, many.data(), OnVars, 0), kMibSessionNotOpen);
  EXPECT_EQ(engine.Get(session, 2, 1, many.data(), nullptr, 0), kMibNullCallback);
  EXPECT_EQ(transport.sent.size(), 16u);
}

TEST_F(Engine, RequestIdsMovePastBusyOnes) {
  const MibObjectHandle one[] = {kHrMemorySize};
  Oid memory = Name(kHrMemorySize, {0});
  ASSERT_EQ(engine.Get(session, 2, 1, one, OnVars, 0), kMibOk);
  EXPECT_EQ(LastId(), 0x30001u);  // left unanswered
  // Ids 0x30002 through 0x300FF are each answered and freed, so the counter wraps back to slot 0.
  for (uint32_t n = 2; n <= 255; ++n) {
    ASSERT_EQ(engine.Get(session, 2, 1, one, OnVars, 0), kMibOk);
    ASSERT_EQ(LastId(), 0x30000u + n);
    Reply(Answer(LastId(), {BindNumber(memory, kTagInteger, 1)}));
  }
  ASSERT_EQ(engine.Get(session, 2, 1, one, OnVars, 0), kMibOk);
  EXPECT_EQ(LastId(), 0x30002u);  // 0x30001 is still in use
  // 32 requests in progress: the 33rd is refused.
  for (int i = 2; i < 32; ++i) ASSERT_EQ(engine.Get(session, 2, 1, one, OnVars, 0), kMibOk);
  EXPECT_EQ(engine.Get(session, 2, 1, one, OnVars, 0), kMibTooManyRequests);
}

TEST_F(Engine, RowsByIndexValues) {
  // Fixed 4-byte string, IpAddress and variable string index values.
  OwnedValue fixed{kTagOctetString, {'a', 'b', 'c', 'd'}}, ip{kTagIpAddress, {10, 0, 0, 1}},
      var{kTagOctetString, {'x', 'y'}};
  ValueArena arena;
  // The row's index values are a fixed 4-byte string, an IpAddress and a variable string.
  MibRowEntry row{kPrivGauge, nullptr, 3, {arena.Make(fixed), arena.Make(ip), arena.Make(var)}};
  ASSERT_EQ(engine.GetByOid(session, 2, 1, &row, OnRows, 0), kMibOk);
  // The fixed string and the address go in as their bytes; the variable string goes in with its
  // length 2 first.
  Oid name = Name(kPrivGauge, {'a', 'b', 'c', 'd', 10, 0, 0, 1, 2, 'x', 'y'});
  ASSERT_EQ(Sent(0).bindings.size(), 1u);
  EXPECT_EQ(Sent(0).bindings[0].name, name);
  Reply(Answer(LastId(), {BindNumber(name, kTagGauge, 77)}));
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].result, kMibOk);
  const EntryRecord& got = calls[0].entries[0];
  EXPECT_EQ(got.handle, kPrivGauge);
  EXPECT_EQ(got.value.bytes, NumberBytes(77));
  ASSERT_EQ(got.index.size(), 3u);
  EXPECT_EQ(got.index[0].bytes, fixed.bytes);
  EXPECT_EQ(got.index[1].type, kTagIpAddress);
  EXPECT_EQ(got.index[1].bytes, ip.bytes);
  EXPECT_EQ(got.index[2].bytes, var.bytes);

  // Refused: an INTEGER index above 65535 (it would name another row), a wrong count,
  // type or fixed length, a scalar.
  OwnedValue device{kTagInteger, NumberBytes(1)}, big{kTagInteger, NumberBytes(65537)}, short_fixed{kTagOctetString, {'a'}};
  struct { MibRowEntry row; const char* why; } refused[] = {
      {{kPrtInputColumn, nullptr, 2, {arena.Make(device), arena.Make(big)}}, "index above 65535"},
      {{kPrtInputColumn, nullptr, 1, {arena.Make(device)}}, "count"},
      {{kPrtInputColumn, nullptr, 2, {arena.Make(device), arena.Make(var)}}, "type"},
      {{kPrivGauge, nullptr, 3, {arena.Make(short_fixed), arena.Make(ip), arena.Make(var)}}, "fixed size"},
      {{kHrMemorySize, nullptr, 1, {arena.Make(device)}}, "scalar"},
  };
  for (auto& c : refused) EXPECT_EQ(engine.GetByOid(session, 2, 1, &c.row, OnRows, 0), kMibUnknownHandle) << c.why;
  // An answer whose index part does not read back is a MIB error with the request's row.
  MibRowEntry input{kPrtInputColumn, nullptr, 2, {arena.Make(device), arena.Make(device)}};
  ASSERT_EQ(engine.GetByOid(session, 2, 1, &input, OnRows, 0), kMibOk);
  Oid input_name = Name(kPrtInputColumn, {1, 1});
  EXPECT_EQ(Sent(1).bindings[0].name, input_name);
  input_name.push_back(4);  // one sub-identifier too many
  Reply(Answer(LastId(), {BindNumber(input_name, kTagInteger, 1)}));
  ASSERT_EQ(calls.size(), 2u);
  // The extra sub-identifier fails conversion, so the request's own row, with its two index
  // values, comes back.
  EXPECT_EQ(calls[1].result, kMibError);
  EXPECT_EQ(calls[1].entries[0].index.size(), 2u);
}

TEST_F(Engine, SetSendsValuesAndIdentifiersOfHandles) {
  OwnedValue name{kTagOctetString, {'p', 'q'}}, type{kTagObjectId, NumberBytes(kHrDevicePrinter)},
      bad{kTagObjectId, NumberBytes(0x20077)};
  ValueArena arena;
  // The second value is an object identifier carrying a handle, and it must go out as that
  // handle's identifier.
  MibVarEntry entries[] = {{kPrivProductName, arena.Make(name)}, {kHrMemorySize, arena.Make(type)}};
  ASSERT_EQ(engine.Set(session, 2, 2, entries, OnVars, 0), kMibOk);
  uint8_t pdu = 0;
  DecodedResponse sent = ReadSent(transport.sent[0].second, &pdu);
  EXPECT_EQ(pdu, kPduSetRequest);
  ASSERT_EQ(sent.bindings.size(), 2u);
  EXPECT_EQ(sent.bindings[0].bytes, name.bytes);
  EXPECT_EQ(sent.bindings[1].oid, Name(kHrDevicePrinter, {}));
  // An identifier value coming back is the handle of the object it names.
  Reply(Answer(LastId(), {Bind(sent.bindings[0].name, kTagOctetString, {'p', 'q'}),
                          Bind(sent.bindings[1].name, kTagObjectId, {0x2B, 6, 1, 2, 1, 25, 3, 1, 5})}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].entries[1].value.type, kTagObjectId);
  EXPECT_EQ(calls[0].entries[1].value.bytes, NumberBytes(kHrDevicePrinter));
  // A handle that cannot be turned into an identifier refuses the Set before anything is sent.
  MibVarEntry unknown[] = {{kHrMemorySize, arena.Make(bad)}};
  EXPECT_EQ(engine.Set(session, 2, 1, unknown, OnVars, 0), kMibValueNotConvertible);
}

TEST_F(Engine, AnyPeerSessionsHearEveryAnswer) {
  uint32_t any = 0;
  ASSERT_EQ(engine.Open(1, 4, &address, &any), kMibOk);
  const MibObjectHandle one[] = {kHrMemorySize};
  Oid memory = Name(kHrMemorySize, {0});
  ASSERT_EQ(engine.Get(any, 2, 1, one, OnVars, 0), kMibOk);
  uint32_t id = LastId();
  Bytes answer = Answer(id, {BindNumber(memory, kTagInteger, 5)});
  // Three agents answering the same id produce three callbacks.
  for (int agent = 0; agent < 3; ++agent) layer.OnDatagram(any, &address, answer.data(), answer.size(), 0);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(engine.requests_in_progress(any), 1u);  // open for further answers
  ASSERT_EQ(engine.Close(any), kMibOk);
  EXPECT_EQ(engine.requests_in_progress(any), 0u);
}

TEST_F(Engine, AnswersMatchingNoMessageInFlightAreDropped) {
  // A request's unused message places hold request id 0; an answer with id 0, or with an id
  // of no message in flight, must neither end the request nor make a callback.
  uint32_t any = 0;
  ASSERT_EQ(engine.Open(1, 4, &address, &any), kMibOk);
  const MibObjectHandle one[] = {kHrMemorySize};
  Oid memory = Name(kHrMemorySize, {0});
  for (uint32_t s : {session, any}) {
    SCOPED_TRACE(s == any ? "any-peer" : "one-peer");
    calls.clear();
    ASSERT_EQ(engine.Get(s, 2, 1, one, OnVars, 0), kMibOk);
    uint32_t id = LastId();
    // Sends id 0 and an id one past the real one, each with and without a binding.
    for (uint32_t stray : {0u, id + 1}) {
      for (const Bytes& answer : {Answer(stray, {}), Answer(stray, {BindNumber(memory, kTagInteger, 5)})})
        layer.OnDatagram(s, &address, answer.data(), answer.size(), 0);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(engine.requests_in_progress(s), 1u);
    Bytes real = Answer(id, {BindNumber(memory, kTagInteger, 5)});
    layer.OnDatagram(s, &address, real.data(), real.size(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, kMibOk);
    ASSERT_EQ(calls[0].entries.size(), 1u);
    EXPECT_EQ(calls[0].entries[0].handle, kHrMemorySize);
  }
}

// These globals let the plain callback reach the engine and the session it closes.
uint32_t closing_session = 0;
RequestEngine* closing_engine = nullptr;
void CloseInCallback(const DeviceAddressPair* from, uint32_t session, int32_t result, uint16_t community,
                     uint16_t count, MibVarEntry* entries, uintptr_t context) {
  OnVars(from, session, result, community, count, entries, context);
  closing_engine->Close(closing_session);
}

TEST_F(Engine, CallbackMayCloseItsSession) {
  closing_engine = &engine;
  closing_session = session;
  MibTimeout timeout{3000, 0};
  // A new time-out makes the three requests expire within the 16 ticks below.
  layer.SetTimeout(&timeout);
  const MibObjectHandle one[] = {kHrMemorySize};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(engine.Get(session, 2, 1, one, CloseInCallback, 0), kMibOk);
  Ticks(16);  // all three time out in one tick; the first callback closes the session
  EXPECT_EQ(calls.size(), 1u);
  // Close in the first callback dropped the other two requests, so no slot remains and no further
  // callback comes.
  EXPECT_EQ(layer.slots_in_use(), 0u);
  Ticks(40);
  EXPECT_EQ(calls.size(), 1u);
}

class Walks : public Engine {
 protected:
  // Answers the last GetNextRequest with the given name and an INTEGER.
  void Next(const Oid& name, uint32_t value = 1) {
    uint8_t pdu = 0;
    DecodedResponse sent = ReadSent(transport.sent.back().second, &pdu);
    // Only GetNextRequests are answered, so a walk that sent anything else fails here.
    ASSERT_EQ(pdu, kPduGetNextRequest);
    Reply(Answer(static_cast<uint32_t>(sent.request_id), {BindNumber(name, kTagInteger, value)}));
  }
  // Answers the last request with error status 2, echoing its name.
  void NoSuchName() {
    DecodedResponse sent = Sent(transport.sent.size() - 1);
    Reply(Answer(static_cast<uint32_t>(sent.request_id), {Bind(sent.bindings[0].name, kTagNull, {})}, 2));
  }
};

TEST_F(Walks, ColumnRowsUntilTheNextColumn) {
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  // The first request names the column itself, without an instance.
  EXPECT_EQ(Sent(0).bindings[0].name, Name(kPrtInputColumn, {}));
  for (uint16_t n = 1; n <= 10; ++n) {
    Next(Name(kPrtInputColumn, {1, n}), n);
    EXPECT_EQ(Sent(n).bindings[0].name, Name(kPrtInputColumn, {1, n}));  // asks after it
  }
  // A name in the next column ends the walk with the ten rows.
  Next(Name(kPrtInputName, {1, 1}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, kMibOk);
  ASSERT_EQ(calls[0].entries.size(), 10u);
  EXPECT_EQ(calls[0].entries[9].handle, kPrtInputColumn);
  EXPECT_EQ(calls[0].entries[9].value.bytes, NumberBytes(10));
  // The row's second index value is its number n.
  EXPECT_EQ(calls[0].entries[9].index[1].bytes, NumberBytes(10));
  EXPECT_EQ(engine.requests_in_progress(session), 0u);
}

TEST_F(Walks, LongColumnsStopAt64Rows) {
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  // The loop stops once a callback arrives; the 65th answer ends the walk with 64 rows.
  for (uint16_t n = 1; n <= 100 && calls.empty(); ++n) Next(Name(kPrtInputColumn, {1, n}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, kMibOk);
  EXPECT_EQ(calls[0].entries.size(), 64u);
}

TEST_F(Walks, EndsAndErrors) {
  // First answer outside the column: noSuchName with the walk's own entry.
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  Next(Name(kPrtInputName, {1, 1}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, kMibNoSuchName);
  ASSERT_EQ(calls[0].entries.size(), 1u);
  EXPECT_EQ(calls[0].entries[0].handle, kPrtInputColumn);
  EXPECT_EQ(calls[0].entries[0].index.size(), 1u);
  // The agent's MIB ends after some rows (noSuchName): the rows are delivered.
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  Next(Name(kPrtInputColumn, {1, 1}));
  Next(Name(kPrtInputColumn, {1, 2}));
  NoSuchName();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].result, kMibOk);
  EXPECT_EQ(calls[1].entries.size(), 2u);
  // noSuchName at once, and a time-out, end with the walk's entry.
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  NoSuchName();
  EXPECT_EQ(calls[2].result, kMibNoSuchName);
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputColumn, OnRows, 0), kMibOk);
  Next(Name(kPrtInputColumn, {1, 1}));
  Ticks(26);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].result, kMibTimedOut);
  EXPECT_EQ(calls[3].entries.size(), 1u);
  // Walking the table itself collects its first column.
  ASSERT_EQ(engine.Walk(session, 2, kPrtInputTable, OnRows, 0), kMibOk);
  Next(Name(kPrtInputIndexColumn, {1, 1}));
  // An answer in another column ends the walk with the one row of the first column.
  Next(Name(kPrtInputColumn, {1, 1}));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[4].entries.size(), 1u);
  EXPECT_EQ(calls[4].entries[0].handle, kPrtInputIndexColumn);
  // Refusals.
  EXPECT_EQ(engine.Walk(session, 2, 0x30077, OnRows, 0), kMibUnknownHandle);
  uint32_t any = 0;
  ASSERT_EQ(engine.Open(1, 4, &address, &any), kMibOk);
  // Any-peer sessions refuse walks before anything is sent.
  EXPECT_EQ(engine.Walk(any, 2, kPrtInputColumn, OnRows, 0), kMibWalkAnyPeer);
  EXPECT_EQ(engine.requests_in_progress(session), 0u);
}

}  // namespace
}  // namespace zp
