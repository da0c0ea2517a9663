// A peer end-point that the two-process transport tests start:
//   transport_peer OWN-ID TEST-ID [drop-first-reply | pipe-echo]
// It opens OWN-ID (0: automatic) on the channel class of ZP_TRANSPORT_CHANNEL, tells the
// test's end-point TEST-ID its id with notification 0x99, then serves requests by code:
//   1 echo: reply with the request's text and lists, status = the request's param
//   2 notify: notification code 2, result 7, the request's lists; then as 1
//   3 no reply (acknowledged only)
//   4 end the program
//   5 count: reply with status = requests delivered so far
// With pipe-echo it also echoes on the named pipe "\\.\pipe\zp_transport_peer_<id>", the
// baseline of the transport benchmark. It ends by itself after ten minutes.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "transport/win32/end_point_wake.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"

namespace {

using namespace zp;

LONG g_delivered = 0;
HANDLE g_done = nullptr;
bool g_drop_reply = false;

void Serve(void*, PTSocket* socket, const PTAddress* sender, uint32_t sequence, const void* data,
           uint32_t length) {
  InterlockedIncrement(&g_delivered);
  UnpackedMessage m;
  if (PT_UnpackMessage(data, length, &m) != 0) return;
  const PTMessageHeader& h = m.header;
  switch (h.code) {
    case 2:
      PT_NotifyMessage(socket, sender, 2, h.id1, h.id2, h.text, 0, 7, m.list_count(),
                       m.list_data());
      [[fallthrough]];
    case 1:
      PT_ReplyMessage(socket, sender, h.code, h.id1, h.id2, h.text, sequence,
                      static_cast<int32_t>(h.param), m.list_count(), m.list_data());
      break;
    case 4:
      SetEvent(g_done);
      break;
    case 5:
      PT_ReplyMessage(socket, sender, h.code, 0, 0, nullptr, sequence, g_delivered, 0, nullptr);
      break;
    default:
      break;
  }
}

bool DropFirstReply(void*, const PTAddress&, const uint8_t* frame, uint32_t) {
  if (!g_drop_reply || frame[2] != kFrameReply) return false;
  g_drop_reply = false;
  return true;
}

// Echoes every message of one client on the named pipe, until the client disconnects.
DWORD WINAPI PipeEcho(void* name) {
  HANDLE pipe = CreateNamedPipeA(static_cast<const char*>(name), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    static char buffer[65536];
    DWORD n = 0, written = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) &&
           WriteFile(pipe, buffer, n, &written, nullptr)) {
    }
  }
  CloseHandle(pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_drop_reply = argc > 3 && std::strcmp(argv[3], "drop-first-reply") == 0;
  SetTransportWriteFilter(&DropFirstReply, nullptr);
  if (argc > 3 && std::strcmp(argv[3], "no-wake") == 0) SetEndPointWakeSignalling(false);
  PTAddress own{};
  own.id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  PTSocket* socket = nullptr;
  const int32_t id = PT_OpenSocket(&own, nullptr, &socket);
  if (id < 0) return 3;
  PT_SetServiceCallback(socket, &Serve, nullptr);
  static char pipe_name[64];
  wsprintfA(pipe_name, "\\\\.\\pipe\\zp_transport_peer_%u", static_cast<unsigned>(id));
  if (argc > 3 && std::strcmp(argv[3], "pipe-echo") == 0)
    CloseHandle(CreateThread(nullptr, 0, &PipeEcho, pipe_name, 0, nullptr));
  PTAddress test{};
  test.Set(".", static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)));
  PT_NotifyMessage(socket, &test, 0x99, 0, 0, nullptr, 0, static_cast<uint32_t>(id), 0, nullptr);
  WaitForSingleObject(g_done, 600000);
  PT_CloseSocket(socket);
  PT_ShutdownTransport();
  return 0;
}
