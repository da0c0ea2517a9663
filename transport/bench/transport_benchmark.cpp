// Transport benchmark (a measurement, not a test): request/reply round trips per second
// between this program and transport_peer.exe over each channel class, and a plain
// named-pipe ping-pong of the same payload between the same two processes as the baseline,
// the two measured in alternating slices. The ratio printed is the median of the slices'.
// Before and after the round trips it measures the CPU this process uses while it and the
// peer only wait (their dispatchers polling), so that a faster channel is not bought with
// busier polling.
//   transport_benchmark [seconds per measurement, default 3] [payload bytes, default 200]
//                       [channel: mailslot, shared or both, default both]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/win32/test_processes.h"
#include "tests/support/portable/wait_until.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace {

using namespace zp;

struct Waiter {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  int32_t status = 0;
  PTAddress sender{};
  LONG ready_id = 0;
};

void OnReply(void* context, PTSocket*, const PTAddress*, int32_t status, uint32_t, const void*,
             uint32_t) {
  auto* w = static_cast<Waiter*>(context);
  w->status = status;
  SetEvent(w->event);
}

void OnNotify(void* context, PTSocket*, const PTAddress* sender, uint32_t, const void* data,
              uint32_t length) {
  auto* w = static_cast<Waiter*>(context);
  UnpackedMessage m;
  if (UnpackMessage(static_cast<const uint8_t*>(data), length, &m) == 0 &&
      m.header.code == 0x40000099) {
    w->sender = *sender;
    InterlockedExchange(&w->ready_id, static_cast<LONG>(m.header.result));
    SetEvent(w->event);
  }
}

// CPU time (user and kernel) of a process, in ms.
double ProcessCpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const auto ms = [](const FILETIME& f) {
    return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

// Long enough for the 10 ms granularity of the process times to read as 0.25 % of a core.
constexpr DWORD kIdleMs = 4000;

// Percent of one core this process uses over kIdleMs while it and the peer only wait (its
// dispatcher polls, as the peer's does). Only this process: Wine answers GetProcessTimes for
// another process with the caller's own times.
void PrintIdleCpu(const char* channel, const char* when) {
  const double start_ms = ProcessCpuMs(GetCurrentProcess());
  const DWORD start = GetTickCount();
  Sleep(kIdleMs);
  const double wall = GetTickCount() - start;
  std::printf("%-8s idle CPU %s the round trips: %.2f %% of one core over %.0f ms\n", channel,
              when, 100.0 * (ProcessCpuMs(GetCurrentProcess()) - start_ms) / wall, wall);
}

// Round trips for slice_ms: how many, and the time they took (ms), or count -1 on failure.
struct Slice {
  double count = 0;
  double ms = 0;
};

double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

Slice Measure(DWORD slice_ms, bool (*round_trip)(void*), void* context) {
  Slice slice;
  const double start = NowMs();
  while ((slice.ms = NowMs() - start) < slice_ms) {
    if (!round_trip(context)) return {-1, 0};
    ++slice.count;
  }
  return slice;
}

struct TransportTrip {
  PTSocket* socket;
  PTAddress peer;
  Waiter* waiter;
  PropertyList* list;
};

bool TransportRoundTrip(void* context) {
  auto* t = static_cast<TransportTrip*>(context);
  if (!PT_RequestMessage(t->socket, &t->peer, 1, 0, 0, nullptr, 0, 1, t->list, &OnReply,
                         t->waiter))
    return false;
  return WaitForSingleObject(t->waiter->event, 10000) == WAIT_OBJECT_0 && t->waiter->status == 0;
}

struct PipeTrip {
  HANDLE pipe;
  const std::vector<uint8_t>* payload;
  std::vector<uint8_t> buffer;
};

bool PipeRoundTrip(void* context) {
  auto* p = static_cast<PipeTrip*>(context);
  DWORD n = 0;
  return WriteFile(p->pipe, p->payload->data(), static_cast<DWORD>(p->payload->size()), &n,
                   nullptr) &&
         ReadFile(p->pipe, p->buffer.data(), static_cast<DWORD>(p->buffer.size()), &n, nullptr) &&
         n == p->payload->size();
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD seconds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3;
  const size_t bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
  std::vector<uint8_t> data(bytes, 0x5A);
  PropertyValue value{kValueBytes, static_cast<uint16_t>(bytes),
                      reinterpret_cast<uintptr_t>(data.data())};
  PropertyList list{0, 0, 1, &value};
  std::vector<uint8_t> message(kMessageHeaderSize + MessageListSize(1, &list));
  BuildMessageInto(MakeMessageHeader(1, 0, 0, nullptr, 0, 0, 1), 1, &list, message.data(),
                   message.size());
  std::printf("payload %zu bytes (message %zu bytes), %lu s per measurement\n", bytes,
              message.size(), static_cast<unsigned long>(seconds));
  const std::string only = argc > 3 ? argv[3] : "both";
  const char* classes[] = {"mailslot", "shared"};
  for (const char* channel : classes) {
    if (only != "both" && only != channel) continue;
    SetEnvironmentVariableA("ZP_TRANSPORT_CHANNEL", channel);
    Waiter waiter;
    PTSocket* socket = nullptr;
    const int32_t own = PT_OpenSocket(nullptr, nullptr, &socket);
    if (own < 0) {
      std::printf("%s: cannot open a socket (%d)\n", channel, own);
      return 1;
    }
    PT_SetResponseTimeout(socket, 5000, 0);
    PT_SetNotifyCallback(socket, &OnNotify, &waiter);
    test::ChildProcess peer_process;
    // A run that fails ends the peer it started, so that nothing of it outlives the run, and
    // shows what the peer wrote.
    const auto fail = [&](const char* what) {
      std::printf("%s: %s\n", channel, what);
      peer_process.Finish(0);
      const std::string output = peer_process.Output();
      if (!output.empty()) std::printf("the peer wrote:\n%s\n", output.c_str());
      return 1;
    };
    if (!test::StartProgram(&peer_process, "transport_peer.exe",
                            "0 " + std::to_string(own) + " pipe-echo") ||
        WaitForSingleObject(waiter.event, 10000) != WAIT_OBJECT_0)
      return fail("the peer did not start");
    PTAddress peer = waiter.sender;
    TransportTrip trip{socket, peer, &waiter, &list};

    char pipe_name[64];
    wsprintfA(pipe_name, "\\\\.\\pipe\\zp_transport_peer_%u", static_cast<unsigned>(peer.id));
    HANDLE pipe = INVALID_HANDLE_VALUE;
    const auto open_pipe = [&] {
      pipe = CreateFileA(pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
      return pipe != INVALID_HANDLE_VALUE;
    };
    if (!test::WaitUntil(open_pipe, 5000, 100))
      return fail("the peer's named pipe cannot be opened");
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    PipeTrip ping{pipe, &message, std::vector<uint8_t>(65536)};
    PrintIdleCpu(channel, "before");
    // The two alternate in slices of kSliceMs, so that a change of the machine's load
    // during the run weighs on both alike; the ratio is the median of the slices' ratios.
    constexpr DWORD kSliceMs = 250;
    Slice transport_total, pipe_total;
    std::vector<double> ratios;
    for (DWORD done = 0; done < seconds * 1000; done += kSliceMs) {
      const Slice t = Measure(kSliceMs, &TransportRoundTrip, &trip);
      const Slice p = Measure(kSliceMs, &PipeRoundTrip, &ping);
      if (t.count < 0 || p.count < 0) return fail("a round trip failed");
      transport_total.count += t.count;
      transport_total.ms += t.ms;
      pipe_total.count += p.count;
      pipe_total.ms += p.ms;
      if (p.count > 0) ratios.push_back((t.count / t.ms) / (p.count / p.ms));
    }
    CloseHandle(pipe);
    PrintIdleCpu(channel, "after");
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    std::printf("%-8s transport %9.1f round trips/s   named pipe %9.1f round trips/s   ratio %.4f"
                " (slices %.2f-%.2f)\n",
                channel, transport_total.count * 1000 / transport_total.ms,
                pipe_total.count * 1000 / pipe_total.ms, median,
                ratios.empty() ? 0.0 : ratios.front(), ratios.empty() ? 0.0 : ratios.back());
    PT_RequestMessage(socket, &peer, 4, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr);
    peer_process.Finish(10000);
    PT_CloseSocket(socket);
    CloseHandle(waiter.event);
  }
  PT_ShutdownTransport();
  return 0;
}
