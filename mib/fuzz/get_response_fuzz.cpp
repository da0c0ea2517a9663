// GetResponse datagrams come from the network: decode them, and run them through the
// session layer and request engine as answers to an outstanding Get and a walk.
//
// The engine's request tables are large; building them for every input would spend the
// fuzzer's time on zeroing memory. One engine serves the whole process: each input opens
// a session (which starts a fresh request table), and closing it at the end drops whatever
// the input left behind, so every input starts from the same state.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mib/portable/request_engine.h"
#include "mib/tests/test_fakes.h"
#include "mib/tests/test_modules.h"

using namespace zp;
using namespace zp::test;

namespace {

void OnVars(const DeviceAddressPair*, uint32_t, int32_t, uint16_t, uint16_t count,
            MibVarEntry* e, uintptr_t) {
  for (uint16_t i = 0; i < count; ++i)
    if (e[i].value->length > 500) __builtin_trap();
}

void OnRows(const DeviceAddressPair*, uint32_t, int32_t, uint16_t, uint16_t count,
            MibRowEntry* r, uintptr_t) {
  for (uint16_t i = 0; i < count; ++i)
    if (r[i].index_count > kMaxIndexValues) __builtin_trap();
}

struct Engine {
  Engine() : layer(transport, timers), trace(nullptr), engine(layer, modules, communities, trace) {
    AddTestModules(modules);
    layer.Start(&engine);
  }
  FakeTransport transport;
  TimerService timers;
  SessionLayer layer;
  ModuleRegistry modules;
  CommunityTable communities;
  TraceLog trace;
  RequestEngine engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* const e = new Engine();  // kept for the life of the process
  DecodedResponse r;
  DecodeGetResponse(data, size, r);

  DeviceAddressPair address{};
  uint32_t session = 0;
  e->transport.next_number = 3;  // the session number the corpus's request ids carry
  e->transport.sent.clear();
  if (e->engine.Open(0, 64, &address, &session) != kMibOk) __builtin_trap();
  const MibObjectHandle handles[] = {kHrSystemUptime, kHrMemorySize, kPrivStatus};
  e->engine.Get(session, 0, 3, handles, OnVars, 0);
  e->engine.Walk(session, 0, kPrtInputColumn, OnRows, 0);
  for (int i = 0; i < 3; ++i) e->layer.OnDatagram(session, &address, data, size, 0);
  for (int i = 0; i < 30; ++i) e->timers.Tick();
  // Back to the state before the input: no session, no request, no timer.
  e->engine.Close(session);
  e->timers.Clear();
  e->engine.last_error() = 0;
  return 0;
}
