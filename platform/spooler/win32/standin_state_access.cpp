#include "platform/spooler/win32/standin_state_access.h"

#include <mutex>

namespace zp {
namespace {

const char kMappingName[] = "ZerapathStandInSpooler.map";
const char kMutexName[] = "ZerapathStandInSpooler.mtx";
const char kStateFileName[] = "\\ZerapathStandInSpooler.dat";
const DWORD kLockWaitMs = 2000;

// Named objects that the service and the users' programs open alike: a DACL that allows
// Everyone. Systems without security (Windows 95) take the default.
struct EveryoneAccess {
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
  BYTE acl_buffer[128];
  bool ok = false;

  EveryoneAccess() {
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &everyone))
      return;
    ACL* acl = reinterpret_cast<ACL*>(acl_buffer);
    ok = InitializeAcl(acl, sizeof(acl_buffer), ACL_REVISION) &&
         AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone) &&
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    FreeSid(everyone);
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return ok ? &attributes : nullptr; }
};

struct SharedState {
  std::mutex lock;
  HANDLE mutex = nullptr;
  HANDLE mapping = nullptr;
  SpoolerState* view = nullptr;
  DWORD error = 0;
};

SharedState& Shared() {
  static SharedState shared;
  return shared;
}

// Opens the named objects once per process; later calls return the first outcome, but a
// failure is tried again on the next call.
DWORD OpenShared(SharedState& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.view) return 0;
  EveryoneAccess access;
  if (!s.mutex) s.mutex = CreateMutexA(access.get(), FALSE, kMutexName);
  if (!s.mutex) return GetLastError();
  s.mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMappingName);
  if (!s.mapping) {
    char path[MAX_PATH + sizeof(kStateFileName)];
    UINT n = GetWindowsDirectoryA(path, MAX_PATH);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (n > 0 && n < MAX_PATH) {
      lstrcatA(path, kStateFileName);
      file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         access.get(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Without the file (a folder the caller may not write), the state lives as long as
    // some process holds the mapping.
    s.mapping = CreateFileMappingA(file, access.get(), PAGE_READWRITE, 0, sizeof(SpoolerState),
                                   kMappingName);
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!s.mapping) return error;
  }
  s.view = static_cast<SpoolerState*>(
      MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SpoolerState)));
  if (!s.view) {
    DWORD error = GetLastError();
    CloseHandle(s.mapping);
    s.mapping = nullptr;
    return error;
  }
  return 0;
}

}  // namespace

SpoolerStateLock::SpoolerStateLock() {
  SharedState& s = Shared();
  error_ = OpenShared(s);
  if (error_) return;
  DWORD wait = WaitForSingleObject(s.mutex, kLockWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    error_ = wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    return;
  }
  mutex_ = s.mutex;
  state_ = s.view;
  error_ = CheckSpoolerState(*state_);
}

SpoolerStateLock::~SpoolerStateLock() {
  if (mutex_) ReleaseMutex(mutex_);
}

}  // namespace zp
