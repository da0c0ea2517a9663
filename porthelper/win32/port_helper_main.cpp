// QNportNT.exe: the raw printer-port helper. The outside IEEE 1284.4 library creates the
// named objects of helper_objects.h, starts this console program (its arguments are
// ignored) and drives it through the command block of the port mapping: it signals
// "wake up", the helper runs the command on its one port and signals "done". After 60 s
// without a command the helper looks at the library's client processes and ends when none
// is alive. Traces go to the console.
//
// Tests only: the environment variable ZP_PORTHELPER_IDLE_MS (a number of milliseconds from
// 1 to 60000) shortens the idle period, so that a test of the sweep need not wait a minute.
// Anything else leaves it at 60 s; nothing the outside library does sets it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/portable/shared_memory_copy.h"
#include "porthelper/portable/client_sweep.h"
#include "porthelper/portable/port_commands.h"
#include "porthelper/win32/device_port.h"
#include "porthelper/win32/helper_objects.h"

namespace zp::porthelper {
namespace {

constexpr DWORD kIdleSweepMs = 60000;
constexpr char kIdleSettingForTests[] = "ZP_PORTHELPER_IDLE_MS";
// A lock event held longer than this by the library is taken as given up (as an
// abandoned mutex is), so that a client that died holding it cannot stop the helper.
constexpr DWORD kLockWaitMs = 2000;

// The idle period: 60 s, or the shorter one a test set.
DWORD IdlePeriodMs() {
  char text[16] = {};
  const DWORD length = GetEnvironmentVariableA(kIdleSettingForTests, text, sizeof text);
  if (length == 0 || length >= sizeof text) return kIdleSweepMs;
  char* end = nullptr;
  const unsigned long value = strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > kIdleSweepMs) return kIdleSweepMs;
  return static_cast<DWORD>(value);
}

class EventLock {
 public:
  explicit EventLock(HANDLE event) : event_(event) { WaitForSingleObject(event_, kLockWaitMs); }
  ~EventLock() { SetEvent(event_); }
  EventLock(const EventLock&) = delete;
  EventLock& operator=(const EventLock&) = delete;

 private:
  HANDLE event_;
};

// The bytes of the view at address that the mapping really holds.
size_t MappedBytes(const void* address) {
  MEMORY_BASIC_INFORMATION info = {};
  if (!VirtualQuery(address, &info, sizeof info)) return 0;
  return info.RegionSize;
}

class SharedClientTable final : public ClientTable {
 public:
  SharedClientTable(volatile uint32_t* words, HANDLE lock) : words_(words), lock_(lock) {}
  // The lock is an event: a wait that succeeds takes it, setting it releases it. A wait
  // that ran out has taken nothing, and setting the event then would release the lock of
  // the client that holds it.
  bool Lock(uint32_t wait_ms) override {
    return WaitForSingleObject(lock_, wait_ms) == WAIT_OBJECT_0;
  }
  void Unlock() override { SetEvent(lock_); }
  uint32_t ReadWord(uint32_t index) override { return words_[index]; }
  void WriteWord(uint32_t index, uint32_t value) override { words_[index] = value; }
  bool IsAlive(uint32_t process_id) override {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
    if (!process) return false;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
  }

 private:
  volatile uint32_t* words_;
  HANDLE lock_;
};

struct Objects {
  HANDLE marker = nullptr;
  HANDLE client_mapping = nullptr, port_mapping = nullptr;
  void* client_view = nullptr;
  void* port_view = nullptr;
  size_t port_view_bytes = 0;
  HANDLE wake = nullptr, done = nullptr, port_lock = nullptr, client_lock = nullptr;
  HANDLE channel = nullptr, buffer = nullptr;

  ~Objects() {
    if (port_view) UnmapViewOfFile(port_view);
    if (client_view) UnmapViewOfFile(client_view);
    for (HANDLE h : {port_mapping, client_mapping, wake, done, port_lock, client_lock, channel,
                     buffer, marker})
      if (h) CloseHandle(h);
  }
};

HANDLE OpenNamedEvent(const char* name, BOOL inherit, const char* trace) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, inherit, name);
  if (!event) printf("%s%lu \n", trace, GetLastError());
  return event;
}

// Start steps 2 and 3; the exit code when one failed, else -1.
int OpenObjects(Objects* o) {
  o->client_mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kClientTableMapping);
  if (o->client_mapping)
    o->client_view = MapViewOfFile(o->client_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!o->client_view || MappedBytes(o->client_view) < kClientTableWords * 4) {
    printf("OpenFileMapping:%s:%lu \n", kClientTableMapping, GetLastError());
    return kExitAlreadyRunningOrObjectMissing;
  }
  if (!(o->wake = OpenNamedEvent(kWakeUpEvent, FALSE, "OpenEvent:PortWakeUp:")) ||
      !(o->done = OpenNamedEvent(kDoneEvent, FALSE, "OpenEvent:PortDone:")) ||
      !(o->port_lock = OpenNamedEvent(kPortLockEvent, TRUE, "OpenEvent:hMMF:")) ||
      !(o->client_lock = OpenNamedEvent(kClientLockEvent, TRUE, "OpenEvent:hMMF_DLL:")) ||
      !(o->channel = OpenNamedEvent(kChannelEvent, TRUE, "OpenEvent:channel:")) ||
      !(o->buffer = OpenNamedEvent(kBufferEvent, TRUE, "OpenEvent:Buff:")))
    return kExitAlreadyRunningOrObjectMissing;
  o->port_mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kPortMapping);
  if (o->port_mapping)
    o->port_view = MapViewOfFile(o->port_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  o->port_view_bytes = o->port_view ? MappedBytes(o->port_view) : 0;
  if (o->port_view_bytes < kCommandBlockBytes) {
    printf("OpenFileMapping:%s:%lu \n", kPortMapping, GetLastError());
    return kExitNoPortMapping;
  }
  ResetEvent(o->wake);
  SetEvent(o->done);
  return -1;
}

// The library can write the block at any moment, lock or not: it is copied once and the
// command runs on the copy.
void CopyBlock(const Objects& o, int32_t* words) {
  EventLock hold(o.port_lock);
  CopyFromShared(words, o.port_view, kCommandBlockBytes);
}

void WriteBlockBack(const Objects& o, const int32_t* words) {
  EventLock hold(o.port_lock);
  memcpy(o.port_view, words, kCommandBlockBytes);
  FlushViewOfFile(o.port_view, kCommandBlockBytes);
}

int Serve(Objects& o) {
  DevicePort port;
  SharedClientTable clients(static_cast<volatile uint32_t*>(o.client_view), o.client_lock);
  int32_t words[kCommandWords] = {};
  const DWORD idle_ms = IdlePeriodMs();
  for (;;) {
    Sleep(0);
    const DWORD wait = WaitForSingleObject(o.wake, idle_ms);
    if (wait == WAIT_TIMEOUT) {
      const SweepOutcome sweep = SweepClients(clients);
      if (!sweep.skipped && sweep.live == 0) {
        printf("no client process left \n");
        break;
      }
      continue;
    }
    if (wait != WAIT_OBJECT_0) {
      SetEvent(o.done);
      break;
    }
    CopyBlock(o, words);
    const CommandOutcome outcome =
        ExecuteCommand(words, static_cast<uint8_t*>(o.port_view), o.port_view_bytes, port);
    if (outcome == CommandOutcome::kQuit) break;
    if (outcome == CommandOutcome::kAcknowledge) {
      SetEvent(o.done);
      Sleep(1);
    }
    WriteBlockBack(o, words);
    SetEvent(o.done);
  }
  uint32_t ignored = 0;
  port.Close(&ignored);
  words[kWordSucceeded] = 1;
  WriteBlockBack(o, words);
  SetEvent(o.done);
  return kExitNormal;
}

}  // namespace
}  // namespace zp::porthelper

int main() {
  using namespace zp::porthelper;
  setvbuf(stdout, nullptr, _IONBF, 0);
  Objects objects;
  objects.marker =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2, kInstanceMarker);
  if (!objects.marker) {
    printf("Allready exists NULL %lu \n", GetLastError());
    return kExitAlreadyRunningOrObjectMissing;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    printf("Allready exists ERRRO \n");
    return kExitAlreadyRunningOrObjectMissing;
  }
  const int failed = OpenObjects(&objects);
  if (failed >= 0) return failed;
  return Serve(objects);
}
