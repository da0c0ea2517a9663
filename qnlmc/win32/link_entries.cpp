// The five entries of the print-monitor link library. Each forwards one call of the print
// monitor to the agent's RPC interface through the module's binding; a failed call frees
// the binding, so the next one binds again. A call that finds no server on a binding made
// before the agent restarted is made once more on a fresh binding, so no event is lost to
// a restart (the first call never reached a server).
#include <windows.h>

#include <cstring>

#include "contracts/rpc/agent_binding.h"
#include "agent_rpc.h"
#include "qnlmc/win32/link_entry_points.h"
#include "contracts/portable/property_codec.h"

namespace zp {
namespace {

constexpr LONG kListsNotPackable = -13;  // ERROR_INVALID_DATA, negated

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

LONG WINAPI LinkCheckPortModel(const char* printer, const char* port, const char* model,
                               LONG job_id, ULONG_PTR, ULONG_PTR) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  printer = TextOrEmpty(printer);
  port = TextOrEmpty(port);
  model = TextOrEmpty(model);
  return binding->CallRetryingStale([&] { return AgentCheckPortModel(printer, port, model, job_id); });
}

LONG WINAPI LinkPortRequest(const char* printer, const char* port, LONG number) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  printer = TextOrEmpty(printer);
  port = TextOrEmpty(port);
  return binding->CallRetryingStale([&] { return AgentPortRequest(printer, port, number); });
}

LONG WINAPI LinkPortJobEvent(const char* printer, const char* port, LONG job_id,
                             LONG job_state, ULONG_PTR, ULONG_PTR) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  printer = TextOrEmpty(printer);
  port = TextOrEmpty(port);
  return binding->CallRetryingStale([&] { return AgentPortJobEvent(printer, port, job_id, job_state); });
}

// The lists travel packed on their own, every offset counted from the block's first byte.
LONG WINAPI LinkPortSetProperties(const char* printer, const char* port, LONG flags,
                                  LONG list_count, const PropertyList* lists) {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  printer = TextOrEmpty(printer);
  port = TextOrEmpty(port);
  if (list_count <= 0 || !lists) return kListsNotPackable;
  const uint32_t count = static_cast<uint32_t>(list_count);
  const uint64_t size = PackedListsSize(lists, count);
  if (size >= kPackedListsLimit) return kListsNotPackable;
  auto* block = static_cast<uint8_t*>(LocalAlloc(LPTR, static_cast<SIZE_T>(size)));
  if (!block) return -ERROR_OUTOFMEMORY;
  LONG result = kListsNotPackable;
  if (PackLists(lists, count, block, static_cast<size_t>(size), 0)) {
    const LONG block_size = static_cast<LONG>(size);
    result = binding->CallRetryingStale([&] {
      return AgentPortSetProperties(printer, port, flags, list_count, block_size, block);
    });
  }
  LocalFree(block);
  return result;
}

// The agent's RPC server holds the "QN_AGENT_RPC_PROCESS" mapping while it listens.
LONG WINAPI LinkIsAgentRunning() {
  QNRpcBinding* binding = GetRpcBinding();
  if (!binding) return NoBindingResult();
  if (LONG error = binding->Bind()) return error;
  HANDLE marker = OpenFileMappingA(FILE_MAP_READ, TRUE, "QN_AGENT_RPC_PROCESS");
  if (!marker) return -RPC_S_SERVER_UNAVAILABLE;
  CloseHandle(marker);
  return 0;
}

}  // namespace
}  // namespace zp

// Fills the caller's table: its size bytes are zeroed first; the version must be 0x200
// and the size exactly that of the table, else -1.
extern "C" LONG WINAPI QN_LMGetEntryPoints(DWORD version, DWORD size, zp::QNLMEntryPoints* table) {
  if (!table) return -1;
  std::memset(table, 0, size);
  if (version != zp::kLinkEntryPointsVersion || size != sizeof(zp::QNLMEntryPoints)) return -1;
  table->LinkCheckPortModel = zp::LinkCheckPortModel;
  table->LinkPortRequest = zp::LinkPortRequest;
  table->LinkPortJobEvent = zp::LinkPortJobEvent;
  table->LinkPortSetProperties = zp::LinkPortSetProperties;
  table->LinkIsAgentRunning = zp::LinkIsAgentRunning;
  return 0;
}
