// The job-notification listener: one UDP socket on the computer's first IPv4 address and
// the port of the registry value "JobNotifyPort" (default 4567). Its events arrive on the
// library's window as message 0x482; each datagram goes to the registered callback.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <cstdint>

#include "contracts/portable/mib_types.h"

namespace zp {

inline constexpr UINT kJobNotifyMessage = 0x482;

class JobNotifyListener {
 public:
  // NULL callback: 0x8004300E. Opens the socket unless the listener is open already (it
  // counts as open even when its socket could not be set up); 0x80600100 when that fails.
  int32_t Open(HWND window, MibJobNotifyCallback callback, uintptr_t context);
  void Close();
  void OnSocketMessage(WPARAM wparam, LPARAM lparam);

 private:
  bool open_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  MibJobNotifyCallback callback_ = nullptr;
  uintptr_t context_ = 0;
};

// The port from the registry, else 4567.
uint16_t JobNotifyPort();

}  // namespace zp
