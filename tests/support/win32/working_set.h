// Whether a page of this process is resident: in its working set, as the system counts it
// (QueryWorkingSetEx; the test programs that include this link psapi).
#pragma once

#include <windows.h>
#include <psapi.h>

namespace zp::test {

inline bool InWorkingSet(const void* address) {
  PSAPI_WORKING_SET_EX_INFORMATION page{};
  page.VirtualAddress = const_cast<void*>(address);
  return QueryWorkingSetEx(GetCurrentProcess(), &page, sizeof page) && page.VirtualAttributes.Valid;
}

}  // namespace zp::test
