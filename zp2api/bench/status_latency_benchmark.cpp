// Benchmark (a measurement, not a test; zp2api/bench/run-latency-benchmark runs it) of a
// printer's status end to end under Wine: a simulated printer's status is changed, the
// agent service on the stand-in spooler sees it, the manager engine in manager_host.exe
// puts it into the printer's record, and a client window registered through the client API
// is told. For each change it keeps three times: when the simulator was told (the control
// command sent), when the record first held the new code (ZX_GetStatus read every
// millisecond), and when the client window took "status changed" with the new code. For
// the control-protocol printer a status monitor (QNstmon.exe) is open on the test bed's
// screen as well, and two more times are kept: when its status page held the new status's
// title (the monitor has taken the notice and read the printer's record and plug-in), and
// when the screen showed the status page's new title and picture (the monitor's repaint).
// It prints the median and 99th percentile from the simulator to each of these, and the
// stages between them, per kind of printer.
//   status_latency_benchmark [control-protocol changes, default 200]
//                            [job-language changes, default 0] [SNMP changes, default 0]
// The SNMP printer is measured only when ZP_SNMP_AGENT names it (run_with_snmpd.py).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/win32/zp2api.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/win32/agent_fixture.h"
#include "tests/support/win32/client_api_fixture.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/monitored_printer_registry.h"
#include "tests/support/win32/simulated_road.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/win32/window_driver.h"
#include "tests/support/win32/window_test_fixture.h"

namespace zp {
namespace {

int g_net_changes = 200;
int g_xkd_changes = 0;
int g_snmp_changes = 0;

constexpr char kXkdPrinter[] = "Latency Xkd";
constexpr char kNetPrinter[] = "Latency Net";
constexpr char kNetMonitorTitle[] = "Zerapath (Latency Net)";
// The status page's picture and title (apps/qnstmon/win32/stmon_resources.h).
constexpr int kStatusPictureId = 1003;
constexpr int kStatusTitleId = 1009;
// How long the monitor may take after the record held a code before a change counts as
// not seen on the screen.
constexpr DWORD kScreenTimeoutMs = 10000;
constexpr char kSnmpPrinter[] = "Latency Snmp";
constexpr char kSnmpDriver[] = "ZP Latency Snmp Driver";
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

// A digest of what the screen shows in window's rectangle (the pixels as the X server
// holds them, read through the screen's device context), 0 when it cannot be read.
uint64_t ScreenDigest(HWND window) {
  RECT r;
  if (!window || !GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return 0;
  const int width = r.right - r.left, height = r.bottom - r.top;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  uint64_t digest = 0;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
      digest = 1469598103934665603ull;  // FNV-1a over the pixels
      const auto* p = static_cast<const uint8_t*>(bits);
      for (size_t i = 0, n = static_cast<size_t>(width) * height * 4; i < n; ++i)
        digest = (digest ^ p[i]) * 1099511628211ull;
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return digest;
}

// The status monitor's status page as a person sees it: the title's text (read from the
// window, without asking the monitor's thread) and a digest of the screen over the
// picture and the title.
struct MonitorView {
  HWND picture = nullptr, title = nullptr;
  std::string Title() const { return test::TextOf(title); }
  uint64_t Pixels() const { return ScreenDigest(picture) * 31 + ScreenDigest(title); }
};

// One kind of printer: its name in the spooler and how its simulator is set to a code.
struct Kind {
  const char* label;
  const char* printer;
  int changes;
  // The two codes it alternates between, and how the simulator is told one.
  DWORD codes[2];
  std::function<bool(DWORD code)> tell;
  // The status monitor watched for this kind's changes, or null.
  const MonitorView* monitor;
};

// The times of one change, in ms since the simulator was told; -1: not seen.
struct ChangeTimes {
  double record = -1, notice = -1, text = -1, pixels = -1;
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
  // came; false after the time-out. With a monitor and its view of the code (title and
  // pixels), the wait goes on, bounded, until the monitor's title and then the screen
  // show the code as well, and their times are kept too.
  // With record_is_enough, the record holding the code ends the wait as well (a notice
  // taken while another printer was measured is gone).
  bool WaitChange(const char* printer, DWORD code, double told, ChangeTimes* t,
                  bool record_is_enough = false, const MonitorView* monitor = nullptr,
                  const std::string* title = nullptr, uint64_t pixels = 0) {
    *t = ChangeTimes{};
    for (;;) {
      const double now = NowMs();
      if (t->record < 0 && RecordStatus(printer) == static_cast<long>(code)) {
        t->record = now - told;
        if (record_is_enough) return true;
      }
      if (monitor) {
        if (t->text < 0 && monitor->Title() == *title) t->text = NowMs() - told;
        if (t->pixels < 0 && t->text >= 0 && monitor->Pixels() == pixels)
          t->pixels = NowMs() - told;
      }
      MSG m;
      while (t->notice < 0 && PeekMessageA(&m, client_, 0, 0, PM_REMOVE)) {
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
        t->notice = at - told;
        if (t->record < 0 && RecordStatus(printer) == static_cast<long>(code))
          t->record = NowMs() - told;
      }
      if (t->notice >= 0 && (!monitor || t->pixels >= 0)) return true;
      if (t->notice >= 0 && now - told >= t->notice + kScreenTimeoutMs) return true;
      if (now - told >= kChangeTimeoutMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
  }

  // The title the printer's plug-in gives the status the printer's record holds.
  std::string PluginTitle(const char* printer) {
    auto message = std::make_unique<ZX_StatusMessage>();
    if (!test::ReadPluginStatusMessage(zx_, printer, message.get())) return "";
    return message->Title;
  }

  static void PrintStage(const char* stage, const std::vector<double>& samples) {
    std::printf("  %-36s median %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", stage,
                Percentile(samples, 0.5), Percentile(samples, 0.99), Percentile(samples, 1.0));
  }

  // Changes the kind's printer between its two codes and prints the figures.
  void Measure(const Kind& kind) {
    if (kind.changes <= 0) return;
    ChangeTimes t;
    // How the monitor shows each of the two codes once it has settled: each code is set,
    // and after the record holds it the monitor is given time to show it.
    std::string titles[2];
    uint64_t pixels[2] = {0, 0};
    for (int i : {0, 1}) {
      ASSERT_TRUE(kind.tell(kind.codes[i]));
      ASSERT_TRUE(WaitChange(kind.printer, kind.codes[i], NowMs(), &t, true))
          << kind.label << ": no status " << kind.codes[i];
      if (!kind.monitor) continue;
      // Settled: the title the printer's plug-in gives the code, and then the same pixels
      // over one second, within the screen time-out.
      const std::string title = PluginTitle(kind.printer);
      uint64_t seen = 0;
      const double since = NowMs();
      double stable_from = -1;
      while (NowMs() - since < kScreenTimeoutMs) {
        if (kind.monitor->Title() != title) {
          stable_from = -1;
        } else {
          const uint64_t now_pixels = kind.monitor->Pixels();
          if (stable_from < 0 || now_pixels != seen) {
            seen = now_pixels;
            stable_from = NowMs();
          } else if (NowMs() - stable_from >= 1000) {
            break;
          }
        }
        Sleep(20);
      }
      ASSERT_EQ(kind.monitor->Title(), title) << kind.label << ": the monitor does not show "
                                              << kind.codes[i];
      titles[i] = title;
      pixels[i] = seen;
    }
    if (kind.monitor) {
      ASSERT_TRUE(titles[0] != titles[1] && pixels[0] != pixels[1])
          << kind.label << ": the monitor shows the two codes alike (\"" << titles[0] << "\")";
    }
    std::vector<double> to_record, to_notice, to_text, to_pixels;
    std::vector<double> record_to_notice, record_to_text, text_to_pixels;
    int missed = 0, notice_before_record = 0, unseen = 0;
    unsigned seed = 12345;
    for (int i = 0; i < kind.changes; ++i) {
      // A pause of 0-599 ms: the control-protocol library reads event reports every 600 ms,
      // and a pause that covers the whole period lands the changes evenly over its phase.
      seed = seed * 1103515245u + 12345u;
      Sleep((seed >> 16) % kPauseSpanMs);
      const int which = i % 2;
      const DWORD code = kind.codes[which];
      const double told = NowMs();
      if (!kind.tell(code)) {
        ++missed;
        continue;
      }
      if (!WaitChange(kind.printer, code, told, &t, false, kind.monitor, &titles[which],
                      pixels[which])) {
        ++missed;
        // Back to a known status before the next change.
        WaitChange(kind.printer, code, NowMs(), &t);
        continue;
      }
      to_notice.push_back(t.notice);
      if (t.record < 0) {
        ++notice_before_record;
      } else {
        to_record.push_back(t.record);
        record_to_notice.push_back(t.notice - t.record);
      }
      if (kind.monitor) {
        if (t.pixels < 0) {
          ++unseen;
        } else {
          to_text.push_back(t.text);
          to_pixels.push_back(t.pixels);
          if (t.record >= 0) record_to_text.push_back(t.text - t.record);
          text_to_pixels.push_back(t.pixels - t.text);
        }
      }
    }
    std::printf("%-17s changes %4d  heard %4zu  missed %d\n", kind.label, kind.changes,
                to_notice.size(), missed);
    PrintStage("simulator -> record:", to_record);
    PrintStage("simulator -> client window:", to_notice);
    if (kind.monitor) {
      PrintStage("simulator -> monitor's title:", to_text);
      PrintStage("simulator -> monitor on the screen:", to_pixels);
      if (unseen) std::printf("  not on the screen within %lu ms: %d\n", kScreenTimeoutMs, unseen);
    }
    std::printf("  stages:\n");
    if (notice_before_record == 0)
      PrintStage("record -> client window:", record_to_notice);
    else
      std::printf("  notices before the record held the code: %d\n", notice_before_record);
    if (kind.monitor) {
      // The monitor takes the engine's notice as the client window does; its title is set
      // once it has read the record and asked the plug-in for the texts.
      PrintStage("record -> monitor's title:", record_to_text);
      PrintStage("monitor's title -> on the screen:", text_to_pixels);
    }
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
                              "ZP Latency Net Driver", "ZP Latency Network Monitor", "QNrT10.DLL"});
  if (!xkd) test::Spooler(std::string("remove-printer \"") + kXkdPrinter + "\"");
  const bool snmp = g_snmp_changes > 0 && test::SnmpEndpoint("ZP_SNMP_AGENT").sin_port != 0;
  if (snmp) {
    ASSERT_EQ(test::SnmpControl(std::string("set ") + test::kSnmpOnlineOid + " integer 3"), "ok");
    test::AddSimulatedSnmpPrinter(kSnmpPrinter, kSnmpDriver, "ZP Latency SNMP Monitor");
  }

  test::AgentService agent;
  ASSERT_TRUE(agent.Start());
  test::ChildProcess host;
  const HWND manager = test::StartManagerHost(&host);
  ASSERT_NE(manager, nullptr) << host.Output();
  ASSERT_EQ(zx_.ZX_RequestNotify(nullptr, client_), 0);

  // The control-protocol printer's status monitor, on its status page, staying on the
  // screen whatever the status (it neither pops up on an error nor minimises after one).
  const char* kMonitorKey = "Software\\Kelvo\\Zerapath\\QNstmon";
  for (const char* off : {"Minimize", "ErrorPopup"})
    ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, kMonitorKey, off, REG_SZ, "off", 4), 0);
  const DWORD status_page = 0;
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, kMonitorKey, "DispPage", REG_DWORD,
                               &status_page, 4), 0);
  test::ChildProcess monitor_process;
  MonitorView monitor;
  const bool monitored = g_net_changes > 0;
  if (monitored) {
    ASSERT_TRUE(monitor_process.Start("\"" + test::ProgramPath("QNstmon.exe") + "\" " +
                                      kNetPrinter));
    const HWND frame = test::WaitForProcessWindow(monitor_process.ProcessId(), nullptr,
                                                  kNetMonitorTitle, 30000);
    ASSERT_NE(frame, nullptr) << "no status monitor of " << kNetPrinter;
    monitor.picture = test::FindDescendant(frame, kStatusPictureId);
    monitor.title = test::FindDescendant(frame, kStatusTitleId);
    ASSERT_TRUE(monitor.picture && monitor.title);
  }

  const Kind kinds[] = {
      // Ready and a paper jam: the status monitor shows them with other titles and pictures.
      {"control-protocol", kNetPrinter, g_net_changes, {40030, 10000},
       [](DWORD code) {
         const std::string json =
             code == 10000 ? R"({"cmd": "status", "code": 10000, "online": 1, "errors": []})"
                           : R"({"cmd": "status", "code": 40030, "online": 1, "errors": [40030]})";
         return dqtp::SimControl(json).find("\"ok\": true") != std::string::npos;
       },
       monitored ? &monitor : nullptr},
      {"job-language", kXkdPrinter, xkd ? g_xkd_changes : 0, {40021, 10001},
       [](DWORD code) {
         const std::string json = code == 10001 ? R"({"cmd":"status","code":10001,"online":true})"
                                                : R"({"cmd":"status","code":40021,"online":false})";
         return test::XkdControl(json).find("\"ok\": true") != std::string::npos;
       },
       nullptr},
      {"SNMP", kSnmpPrinter, snmp ? g_snmp_changes : 0, {15001, 10000},
       [](DWORD code) {
         return test::SnmpControl(std::string("set ") + test::kSnmpStatusOid + " integer " +
                                  std::to_string(code)) == "ok";
       },
       nullptr},
  };
  for (const Kind& kind : kinds) Measure(kind);

  if (monitored) {
    if (HWND frame = FindWindowA(nullptr, kNetMonitorTitle)) PostMessageA(frame, WM_CLOSE, 0, 0);
    monitor_process.Finish(15000);
  }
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
