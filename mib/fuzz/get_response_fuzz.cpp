// GetResponse datagrams come from the network: decode them, and run them through the
// session layer and request engine as answers to an outstanding Get and a walk.
#include <cstddef>
#include <cstdint>

#include "mib/portable/request_engine.h"
#include "mib/portable/test_fakes.h"
#include "mib/portable/test_modules.h"

using namespace zp;
using namespace zp::test;

namespace {
void OnVars(const DeviceAddressPair*, uint32_t, int32_t, uint16_t, uint16_t count, MibVarEntry* e, uintptr_t) {
  for (uint16_t i = 0; i < count; ++i)
    if (e[i].value->length > 500) __builtin_trap();
}
void OnRows(const DeviceAddressPair*, uint32_t, int32_t, uint16_t, uint16_t count, MibRowEntry* r, uintptr_t) {
  for (uint16_t i = 0; i < count; ++i)
    if (r[i].index_count > kMaxIndexValues) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedResponse r;
  DecodeGetResponse(data, size, r);

  FakeTransport transport;
  TimerService timers;
  SessionLayer layer(transport, timers);
  ModuleRegistry modules;
  AddTestModules(modules);
  CommunityTable communities;
  TraceLog trace(nullptr);
  RequestEngine engine(layer, modules, communities, trace);
  layer.Start(&engine);
  DeviceAddressPair address{};
  uint32_t session = 0;
  transport.next_number = 3;
  engine.Open(0, 64, &address, &session);
  const MibObjectHandle handles[] = {kHrSystemUptime, kHrMemorySize, kPrivStatus};
  engine.Get(session, 0, 3, handles, OnVars, 0);
  engine.Walk(session, 0, kPrtInputColumn, OnRows, 0);
  for (int i = 0; i < 3; ++i) layer.OnDatagram(session, &address, data, size, 0);
  for (int i = 0; i < 30; ++i) timers.Tick();
  return 0;
}
