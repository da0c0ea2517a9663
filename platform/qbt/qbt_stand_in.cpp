// Stand-in for the outside IEEE 1284.4 transport library (QNQBTNT.DLL): the nine QBT_
// calls, each 1284.4 socket carried over one loopback TCP connection to a simulated
// printer. The printer of a parallel port is named by the registry value of the port's name
// (for example "LPT1" = "127.0.0.46") under HKLM\SOFTWARE\Kelvo\Zerapath\Platform\Qbt,
// optionally with ":port"; the port defaults to 47545. A port without a value cannot be
// bound.
#include <windows.h>
#include <winsock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/win32/winsock_startup.h"

namespace {

constexpr int kSockets = 64;
constexpr unsigned short kNoSocket = 0xFFFF;
constexpr unsigned short kDefaultPort = 47545;
constexpr size_t kPortNameSize = 16;
const char kPortsKey[] = "SOFTWARE\\Kelvo\\Zerapath\\Platform\\Qbt";

struct Slot {
  bool used;
  SOCKET socket;
  sockaddr_in printer;
  bool bound;
  unsigned char peripheral_socket;
};

CRITICAL_SECTION g_lock;
Slot g_slots[kSockets];
bool g_started;

Slot* SlotOf(unsigned short s) {
  if (s >= kSockets || !g_slots[s].used) return nullptr;
  return &g_slots[s];
}

// The printer address for a port name, from the registry.
bool PrinterOf(const char* port, sockaddr_in* out) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char value[64] = {};
  DWORD size = sizeof value - 1, type = 0;
  LONG r = RegQueryValueExA(key, port, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  unsigned short port_number = kDefaultPort;
  if (char* colon = std::strchr(value, ':')) {
    *colon = '\0';
    port_number = static_cast<unsigned short>(std::atoi(colon + 1));
  }
  unsigned long ip = inet_addr(value);
  if (ip == INADDR_NONE) return false;
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port_number);
  out->sin_addr.s_addr = ip;
  return true;
}

}  // namespace

extern "C" {

unsigned short WINAPI QBT_CreateSocket() {
  EnterCriticalSection(&g_lock);
  unsigned short found = kNoSocket;
  if (!g_started) g_started = zp::StartWinsockForProcess();
  for (int i = 0; g_started && i < kSockets && found == kNoSocket; ++i)
    if (!g_slots[i].used) {
      g_slots[i] = Slot{true, INVALID_SOCKET, {}, false, 0};
      found = static_cast<unsigned short>(i);
    }
  LeaveCriticalSection(&g_lock);
  return found;
}

// record: 42 bytes, the 16-byte port name from its third byte.
int WINAPI QBT_Bind(unsigned short s, unsigned char* record) {
  Slot* slot = SlotOf(s);
  if (!slot || !record) return -1;
  char port[kPortNameSize + 1] = {};
  std::memcpy(port, record + 2, kPortNameSize);
  if (!PrinterOf(port, &slot->printer)) return -1;
  slot->bound = true;
  return 0;
}

// record: 42 bytes, the peripheral's socket id in its first byte.
int WINAPI QBT_Connect(unsigned short s, unsigned char* record) {
  Slot* slot = SlotOf(s);
  if (!slot || !record || !slot->bound || slot->socket != INVALID_SOCKET) return -1;
  slot->peripheral_socket = record[0];
  SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (c == INVALID_SOCKET) return -1;
  if (connect(c, reinterpret_cast<sockaddr*>(&slot->printer), sizeof slot->printer) != 0) {
    closesocket(c);
    return -1;
  }
  slot->socket = c;
  return 0;
}

// The local socket id: one per stand-in socket.
int WINAPI QBT_GetSocketID(unsigned short s) { return SlotOf(s) ? 0x40 + s : -1; }

int WINAPI QBT_SetTimeout(unsigned short s, int, int) { return SlotOf(s) ? 0 : -1; }

int WINAPI QBT_Send(unsigned short s, const unsigned char* bytes, int length) {
  Slot* slot = SlotOf(s);
  if (!slot || slot->socket == INVALID_SOCKET || length < 0) return -1;
  int sent = 0;
  while (sent < length) {
    int n = send(slot->socket, reinterpret_cast<const char*>(bytes) + sent, length - sent, 0);
    if (n <= 0) return -1;
    sent += n;
  }
  return sent;
}

// Bytes waiting; -1 once the printer has closed the connection.
int WINAPI QBT_GetDataSizeInSocket(unsigned short s, int) {
  Slot* slot = SlotOf(s);
  if (!slot || slot->socket == INVALID_SOCKET) return -1;
  u_long waiting = 0;
  if (ioctlsocket(slot->socket, FIONREAD, &waiting) != 0) return -1;
  if (waiting) return static_cast<int>(waiting);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(slot->socket, &readable);
  timeval now{0, 0};
  int ready = select(0, &readable, nullptr, nullptr, &now);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  // Readable with nothing waiting: the connection has ended.
  char probe;
  int n = recv(slot->socket, &probe, 1, MSG_PEEK);
  return n > 0 ? 1 : -1;
}

int WINAPI QBT_Recv(unsigned short s, unsigned char* buffer, int size) {
  Slot* slot = SlotOf(s);
  if (!slot || slot->socket == INVALID_SOCKET || size < 0) return -1;
  if (size == 0) return 0;
  int n = recv(slot->socket, reinterpret_cast<char*>(buffer), size, 0);
  return n > 0 ? n : -1;
}

int WINAPI QBT_CloseSocket(unsigned short s) {
  EnterCriticalSection(&g_lock);
  Slot* slot = SlotOf(s);
  if (slot) {
    if (slot->socket != INVALID_SOCKET) closesocket(slot->socket);
    slot->used = false;
  }
  LeaveCriticalSection(&g_lock);
  return slot ? 0 : -1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&g_lock);
  return TRUE;
}

}  // extern "C"
