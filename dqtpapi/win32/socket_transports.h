// The Windows Sockets transports of the control-protocol library: UDP over IP and IPX.
// Both start Windows Sockets 1.1 the first time one of their end points opens; the outcome
// holds until the manager stops.
#pragma once

#include "dqtpapi/portable/dqtp_engine.h"

namespace dqtp {

class SocketLayer {
 public:
  bool Start();
  void Cleanup();

 private:
  bool started_ = false;
  bool failed_ = false;
};

class UdpTransport : public Transport {
 public:
  explicit UdpTransport(SocketLayer& layer) : layer_(layer) {}
  uint16_t Type() const override { return kAddressUdp; }
  bool Datagram() const override { return true; }
  bool Open(EndPoint& ep) override;
  void Close(EndPoint& ep) override;
  bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) override;
  int ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) override;
  void Cleanup() override { layer_.Cleanup(); }

 private:
  SocketLayer& layer_;
};

class IpxTransport : public Transport {
 public:
  explicit IpxTransport(SocketLayer& layer) : layer_(layer) {}
  uint16_t Type() const override { return kAddressIpx; }
  bool Datagram() const override { return true; }
  bool Open(EndPoint& ep) override;
  void Close(EndPoint& ep) override;
  bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) override;
  int ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) override;
  void Cleanup() override { layer_.Cleanup(); }

 private:
  SocketLayer& layer_;
};

}  // namespace dqtp
