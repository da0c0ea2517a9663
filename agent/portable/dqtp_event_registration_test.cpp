#include "agent/portable/dqtp_event_registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/fake_dqtp_library.h"

namespace zp {
namespace {

using testing::FakeDqtpLibrary;
using Lines = std::vector<std::string>;

void DQTP_STDCALL NoReports(uintptr_t, uint16_t, void*) {}

dqtp::DqtpEndPointHandle BindPrinter(FakeDqtpLibrary& fake) {
  dqtp::DqtpAddress printer{};
  printer.type = dqtp::kAddressUdp;
  printer.data[0] = 10;
  const dqtp::DqtpBindTiming timing{3000, 2};
  dqtp::DqtpEndPointHandle ep = nullptr;
  EXPECT_EQ(fake.library.functions.bind(0, &printer, nullptr, &timing, &ep), 1);
  return ep;
}

// Whatever became of the answers, what was sent on an end point is withdrawn from it once,
// and the printer is left holding nothing; what the library refused to send is not.
TEST(DqtpEventRegistration, WithdrawsWhatThePrinterMayHoldWhateverTheAnswer) {
  const struct {
    const char* what;
    std::vector<int> lost;  // per registration sent: 1 when its answer is lost
    bool end_point_closed;  // the end point was unbound by another binder first
    bool registered;
    Lines withdrawal;
  } rows[] = {
      {"answered", {0}, false, true, {"DeleteFromListA"}},
      {"its answer lost", {1}, false, false, {"DeleteFromListA"}},
      {"answered, then sent again and that answer lost", {0, 1}, false, false,
       {"DeleteFromListA"}},
      {"answer lost, then sent again and answered", {1, 0}, false, true, {"DeleteFromListA"}},
      {"on an end point no longer open: nothing sent", {0}, true, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeDqtpLibrary fake;
    const dqtp::DqtpTarget target{0, 0};
    DqtpEventRegistration registration(fake.library, target, NoReports, 0x77);
    const dqtp::DqtpEndPointHandle ep = BindPrinter(fake);
    registration.Attach(ep);
    if (row.end_point_closed) fake.library.functions.unbind(ep);
    for (int lost : row.lost) {
      fake.lose_registration_answers = lost;
      registration.Register(ep);
    }
    EXPECT_EQ(registration.Registered(), row.registered);
    fake.TakeCalls();
    registration.Withdraw(ep);
    registration.Withdraw(ep);  // once only
    EXPECT_EQ(fake.TakeCalls(), row.withdrawal);
    EXPECT_FALSE(registration.Registered());
    EXPECT_EQ(fake.PrinterRegistrations(), 0u);
  }
}

// A close on another thread while the registration waits for its answer: the withdrawal
// waits for that answer, so that the deregistration reaches the library and the printer
// after the registration; the printer keeps nothing, and the answer does not count it
// registered. A registration that comes after the close sends nothing.
TEST(DqtpEventRegistration, WithdrawnOnceTheRegistrationOnItsWayIsAnswered) {
  FakeDqtpLibrary fake;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  bool waiting = false, answer = false;
  fake.on_call = [&](const std::string& call) {
    std::unique_lock<std::mutex> hold(mutex);
    order.push_back(call);
    if (call != "AppendToList") return;
    waiting = true;
    changed.notify_all();
    changed.wait(hold, [&] { return answer; });
    order.push_back("answered");
  };
  const dqtp::DqtpTarget target{0, 0};
  DqtpEventRegistration registration(fake.library, target, NoReports, 0x77);
  const dqtp::DqtpEndPointHandle ep = BindPrinter(fake);
  registration.Attach(ep);
  std::thread work([&] { registration.Register(ep); });
  {
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(1), [&] { return waiting; }));
  }
  std::thread close([&] { registration.Withdraw(ep); });
  {
    std::lock_guard<std::mutex> hold(mutex);
    answer = true;
  }
  changed.notify_all();
  work.join();
  close.join();
  EXPECT_FALSE(registration.Registered());
  EXPECT_EQ(fake.PrinterRegistrations(), 0u);
  EXPECT_EQ(registration.Register(ep), dqtp::kResultNoEndPoint);
  registration.Withdraw(ep);
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(order, (Lines{"Bind", "AppendToList", "answered", "DeleteFromListA"}));
}

}  // namespace
}  // namespace zp
