/*
 * Helpers for the benchmark's silent-printer scenes. Watchdog runs a thread that times WM_NULL
 * round trips to the agent window. SceneCommand sends the script one UDP command and waits for
 * "ok". LoadAverage and WorkingSetKb give host and process figures. SilentPrinterRead builds each
 * kind's read. JoinLocalPrinter adds the job-language printer to the spooler and subscribes it.
 * DeviceRequestFigures reads a device's request figures on the agent window's thread.
 */
#include "agent/bench/stall_scene_tools.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "agent/portable/device_registry.h"
#include "agent/portable/printer_queue.h"
#include "agent/portable/qn_agent.h"
#include "agent/win32/agent_window.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "tests/support/win32/local_printer_on_lpt1.h"
#include "tests/support/win32/test_processes.h"

namespace zp::bench {

namespace {

// The variable that SilentPrinterRead names in the job-language printer's read.
constexpr uint32_t kCopiesVariable = 0x40010;

}  // namespace

// Calls Stop first, so a running thread ends before the counters are reset for the new one.
void Watchdog::Start() {
  Stop();
  longest_ = 0;
  count_ = 0;
  stop_ = false;
  thread_ = CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr);
}

void Watchdog::Stop() {
  if (!thread_) return;
  stop_ = true;
  // 130 s covers one full 120 s message timeout plus the 20 ms period, so a thread that is blocked
  // in a message still ends within the wait.
  WaitForSingleObject(thread_, 130000);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI Watchdog::Run(void* self) {
  auto* w = static_cast<Watchdog*>(self);
  while (!w->stop_) {
    const DWORD before = GetTickCount();
    DWORD_PTR result = 0;
    // WM_NULL does no work, so its round trip is the time the window's thread was busy with
    // something else.
    SendMessageTimeoutA(w->window_, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
    // Only this thread writes longest_, so the separate load and store cannot lose a larger value.
    w->longest_ = std::max(w->longest_.load(), GetTickCount() - before);
    ++w->count_;
    Sleep(kWatchdogPeriodMs);
  }
  return 0;
}

// True only when an answer of at least 2 bytes starting "ok" arrives within 10 s.
bool SceneCommand(const sockaddr_in& control, const std::string& command) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return false;
  bool ok = sendto(s, command.data(), static_cast<int>(command.size()), 0,
                   reinterpret_cast<const sockaddr*>(&control), sizeof(control)) ==
            static_cast<int>(command.size());
  if (ok) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{10, 0};
    char answer[64] = {};
    ok = select(0, &readable, nullptr, nullptr, &wait) == 1 &&
         recv(s, answer, sizeof(answer) - 1, 0) >= 2 && std::strncmp(answer, "ok", 2) == 0;
  }
  closesocket(s);
  return ok;
}

const char* KindWord(Kind kind) {
  return kind == Kind::kSnmp ? "snmp" : kind == Kind::kNet ? "net" : "local";
}

std::string LoadAverage() {
  char text[64] = {};
  if (FILE* f = std::fopen("Z:\\proc\\loadavg", "r")) {
    // Only the first field of the file, the 1-minute average, is read; "?" means the file could
    // not be read.
    if (std::fscanf(f, "%15s", text) == 1) {
      std::string out = text;
      fclose(f);
      return out;
    }
    fclose(f);
  }
  return "?";
}

size_t WorkingSetKb() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  return memory.WorkingSetSize / 1024;
}

LoopRequest SilentPrinterRead(Kind kind, uint32_t handle) {
  // Static, so the pointer that the control-protocol read's list holds stays valid for as long as
  // the program runs.
  static PropertyValue no_value{kAgentNumberType, 4, 0};
  switch (kind) {
    case Kind::kSnmp:
      return LoopRequest{QNRQ_GET_PRINTER_DATA, handle, "",
                         {PropertyList{prop::kStatusCode, 0, 0, nullptr}}};
    case Kind::kNet:
      return LoopRequest{QNRQ_GET_PRINTER_DATA, handle, "",
                         {PropertyList{prop::kProduct, 0, 1, &no_value}}};
    case Kind::kLocal:
      break;
  }
  return LoopRequest{QNRQ_GET_PRINTER_DATA, handle, "LPT1:",
                     {PropertyList{kCopiesVariable, 0, 0, nullptr}}};
}

// WM_WININICHANGE with "Devices" makes the agent reread the printers at once. Subscribing is then
// tried up to 40 times, 1 s apart. On failure the spooler's state is dumped to stderr. On success
// the function waits up to 30 s for the printer's first status notice, and returns 0 even if none
// came.
int32_t JoinLocalPrinter(AgentClient& client, HWND window, Printer& local, uint32_t* tick) {
  const int error = test::AddLocalPrinterOnLpt1(kLocalPrinter, kLocalDriver, nullptr, 0);
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Devices"),
                      SMTO_NORMAL, 60000, &result);
  DWORD subscribing = 0;
  int32_t status = error;
  for (int tries = 0; !error && tries < 40; ++tries) {
    status = ConnectAndSubscribe(client, local, tick, &subscribing);
    if (status == 0) break;
    Sleep(1000);
  }
  if (status != 0) {
    std::string dump;
    test::RunProgram("spooler_tool.exe", "dump", &dump, 30000);
    std::fprintf(stderr, "agent_scale_benchmark scenes: the job-language printer (%d)\n%s\n",
                 status, dump.c_str());
    return status;
  }
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 30000 && NextStatusNotice(client, 1000).handle != local.handle) {
  }
  return 0;
}

std::optional<QueuedRequestFigures> DeviceRequestFigures(const Printer& printer) {
  struct Look {
    bool found = false;
    QueuedRequestFigures figures;
  };
  // Held by a shared_ptr that the lambda captures by value, so the lambda's writes never go to a
  // freed stack frame.
  auto look = std::make_shared<Look>();
  const uint32_t handle = printer.handle;
  const bool queue = !printer.spooler_name.empty();
  const bool read = ReadAgentObject(
      [look, handle, queue](QNAgent& agent) {
        QNNetDevice* device = nullptr;
        // For a spooler printer, the device is the first device found among the ports of the queue
        // with this handle; for any other printer, it is the registry's device for the handle.
        if (queue) {
          for (const auto& q : agent.Queues())
            if (q->Handle() == handle)
              for (const QNPrinterQueue::PortView& port : q->Ports())
                if (!device && port.device) device = port.device;
        } else if (agent.Registry()) {
          device = agent.Registry()->FindDevice(handle);
        }
        if (device) {
          look->found = true;
          look->figures = device->RequestFigures();
        }
      },
      10000);
  if (!read || !look->found) return std::nullopt;
  return look->figures;
}

}  // namespace zp::bench
