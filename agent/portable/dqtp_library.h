// The control-protocol library as the agent sees it: the table of its entry points, bound
// by name when the library is loaded (agent/win32/dqtp_library_loader.*), and the manager
// thread id that DQTP_Initialize returned. The devices call the library only through this
// table, so the tests give them a table of their own.
//
// Loaded once per agent process, on the agent window's thread, before the first device is
// made; read without a lock afterwards.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/portable/dqtp_end_point_owners.h"
#include "contracts/portable/dqtp_api.h"

namespace zp {

struct DqtpFunctions {
  dqtp::DqtpInitializeFn initialize;
  dqtp::DqtpTerminateFn terminate;
  dqtp::DqtpBindFn bind;
  dqtp::DqtpUnbindFn unbind;
  dqtp::DqtpSyncOpFn get;
  dqtp::DqtpAsyncOpFn get_async;
  dqtp::DqtpSyncOpFn set;
  dqtp::DqtpAsyncOpFn set_async;
  dqtp::DqtpSyncOpFn list_attributes;
  dqtp::DqtpSyncOpFn list;
  dqtp::DqtpSyncOpFn list_objects;
  dqtp::DqtpSyncOpFn list_object_attributes;
  dqtp::DqtpSyncOpFn append_to_list;
  dqtp::DqtpAsyncOpFn append_to_list_async;
  dqtp::DqtpSyncOpFn delete_from_list;
  dqtp::DqtpAsyncOpFn delete_from_list_async;
  dqtp::DqtpSyncOpFn execute_method;
  dqtp::DqtpAsyncOpFn execute_method_async;
  dqtp::DqtpSyncOpFn enable;
  dqtp::DqtpSyncOpFn disable;
  dqtp::DqtpAsyncOpFn enable_async;
  dqtp::DqtpSyncOpFn echo;
  dqtp::DqtpAsyncOpFn echo_async;
  dqtp::DqtpSyncOpFn reset;
  dqtp::DqtpAsyncOpFn reset_async;
  dqtp::DqtpSyncOpFn cancel_job;
  // Frees the value memory of a synchronous reply (its block's pointer). Bound when the
  // library has it; without it that memory is left to the library.
  dqtp::DqtpFreeMemoryFn free_memory;
};

// The export names of the 26 required entries, in the order of DqtpFunctions.
inline constexpr const char* kDqtpFunctionNames[26] = {
    "DQTP_Initialize", "DQTP_Terminate", "DQTP_Bind", "DQTP_Unbind", "DQTP_Get", "DQTP_GetA",
    "DQTP_Set", "DQTP_SetA", "DQTP_ListAttributes", "DQTP_List", "DQTP_ListObjects",
    "DQTP_ListObjectAttributes", "DQTP_AppendToList", "DQTP_AppendToListA",
    "DQTP_DeleteFromList", "DQTP_DeleteFromListA", "DQTP_ExecuteMethod",
    "DQTP_ExecuteMethodA", "DQTP_Enable", "DQTP_Disable", "DQTP_EnableA", "DQTP_Echo",
    "DQTP_EchoA", "DQTP_Reset", "DQTP_ResetA", "DQTP_CancelJob"};
inline constexpr const char kDqtpFreeMemoryName[] = "DQTP_FreeMemory";

struct DqtpLibrary {
  DqtpFunctions functions{};
  uint32_t manager_thread_id = 0;
  bool loaded = false;
  // Who holds each printer address's end point in this process (shared by the copies of the
  // table, which name the same library).
  std::shared_ptr<DqtpEndPointOwners> owners = std::make_shared<DqtpEndPointOwners>();
};

// Frees a synchronous reply's value memory through the library, once.
inline void FreeDqtpReply(const DqtpLibrary& library, dqtp::DqtpMemoryBlock& block) {
  if (block.pointer && (block.flags & dqtp::kBlockAllocated) && library.functions.free_memory)
    library.functions.free_memory(block.pointer);
  block.pointer = nullptr;
}

}  // namespace zp
