/*
 * Receives job notifications over UDP. JobNotifyPort picks the port from the registry or the
 * default. Open binds one socket to the host's first IPv4 address and has Winsock post its read
 * and close events to the given window. OnSocketMessage, called from that window's handler, reads
 * each datagram and hands it with its sender to DeliverJobNotification. Close releases the socket
 * and forgets the callback, so the next Open sets the socket up again.
 */
#include "mib/win32/job_notify_listener.h"

#include "mib/portable/trap_delivery.h"
#include "mib/win32/rymib_entry_points.h"
#include "mib/win32/winsock_transport.h"
#include "base/win32/registry_values.h"

namespace zp {

uint16_t JobNotifyPort() {
  DWORD port = 0, type = 0, size = sizeof(port);
  // A failed read, a value of another type or size, zero, or anything above 65535 falls back to
  // kDefaultJobNotifyPort. For example, a stored 70000 gives the default rather than being
  // truncated to 4464.
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, kMibSettingsKey, kJobNotifyPortValue, &type, &port,
                        &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(port) || port == 0 || port > 0xFFFF)
    return kDefaultJobNotifyPort;
  return static_cast<uint16_t>(port);
}

int32_t JobNotifyListener::Open(HWND window, MibJobNotifyCallback callback, uintptr_t context) {
  if (!callback) return kMibNullCallback;
  int32_t result = kMibOk;
  // open_ is set before the setup is tried, so a failed setup is not tried again until Close. The
  // callback and context are still replaced on every call, even when the listener was open
  // already.
  if (!open_) {
    open_ = true;
    result = kMibJobNotifySetupFailed;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(JobNotifyPort());
    char name[256];
    // The local address is the first IPv4 address that resolving the computer's own name yields.
    // Without one, no socket is created and the result stays the setup failure.
    const hostent* host = gethostname(name, sizeof(name)) == 0 ? gethostbyname(name) : nullptr;
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list[0]) {
      memcpy(&local.sin_addr, host->h_addr_list[0], 4);
      SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
      BOOL on = TRUE;
      int receive = 30000;
      if (s != INVALID_SOCKET &&
          WSAAsyncSelect(s, window, kJobNotifyMessage, FD_READ | FD_CLOSE) == 0 &&
          setsockopt(s, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char*>(&on), sizeof(on)) == 0 &&
          setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive), sizeof(receive)) == 0 &&
          setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on)) == 0 &&
          bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
        socket_ = s;
        result = kMibOk;
      } else if (s != INVALID_SOCKET) {
        // Cancelling the selection before closing stops Winsock from posting further events for
        // this socket to the window.
        WSAAsyncSelect(s, window, 0, 0);
        closesocket(s);
      }
    }
  }
  callback_ = callback;
  context_ = context;
  return result;
}

void JobNotifyListener::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  open_ = false;
  callback_ = nullptr;
}

void JobNotifyListener::OnSocketMessage(WPARAM wparam, LPARAM lparam) {
  // Only read events for the current socket are handled. Close events and messages left over from
  // an earlier socket are ignored.
  if (WSAGETSELECTEVENT(lparam) != FD_READ || static_cast<SOCKET>(wparam) != socket_) return;
  // Room for more than a notification holds, so that a longer datagram is not refused by
  // the socket; the parser takes its first 256 bytes.
  uint8_t text[1024];
  sockaddr_in from{};
  int from_length = sizeof(from);
  int size = recvfrom(socket_, reinterpret_cast<char*>(text), sizeof(text), 0,
                      reinterpret_cast<sockaddr*>(&from), &from_length);
  // A failed or empty receive, or a listener closed in the meantime, drops the datagram.
  if (size <= 0 || !callback_) return;
  DeviceAddressPair sender = AddressOf(from);
  DeliverJobNotification(&sender, text, static_cast<size_t>(size), callback_, context_);
}

}  // namespace zp
