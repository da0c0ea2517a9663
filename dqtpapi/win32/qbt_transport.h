// IEEE 1284.4 transport over the outside QBT library: loaded at the first 1284.4 open by
// full path (this library's own folder, else the system folder), all nine entry points
// required; a failed load is remembered until the manager stops.
#pragma once

#include <windows.h>

#include "dqtpapi/portable/dqtp_engine.h"

namespace dqtp {

// The nine entry points of the QBT library.
struct QbtFunctions {
  typedef unsigned short(WINAPI* CreateSocketFn)();
  typedef int(WINAPI* SocketRecordFn)(unsigned short socket, unsigned char* record42);
  typedef int(WINAPI* SocketFn)(unsigned short socket);
  typedef int(WINAPI* SetTimeoutFn)(unsigned short socket, int send_ms, int receive_ms);
  typedef int(WINAPI* SendFn)(unsigned short socket, const unsigned char* bytes, int length);
  typedef int(WINAPI* RecvFn)(unsigned short socket, unsigned char* buffer, int size);
  typedef int(WINAPI* DataSizeFn)(unsigned short socket, int flag);
  CreateSocketFn create_socket;
  SocketRecordFn bind;
  SocketRecordFn connect;
  SocketFn get_socket_id;
  SetTimeoutFn set_timeout;
  SendFn send;
  RecvFn recv;
  DataSizeFn get_data_size;
  SocketFn close_socket;
};

class QbtTransport : public Transport {
 public:
  // self: this library's module, whose folder is searched first.
  explicit QbtTransport(HMODULE self) : self_(self) {}
  uint16_t Type() const override { return kAddress1284; }
  bool Datagram() const override { return false; }
  bool Open(EndPoint& ep) override;
  void Close(EndPoint& ep) override;
  bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) override;
  int Available(EndPoint& ep) override;
  int Receive(EndPoint& ep, uint8_t* buffer, size_t size) override;
  void Cleanup() override;

 private:
  bool Load();
  void Free();

  HMODULE self_;
  HMODULE module_ = nullptr;
  bool failed_ = false;
  QbtFunctions f_{};
};

}  // namespace dqtp
