/*
 * Implements the IEEE 1284.4 transport by loading an outside library on the first Open and calling
 * it through a table of function pointers. Load picks the library file from the Windows version,
 * loads it by full path and binds every entry point. If any step fails, it frees the module and
 * sets failed_, so later opens fail at once until Cleanup clears the flag. Open fills in a default
 * port name, creates a socket, binds and connects it with 42-byte records, then stores the
 * library's socket id. Close, Send, Available and Receive act only while the end point's socket is
 * open and the module is loaded.
 */
#include "dqtpapi/win32/qbt_transport.h"

#include <cstring>

#include "contracts/portable/dqtp_address.h"

namespace dqtp {
namespace {

// Value of ep.socket while no socket is open. It matches the 0xFFFF that create_socket returns on
// failure.
constexpr uintptr_t kClosed = 0xFFFF;
// Size of the bind and connect records handed to the library, zero-filled apart from the fields
// Open writes.
constexpr size_t kQbtRecordSize = 42;

// The library file by platform: the NT file on NT 4.0 and later, the Windows 95 file on
// Windows 95 and later, none elsewhere.
const char* QbtFileName() {
  constexpr DWORD kNotNtFamily = 0x80000000u;  // GetVersion's top bit
  DWORD version = GetVersion();
  // The low byte of GetVersion is the major version. A major version of 3 returns nullptr, so Load
  // never tries a file and fails.
  DWORD major = version & 0xFF;
  bool nt = !(version & kNotNtFamily);
  if (major < 4) return nullptr;
  return nt ? "QNQBTNT.DLL" : "QNQBT95.DLL";
}

// A library beside this one, else in the system folder: never through the search path.
HMODULE LoadByFullPath(HMODULE self, const char* file) {
  char path[MAX_PATH + 32];
  // A result equal to MAX_PATH means the path was cut short, so only n < MAX_PATH gives a usable
  // folder.
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    char* slash = std::strrchr(path, '\\');
    if (slash) {
      std::strcpy(slash + 1, file);
      if (HMODULE m = LoadLibraryA(path)) return m;
    }
  }
  // GetSystemDirectoryA returns the needed size when the buffer is too small, so n >= MAX_PATH is
  // treated as failure.
  n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::strcat(path, "\\");
  std::strcat(path, file);
  return LoadLibraryA(path);
}

template <typename Fn>
bool Bind(HMODULE m, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(GetProcAddress(m, name));
  // Reports whether the name was found, so the && chain in Load stops at the first missing entry
  // point.
  return *out != nullptr;
}

unsigned short SocketOf(const EndPoint& ep) { return static_cast<unsigned short>(ep.socket); }
// Both kClosed and an all-ones value count as no socket.
bool IsOpen(const EndPoint& ep) { return ep.socket != kClosed && ep.socket != ~uintptr_t{0}; }

}  // namespace

bool QbtTransport::Load() {
  // A loaded module is reused and a remembered failure is returned without retrying, until Cleanup
  // resets failed_.
  if (module_) return true;
  if (failed_) return false;
  const char* file = QbtFileName();
  module_ = file ? LoadByFullPath(self_, file) : nullptr;
  if (module_ && Bind(module_, "QBT_CreateSocket", &f_.create_socket) && Bind(module_, "QBT_Bind", &f_.bind) &&
      Bind(module_, "QBT_Connect", &f_.connect) && Bind(module_, "QBT_GetSocketID", &f_.get_socket_id) &&
      Bind(module_, "QBT_SetTimeout", &f_.set_timeout) && Bind(module_, "QBT_Send", &f_.send) &&
      Bind(module_, "QBT_Recv", &f_.recv) && Bind(module_, "QBT_GetDataSizeInSocket", &f_.get_data_size) &&
      Bind(module_, "QBT_CloseSocket", &f_.close_socket))
    return true;
  // Free unloads the module and zeroes every pointer, so a partly bound table is never kept.
  Free();
  failed_ = true;
  return false;
}

void QbtTransport::Free() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  f_ = {};
}

bool QbtTransport::Open(EndPoint& ep) {
  ep.socket = kClosed;
  if (!Load()) return false;
  // The port name starts at byte 1 of ep.local.data. Byte 0 later receives the library's socket
  // id.
  char* name = reinterpret_cast<char*>(ep.local.data + 1);
  // The 5 bytes include the terminating zero.
  if (name[0] == '\0') std::memcpy(name, "LPT1", 5);
  // peer[0] holds the remote's socket id, which goes into byte 0 of the connect record.
  ep.peer[0] = PortSocketId(ep.remote);
  unsigned short s = f_.create_socket();
  // Free clears module_ but not failed_, so the next Open runs Load in full again.
  if (s == 0xFFFF) {
    // The next open loads the library anew.
    Free();
    return false;
  }
  ep.socket = s;
  unsigned char bind_record[kQbtRecordSize] = {};
  std::memcpy(bind_record + 2, name, kPortNameSize);
  unsigned char connect_record[kQbtRecordSize] = {};
  connect_record[0] = ep.peer[0];
  if (f_.bind(s, bind_record) != 0 || f_.connect(s, connect_record) != 0) {
    Close(ep);
    return false;
  }
  ep.local.data[0] = static_cast<uint8_t>(f_.get_socket_id(s));
  // Sets 100 for both the send and the receive timeout, in the milliseconds the parameter names
  // give.
  f_.set_timeout(s, 100, 100);
  return true;
}

void QbtTransport::Close(EndPoint& ep) {
  if (IsOpen(ep) && module_) f_.close_socket(SocketOf(ep));
  ep.socket = kClosed;
}

bool QbtTransport::Send(EndPoint& ep, const uint8_t* bytes, size_t length) {
  if (!IsOpen(ep) || !module_) return false;
  // Any nonnegative result from the library counts as success.
  return f_.send(SocketOf(ep), bytes, static_cast<int>(length)) >= 0;
}

int QbtTransport::Available(EndPoint& ep) {
  if (!IsOpen(ep) || !module_) return -1;
  int n = f_.get_data_size(SocketOf(ep), 1);
  // Every negative count from the library becomes -1.
  return n < 0 ? -1 : n;
}

int QbtTransport::Receive(EndPoint& ep, uint8_t* buffer, size_t size) {
  if (!IsOpen(ep) || !module_) return -1;
  int n = f_.recv(SocketOf(ep), buffer, static_cast<int>(size));
  return n < 0 ? -1 : n;
}

void QbtTransport::Cleanup() {
  Free();
  // Clearing failed_ lets the next Open try loading the library again.
  failed_ = false;
}

}  // namespace dqtp
