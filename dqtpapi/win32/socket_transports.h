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

// What the UDP and IPX transports share: the socket layer, datagram framing, closing.
class SocketTransport : public Transport {
 public:
  explicit SocketTransport(SocketLayer& layer) : layer_(layer) {}
  bool Datagram() const override { return true; }
  void Close(EndPoint& ep) override;
  void Cleanup() override { layer_.Cleanup(); }

 protected:
  SocketLayer& layer_;
};

class UdpTransport : public SocketTransport {
 public:
  using SocketTransport::SocketTransport;
  uint16_t Type() const override { return kAddressUdp; }
  bool Open(EndPoint& ep) override;
  bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) override;
  int ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) override;
};

class IpxTransport : public SocketTransport {
 public:
  using SocketTransport::SocketTransport;
  uint16_t Type() const override { return kAddressIpx; }
  bool Open(EndPoint& ep) override;
  bool Send(EndPoint& ep, const uint8_t* bytes, size_t length) override;
  int ReceiveDatagram(EndPoint& ep, std::vector<uint8_t>* out) override;
};

}  // namespace dqtp
