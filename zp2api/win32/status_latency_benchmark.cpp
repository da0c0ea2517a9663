// Benchmark (a measurement, not a test; zp2api/bench/run-latency-benchmark runs it) of a
// printer's status end to end under Wine: a simulated printer's status is changed, the
// agent service on the stand-in spooler sees it, the manager engine in manager_host.exe
// puts it into the printer's record, and a client window registered through the client API
// is told. For each change it keeps three times: when the simulator was told (the control
// command sent), when the record first held the new code (ZX_GetStatus read every
// millisecond), and when the client window took "status changed" with the new code. It
// prints the median and 99th percentile from the simulator to the record and to the
// client window, per kind of printer.
//   status_latency_benchmark [control-protocol changes, default 200]
//                            [job-language changes, default 0] [SNMP changes, default 0]
// The SNMP printer is measured only when ZP_SNMP_AGENT names it (run_snmpd_test.py).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "contracts/win32/zp2api.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/client_api_fixture.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

int g_net_changes = 200;
int g_xkd_changes = 0;
int g_snmp_changes = 0;

constexpr char kXkdPrinter[] = "Latency Xkd";
constexpr char kNetPrinter[] = "Latency Net";
constexpr char kSnmpPrinter[] = "Latency Snmp";
constexpr char kSnmpDriver[] = "ZP Latency Snmp Driver";
constexpr char kSnmpOnlineOid[] = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0";
constexpr char kSnmpStatusOid[] = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0";
// The longest a change may take: the agent reads the job-language printer and polls the
// SNMP printer every 20 s at its default polling level; the engine's longest interval is
// 20 s as well.
constexpr DWORD kChangeTimeoutMs = 60000;
// The pauses between changes run from 0 to this many milliseconds less one.
constexpr unsigned kPauseSpanMs = 600;

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The value below which the given share of the sorted samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t rank = static_cast<size_t>(share * static_cast<double>(samples.size()) + 0.999999);
  rank = std::min(std::max<size_t>(rank, 1), samples.size());
  return samples[rank - 1];
}

// One kind of printer: its name in the spooler and how its simulator is set to a code.
struct Kind {
  const char* label;
  const char* printer;
  int changes;
  // The two codes it alternates between, and how the simulator is told one.
  DWORD codes[2];
  std::function<bool(DWORD code)> tell;
};

class StatusLatency : public test::ClientApiTest {
 protected:
  long RecordStatus(const char* printer) {
    DWORD flags = 0, code = 0;
    if (zx_.ZX_GetStatus(printer, &flags, &code) != 0) return -1;
    return static_cast<long>(code);
  }

  // Waits for "status changed" with code for printer, reading the record every millisecond
  // meanwhile: the times (ms since told) the record first held the code and the notice
  // came; false after the time-out.
  // With record_is_enough, the record holding the code ends the wait as well (a notice
  // taken while another printer was measured is gone).
  bool WaitChange(const char* printer, DWORD code, double told, double* record_ms,
                  double* notice_ms, bool record_is_enough = false) {
    *record_ms = -1;
    for (;;) {
      const double now = NowMs();
      if (*record_ms < 0 && RecordStatus(printer) == static_cast<long>(code)) {
        *record_ms = now - told;
        if (record_is_enough) return true;
      }
      MSG m;
      while (PeekMessageA(&m, client_, 0, 0, PM_REMOVE)) {
        if (m.message != ZXN_STATUS_CHANGED) {
          DispatchMessageA(&m);
          continue;
        }
        const double at = NowMs();
        char name[210] = {};
        int size = sizeof name;
        WPARAM wparam = m.wParam;
        zx_.ZX_MakeStringFromWPARAM(&wparam, name, &size);
        if (lstrcmpA(name, printer) != 0 || static_cast<DWORD>(m.lParam) != code) continue;
        *notice_ms = at - told;
        if (*record_ms < 0 && RecordStatus(printer) == static_cast<long>(code))
          *record_ms = NowMs() - told;
        return true;
      }
      if (now - told >= kChangeTimeoutMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
  }

  // Changes the kind's printer between its two codes and prints the figures.
  void Measure(const Kind& kind) {
    if (kind.changes <= 0) return;
    // The printer's first status is known before the first change is timed.
    ASSERT_TRUE(kind.tell(kind.codes[1]));
    double record_ms = 0, notice_ms = 0;
    ASSERT_TRUE(WaitChange(kind.printer, kind.codes[1], NowMs(), &record_ms, &notice_ms, true))
        << kind.label << ": no first status";
    std::vector<double> to_record, to_notice;
    int missed = 0, notice_before_record = 0;
    unsigned seed = 12345;
    for (int i = 0; i < kind.changes; ++i) {
      // A pause of 0-599 ms: the control-protocol library reads event reports every 600 ms,
      // and a pause that covers the whole period lands the changes evenly over its phase.
      seed = seed * 1103515245u + 12345u;
      Sleep((seed >> 16) % kPauseSpanMs);
      const DWORD code = kind.codes[i % 2];
      const double told = NowMs();
      if (!kind.tell(code)) {
        ++missed;
        continue;
      }
      if (!WaitChange(kind.printer, code, told, &record_ms, &notice_ms)) {
        ++missed;
        // Back to a known status before the next change.
        WaitChange(kind.printer, code, NowMs(), &record_ms, &notice_ms);
        continue;
      }
      to_notice.push_back(notice_ms);
      if (record_ms < 0) {
        ++notice_before_record;
      } else {
        to_record.push_back(record_ms);
      }
    }
    std::printf("%-17s changes %4d  heard %4zu  missed %d\n", kind.label, kind.changes,
                to_notice.size(), missed);
    std::printf("  simulator -> record:        median %8.1f ms  p99 %8.1f ms  max %8.1f ms\n",
                Percentile(to_record, 0.5), Percentile(to_record, 0.99),
                Percentile(to_record, 1.0));
    std::printf("  simulator -> client window: median %8.1f ms  p99 %8.1f ms  max %8.1f ms\n",
                Percentile(to_notice, 0.5), Percentile(to_notice, 0.99),
                Percentile(to_notice, 1.0));
    std::vector<double> gap;
    for (size_t i = 0; i < to_notice.size() && i < to_record.size(); ++i)
      gap.push_back(to_notice[i] - to_record[i]);
    if (notice_before_record == 0)
      std::printf("  record -> client window:    median %8.1f ms  p99 %8.1f ms\n",
                  Percentile(gap, 0.5), Percentile(gap, 0.99));
    else
      std::printf("  notices before the record held the code: %d\n", notice_before_record);
    std::fflush(stdout);
  }
};

TEST_F(StatusLatency, FromSimulatorToRecordToClientWindow) {
  ASSERT_NE(dqtp::SimControl(R"({"cmd": "switch", "silent": false})"), "")
      << "no simulated control-protocol printer at " << dqtp::SimPrinterAddress();
  const bool xkd = g_xkd_changes > 0;
  if (xkd) {
    ASSERT_NE(test::XkdControl(R"({"cmd":"silent","on":false})").find("\"ok\": true"),
              std::string::npos)
        << "no simulated job-language printer";
  }
  test::AddSimulatedPrinters({kXkdPrinter, "ZP Latency Xkd Driver", kNetPrinter,
                              "ZP Latency Net Driver", "ZP Latency Network Monitor", nullptr});
  if (!xkd) test::Spooler(std::string("remove-printer \"") + kXkdPrinter + "\"");
  const bool snmp = g_snmp_changes > 0 && test::SnmpEndpoint("ZP_SNMP_AGENT").sin_port != 0;
  if (snmp) {
    ASSERT_EQ(test::SnmpControl(std::string("set ") + kSnmpOnlineOid + " integer 3"), "ok");
    test::RegisterPortMonitor("ZP Latency SNMP Monitor", 2, 1, ":");
    test::RegisterMonitoredDriver(kSnmpDriver, "Demo SNMP Model", 2);
    const std::string port =
        std::string(inet_ntoa(test::SnmpEndpoint("ZP_SNMP_AGENT").sin_addr)) + ":snmp";
    test::Spooler("add-port " + port + " \"ZP Latency SNMP Monitor\"");
    test::Spooler(std::string("add-printer \"") + kSnmpPrinter + "\" \"" + kSnmpDriver + "\" " +
                  port);
  }

  test::AgentService agent;
  ASSERT_TRUE(agent.Start());
  test::ChildProcess host;
  std::string line;
  ASSERT_TRUE(host.Start("\"" + test::ProgramPath("manager_host.exe") + "\"") &&
              host.ReadLine(&line, 30000) && line.rfind("manager window 0x", 0) == 0)
      << host.Output();
  const HWND manager =
      reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(line.substr(17), nullptr, 16)));
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, client_), 0);

  const Kind kinds[] = {
      {"control-protocol", kNetPrinter, g_net_changes, {40010, 10001},
       [](DWORD code) {
         const std::string json =
             code == 10001 ? R"({"cmd": "status", "code": 10001, "online": 1, "errors": []})"
                           : R"({"cmd": "status", "code": 40010, "online": 0, "errors": [40010]})";
         return dqtp::SimControl(json).find("\"ok\": true") != std::string::npos;
       }},
      {"job-language", kXkdPrinter, xkd ? g_xkd_changes : 0, {40021, 10001},
       [](DWORD code) {
         const std::string json = code == 10001 ? R"({"cmd":"status","code":10001,"online":true})"
                                                : R"({"cmd":"status","code":40021,"online":false})";
         return test::XkdControl(json).find("\"ok\": true") != std::string::npos;
       }},
      {"SNMP", kSnmpPrinter, snmp ? g_snmp_changes : 0, {15001, 10000},
       [](DWORD code) {
         return test::SnmpControl(std::string("set ") + kSnmpStatusOid + " integer " +
                                  std::to_string(code)) == "ok";
       }},
  };
  for (const Kind& kind : kinds) Measure(kind);

  PostMessageA(manager, WM_CLOSE, 0, 0);
  EXPECT_EQ(host.Finish(30000), 0) << host.Output();
  zx_.ZX_CancelNotify(nullptr, client_);
  test::RestoreSimulatedPrinters();
}

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) zp::g_net_changes = std::atoi(argv[1]);
  if (argc > 2) zp::g_xkd_changes = std::atoi(argv[2]);
  if (argc > 3) zp::g_snmp_changes = std::atoi(argv[3]);
  return RUN_ALL_TESTS();
}
