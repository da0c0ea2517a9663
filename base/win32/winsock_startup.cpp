/*
 * Wraps WSAStartup for version 1.1 and WSACleanup; the process-wide start keeps its first result
 * in a function-local static.
 */
#include "base/win32/winsock_startup.h"

#include <winsock.h>

namespace zp {

bool StartWinsock() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void StopWinsock() { WSACleanup(); }

bool StartWinsockForProcess() {
  static const bool started = StartWinsock();
  return started;
}

}  // namespace zp
