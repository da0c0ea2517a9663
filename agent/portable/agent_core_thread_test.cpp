// Thread checks of the agent core, built with ThreadSanitizer in the native tree (a
// program of its own: ThreadSanitizer cannot share a program with AddressSanitizer). The
// transport's notifier threads and protocol threads run against the window thread's
// subscribe, expire, unsubscribe and poll; a watchdog fails the run on a deadlock.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/portable/thread_check.h"
#include "agent/portable/client_sink.h"
#include "agent/portable/device.h"
#include "agent/portable/pending_reply.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

using testing::Check;

// Clients subscribe to a device and come and go while a protocol thread reports status and
// jobs and a second thread relays agent events through the device.
void DeviceWithClients() {
  testing::FakeClock clock(0xFFFF0000);  // the tick wraps during the run
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  QNNetDevice device(clock, DeviceAddressPair{}, "DQTP");
  device.SetDeviceHandle(0x80010001);
  std::atomic<bool> stop{false};

  std::thread protocol([&] {
    for (uint32_t i = 0; !stop; ++i) {
      device.SetStatus(i % 2, 10000 + i % 7, i % 3 ? 0x80 : 0, false);
      device.SetJobStatus(i % 9, i % 2 ? kJobPrintingOnPrinter : kJobDeleted, 0, nullptr);
      if (i % 50 == 0) device.MergeJobState(0, kJobDeleted);
    }
  });
  std::thread relay([&] {
    while (!stop) device.Notify(nullptr, kEventAgent, "LPT1:", 0, 4, 0, nullptr);
  });

  for (int i = 0; i < 4000; ++i) {
    const PTAddress client = testing::Address("PC", 2001 + i % 13);
    if (i % 17 == 0) transport.SetDead(client);
    device.Subscribe(new QNClientSink(std::make_unique<QNClientTarget>(
                         QNClientTarget{client, endpoint, device.DeviceHandle()})),
                     i % 2 ? "LPT1:" : nullptr, 2 | 8, (i % 4) * 20);
    if (i % 5 == 0) {
      QNClientSink probe(std::make_unique<QNClientTarget>(QNClientTarget{
          testing::Address("PC", 2001 + (i + 3) % 13), endpoint, device.DeviceHandle()}));
      device.Unsubscribe(probe);
    }
    clock.Advance(31);
    if (i % 7 == 0) device.Expire();
    device.Poll(3);
    if (i % 100 == 0) transport.Take();
  }
  endpoint->Close();  // later notifications must not reach the transport
  transport.Take();
  for (int i = 0; i < 100; ++i) device.SetStatus(9, 10000 + i, 0, true);
  stop = true;
  protocol.join();
  relay.join();
  Check(transport.Sent().empty(), "a notification reached a closed end-point");
}

// Replies completed on protocol threads while the window thread closes the end-point.
void RepliesAgainstClose() {
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto request = std::make_unique<QNAgentRequest>();
        request->socket = endpoint;
        request->header.code = QNRQ_GET_JOB;
        QNPendingReply(std::move(request)).CompleteGetJob(0, 1, nullptr, 1, 0, nullptr);
      }
    });
  std::this_thread::yield();
  endpoint->Close();
  const size_t at_close = transport.Sent().size();
  for (std::thread& t : threads) t.join();
  Check(transport.Sent().size() == at_close, "a reply was sent after Close returned");
}

}  // namespace
}  // namespace zp

int main() {
  return zp::testing::RunThreadChecks(
      [] {
        zp::DeviceWithClients();
        zp::RepliesAgainstClose();
      },
      "agent core thread checks passed");
}
