// The engine against a real agent: net-snmp's snmpd, started by the test on 127.0.0.2
// with its own configuration, reached through a small UDP transport of the host. The
// agent's own parse-error counter checks our encoding at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/portable/byte_io.h"
#include "mib/portable/request_engine.h"
#include "mib/tests/test_modules.h"

extern char** environ;

namespace zp {
namespace {

using namespace zp::test;

// The SNMP group, for the agent's own counters.
constexpr uint16_t kSnmpBase[] = {1, 3, 6, 1, 2, 1, 11};
constexpr uint16_t kSnmp0[] = {4}, kSnmp1[] = {6};
const MibObjectRecord kSnmpRecords[] = {{kSnmp0, 1, kTagCounter, 0, 4, nullptr},
                                        {kSnmp1, 1, kTagCounter, 0, 4, nullptr},
                                        {nullptr, 0, 0, 0, 0, nullptr}};
const MibHandleIndex kSnmpIndex[] = {{0x50000, 0}, {0x50001, 1}};
const MibModuleTable kSnmpModule = {kSnmpBase, 7, 5, kSnmpRecords, kSnmpIndex, 2};
constexpr MibObjectHandle kBadCommunityNames = 0x50000, kParseErrors = 0x50001;

class UdpTransport : public SnmpTransport {
 public:
  ~UdpTransport() override {
    if (fd_ >= 0) close(fd_);
  }
  int32_t OpenRecord(uint32_t, const DeviceAddressPair& address, uint32_t* number) override {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return kMibNoRecord;
    peer_ = {};
    peer_.sin_family = AF_INET;
    std::memcpy(&peer_.sin_port, address.address + 2, 2);
    std::memcpy(&peer_.sin_addr, address.address + 4, 4);
    *number = 1;
    return kMibOk;
  }
  int32_t CloseRecord(uint32_t) override { return kMibOk; }
  int32_t Transmit(uint32_t, const uint8_t* bytes, size_t size) override {
    return sendto(fd_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_)) ==
                   static_cast<ssize_t>(size) ? 1 : kMibNoRecord;
  }
  // Waits up to 200 ms for a datagram from the peer and hands it to the session layer.
  bool Pump(SessionLayer& layer, const DeviceAddressPair& address) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) return false;
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0 || from.sin_addr.s_addr != peer_.sin_addr.s_addr) return true;
    layer.OnDatagram(1, &address, buffer.data(), static_cast<size_t>(n), 0);
    return true;
  }

 private:
  int fd_ = -1;
  sockaddr_in peer_{};
};

struct Result {
  int calls = 0;
  int32_t result = 0;
  std::vector<EntryRecord> entries;
};

void OnVars(const DeviceAddressPair*, uint32_t, int32_t result, uint16_t, uint16_t count,
            MibVarEntry* entries, uintptr_t context) {
  auto* r = reinterpret_cast<Result*>(context);
  ++r->calls;
  r->result = result;
  for (uint16_t i = 0; i < count; ++i) r->entries.push_back({entries[i].handle, CopyValue(entries[i].value), false, {}});
}

void OnRows(const DeviceAddressPair*, uint32_t, int32_t result, uint16_t, uint16_t count,
            MibRowEntry* rows, uintptr_t context) {
  auto* r = reinterpret_cast<Result*>(context);
  ++r->calls;
  r->result = result;
  for (uint16_t i = 0; i < count; ++i) {
    EntryRecord e{rows[i].handle, CopyValue(rows[i].value), true, {}};
    for (uint16_t k = 0; k < rows[i].index_count; ++k) e.index.push_back(CopyValue(rows[i].index[k]));
    r->entries.push_back(e);
  }
}

class SnmpdPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir_template[] = "/tmp/zp-snmpd-XXXXXX";
    dir_ = mkdtemp(dir_template);
    port_ = static_cast<uint16_t>(20000 + getpid() % 20000);
    std::string conf = dir_ + "/snmpd.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    std::fprintf(f,
                 "agentAddress udp:127.0.0.2:%u\nrocommunity public 127.0.0.0/8\n"
                 "override .1.3.6.1.2.1.43.5.1.1.1.1 integer 1\n"
                 "override .1.3.6.1.2.1.43.10.2.1.4.1.1 counter 3000000000\n",
                 port_);
    std::fclose(f);
    std::string pid_file = dir_ + "/snmpd.pid";
    const char* argv[] = {"snmpd", "-f", "-Lf", "/dev/null", "-C", "-c", conf.c_str(), "-M",
                          "/dev/null", "-m", "", "-p", pid_file.c_str(), nullptr};
    if (posix_spawnp(&pid_, "snmpd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::system(("rm -rf " + dir_).c_str());
  }

  void SetUp() override {
    ASSERT_GT(pid_, 0) << "snmpd could not be started";
    AddTestModules(modules);
    modules.Add(&kSnmpModule);
    layer.Start(&engine);
    MibTimeout timeout{3000, 0};
    layer.SetTimeout(&timeout);
    address.kind = kAddressKindUdp;
    address.address[0] = 2;  // family 2 (little-endian u16)
    StoreBe16(address.address + 2, port_);
    const uint8_t ip[] = {127, 0, 0, 2};
    std::memcpy(address.address + 4, ip, 4);
    ASSERT_EQ(engine.Open(0, 64, &address, &session), kMibOk);
    // The agent needs a moment to start: ask until it answers (a minute says it never will).
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < hung) {
      Result up;
      const MibObjectHandle uptime[] = {kHrSystemUptime};
      ASSERT_EQ(engine.Get(session, 0, 1, uptime, OnVars, reinterpret_cast<uintptr_t>(&up)), kMibOk);
      Wait(up);
      if (up.result == kMibOk) return;
    }
    FAIL() << "snmpd does not answer";
  }

  // Runs the engine until the request has called back.
  void Wait(Result& r) {
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (r.calls == 0 && std::chrono::steady_clock::now() < end) {
      if (!transport.Pump(layer, address)) timers.Tick();
    }
  }

  static std::string dir_;
  static uint16_t port_;
  static pid_t pid_;
  UdpTransport transport;
  TimerService timers;
  SessionLayer layer{transport, timers};
  ModuleRegistry modules;
  CommunityTable communities;
  TraceLog trace{nullptr};
  RequestEngine engine{layer, modules, communities, trace};
  DeviceAddressPair address{};
  uint32_t session = 0;
};
std::string SnmpdPeer::dir_;
uint16_t SnmpdPeer::port_ = 0;
pid_t SnmpdPeer::pid_ = 0;

TEST_F(SnmpdPeer, GetsWalksAndAnEncodingTheAgentAccepts) {
  // Scalars of the host resources group.
  Result scalars;
  const MibObjectHandle two[] = {kHrSystemUptime, kHrMemorySize};
  ASSERT_EQ(engine.Get(session, 0, 2, two, OnVars, reinterpret_cast<uintptr_t>(&scalars)), kMibOk);
  Wait(scalars);
  ASSERT_EQ(scalars.result, kMibOk);
  ASSERT_EQ(scalars.entries.size(), 2u);
  EXPECT_EQ(scalars.entries[0].value.type, kTagTimeTicks);
  EXPECT_EQ(scalars.entries[1].value.type, kTagInteger);
  EXPECT_GT(LoadLe32(scalars.entries[1].value.bytes.data()), 0u);

  // A counter above 0x7FFFFFFF, which the agent sends in its 5-byte form.
  Result counter;
  ValueArena arena;
  OwnedValue one{kTagInteger, NumberBytes(1)};
  MibRowEntry row{kPrtMarkerCounter, nullptr, 2, {arena.Make(one), arena.Make(one)}};
  ASSERT_EQ(engine.GetByOid(session, 0, 1, &row, OnRows, reinterpret_cast<uintptr_t>(&counter)), kMibOk);
  Wait(counter);
  ASSERT_EQ(counter.result, kMibOk);
  EXPECT_EQ(counter.entries[0].value.type, kTagCounter);
  EXPECT_EQ(LoadLe32(counter.entries[0].value.bytes.data()), 3000000000u);

  // A walk of a one-row column, ending at the next object.
  Result walk;
  ASSERT_EQ(engine.Walk(session, 0, kPrtGeneralColumn, OnRows, reinterpret_cast<uintptr_t>(&walk)), kMibOk);
  Wait(walk);
  ASSERT_EQ(walk.result, kMibOk);
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(walk.entries[0].index[0].bytes, NumberBytes(1));

  // The agent's device indexes are above 65535: the answer is refused, never cut, and the
  // walk ends with an error instead of waiting for ever.
  Result devices;
  ASSERT_EQ(engine.Walk(session, 0, kHrDeviceType, OnRows, reinterpret_cast<uintptr_t>(&devices)), kMibOk);
  Wait(devices);
  EXPECT_EQ(devices.calls, 1);
  EXPECT_EQ(devices.result, kMibError);

  // A community the agent does not know: it stays silent, the request times out.
  Result silent;
  ASSERT_EQ(engine.Get(session, 2, 1, two, OnVars, reinterpret_cast<uintptr_t>(&silent)), kMibOk);
  Wait(silent);
  EXPECT_EQ(silent.result, kMibTimedOut);

  // The agent found nothing to complain about in our messages.
  Result counters;
  const MibObjectHandle snmp[] = {kParseErrors, kBadCommunityNames};
  ASSERT_EQ(engine.Get(session, 0, 2, snmp, OnVars, reinterpret_cast<uintptr_t>(&counters)), kMibOk);
  Wait(counters);
  ASSERT_EQ(counters.result, kMibOk);
  EXPECT_EQ(LoadLe32(counters.entries[0].value.bytes.data()), 0u);  // snmpInASNParseErrs
  EXPECT_EQ(LoadLe32(counters.entries[1].value.bytes.data()), 1u);  // snmpInBadCommunityNames
}

}  // namespace
}  // namespace zp
