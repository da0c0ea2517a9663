/*
 * Samples another process from outside it. Follow opens the process by id with rights to query it,
 * read its memory and duplicate its handles. Each Take then reads its memory counters and its
 * thread count, and walks the system-wide extended handle table. From that table it counts the
 * process's handles by type, and by name for events, semaphores, mutants and sections. Types and
 * names come from duplicating each handle into this process and querying the copy, and type names
 * are cached per type index. Take keeps the handle values and types it saw, so each call can
 * report which handles appeared or vanished since the call before.
 */
#include "agent/bench/soak_agent_sampler.h"

#include "agent/bench/process_cpu.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <vector>

namespace zp::bench {

namespace {

// The system's extended handle table (information class 64): one entry per handle of every
// process.
struct HandleEntry {
  // Take indexes the table through this struct, so its size and the offsets of process_id, handle
  // and type_index must match what the system writes.
  void* object;
  ULONG_PTR process_id;
  ULONG_PTR handle;
  ULONG access;
  USHORT creator_back_trace;
  USHORT type_index;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  // Declared with one entry: count entries follow in the same buffer that Take sizes.
  HandleEntry entries[1];
};
constexpr ULONG kExtendedHandleInformation = 64;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;
// The status the system query returns when the buffer is too small; Take grows the buffer and
// retries on it.
constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

using QuerySystem = NTSTATUS(NTAPI*)(ULONG, void*, ULONG, ULONG*);
using QueryEvent = NTSTATUS(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
// The basic record (information class 0) of the event query, which IsAutoResetEvent reads.
struct EventBasicInformation {
  ULONG type;  // 0 notification (manual reset), 1 synchronization (auto reset)
  LONG state;
};
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

template <typename F>
F NtFunction(const char* name) {
  // Looked up by name in ntdll; null when not exported, and every caller checks for null before
  // calling.
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
}

}  // namespace

AgentProcessSampler::~AgentProcessSampler() {
  if (process_) CloseHandle(process_);
}

void AgentProcessSampler::Follow(DWORD process_id) {
  // The same process is still open, so the cached type names and the last handle set stay, and the
  // next Take still diffs against the previous sample.
  if (process_id == process_id_ && process_) return;
  if (process_) CloseHandle(process_);
  process_id_ = process_id;
  process_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE,
                         process_id);
  // A new process gets empty caches; otherwise all of its handles would be listed as new and all
  // of the old process's handles as gone.
  type_names_.clear();
  last_handles_.clear();
}

// A UNICODE_STRING the object query gives for a copy of the agent's handle (type or name),
// as ASCII (a run of digits shown as one "#" when numbers_as_marks); empty when it fails.
std::string AgentProcessSampler::QueryObjectText(uintptr_t handle, unsigned long what,
                                                 bool numbers_as_marks) {
  static const QueryObject query = NtFunction<QueryObject>("NtQueryObject");
  HANDLE copy = nullptr;
  std::string text;
  // A handle value means something only inside the followed process, so it is duplicated into this
  // one first; if that fails, the text is empty.
  if (!query || !DuplicateHandle(process_, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(),
                                 &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return text;
  // The query writes a UNICODE_STRING header first, so the buffer is aligned for it; any status
  // other than 0 leaves the text empty.
  alignas(8) unsigned char buffer[2048];
  ULONG length = 0;
  if (query(copy, what, buffer, sizeof buffer, &length) == 0) {
    const auto* s = reinterpret_cast<const UNICODE_STRING*>(buffer);
    bool digits = false;
    // Length counts bytes, so it is halved to get characters. With marks on, "ev_123_4" becomes
    // "ev_#_#": each run of digits gives one "#". Spaces and characters above 0x7F become "_".
    for (USHORT i = 0; i < s->Length / 2; ++i) {
      const wchar_t c = s->Buffer[i];
      const bool digit = c >= L'0' && c <= L'9';
      if (digit && numbers_as_marks) {
        if (!digits) text += '#';
      } else {
        text += static_cast<char>(c < 0x80 && c != L' ' ? c : '_');
      }
      digits = digit;
    }
  }
  CloseHandle(copy);
  return text;
}

std::string AgentProcessSampler::TypeName(unsigned type_index, uintptr_t handle) {
  auto known = type_names_.find(type_index);
  if (known != type_names_.end()) return known->second;
  const std::string name = QueryObjectText(handle, kObjectTypeInformation, false);
  // The handle is still counted, but under "typeN", which is a different key from the one a later
  // successful lookup gives.
  if (name.empty()) return "type" + std::to_string(type_index);  // asked again next time
  type_names_[type_index] = name;
  return name;
}

std::string AgentProcessSampler::ObjectName(uintptr_t handle) {
  // Digits are marked so that names differing only in their numbers count under one key in
  // handle_names.
  const std::string name = QueryObjectText(handle, kObjectNameInformation, true);
  return name.empty() ? "(unnamed)" : name;
}

bool AgentProcessSampler::IsAutoResetEvent(uintptr_t handle) {
  static const QueryEvent query = NtFunction<QueryEvent>("NtQueryEvent");
  HANDLE copy = nullptr;
  if (!query || !DuplicateHandle(process_, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(),
                                 &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  EventBasicInformation info{};
  ULONG length = 0;
  // Any failure of the query or of the duplication counts as not auto-reset.
  const bool automatic = query(copy, 0, &info, sizeof info, &length) == 0 && info.type == 1;
  CloseHandle(copy);
  return automatic;
}

AgentProcessSample AgentProcessSampler::Take() {
  AgentProcessSample s;
  if (!process_) return s;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  // Without memory counters the whole sample has ok false, even though the handle walk could still
  // run.
  if (!GetProcessMemoryInfo(process_, &memory, sizeof memory)) return s;
  s.working_set_kb = memory.WorkingSetSize / 1024.0;
  // Private bytes: the commit charge (Wine reports the process's anonymous memory here).
  s.private_kb = memory.PagefileUsage / 1024.0;

  s.threads = ThreadCount(process_id_);

  static const QuerySystem query = NtFunction<QuerySystem>("NtQuerySystemInformation");
  // Starts at 256 KiB and tries up to six times. Each retry grows the buffer to the reported
  // length plus 64 KiB, or doubles it when the reported length is not larger. Example: 262144
  // bytes is too small and 300000 is reported, so the next try uses 365536 bytes.
  std::vector<unsigned char> table(1 << 18);
  NTSTATUS status = kLengthMismatch;
  for (int i = 0; query && i < 6 && status == kLengthMismatch; ++i) {
    ULONG length = 0;
    status = query(kExtendedHandleInformation, table.data(), static_cast<ULONG>(table.size()), &length);
    if (status == kLengthMismatch) table.resize(length > table.size() ? length + 65536 : table.size() * 2);
  }
  // Any other failure, or a buffer still too small after six tries, returns ok false.
  if (status != 0) return s;
  const auto* handles = reinterpret_cast<const HandleTable*>(table.data());
  std::map<uintptr_t, std::string> now;
  for (ULONG_PTR i = 0; i < handles->count; ++i) {
    const HandleEntry& e = handles->entries[i];
    if (e.process_id != process_id_) continue;
    ++s.handles;
    std::string type = TypeName(e.type_index, e.handle);
    ++s.handle_types[type];
    if (type == "Event" || type == "Semaphore" || type == "Mutant" || type == "Section") {
      const std::string name = ObjectName(e.handle);
      ++s.handle_names[type + ":" + name];
      // handle_types has already counted this handle as "Event"; only the new/gone lists see the
      // "Event(auto)" label.
      if (type == "Event" && name == "(unnamed)" && IsAutoResetEvent(e.handle)) {
        ++s.unnamed_auto_events;
        type = "Event(auto)";
      }
    }
    now[e.handle] = type;
  }
  // A value is new when it was absent before or now has another type, meaning it was reused for
  // another object. The gone loop mirrors this, so a reused value shows in both lists.
  for (const auto& [value, type] : now) {
    auto before = last_handles_.find(value);
    if (before != last_handles_.end() && before->second == type) continue;
    s.handles_new += (s.handles_new.empty() ? "" : " ") + type + ":" + std::to_string(value);
  }
  for (const auto& [value, type] : last_handles_) {
    auto after = now.find(value);
    if (after != now.end() && after->second == type) continue;
    s.handles_gone += (s.handles_gone.empty() ? "" : " ") + type + ":" + std::to_string(value);
  }
  // This sample becomes the baseline for the next Take.
  last_handles_.swap(now);
  s.ok = true;
  return s;
}

}  // namespace zp::bench
