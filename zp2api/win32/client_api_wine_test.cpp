// The client API under Wine: a client program reads printers through the monitoring
// function table from records this test wrote as the manager engine would, and posts its
// register request with the printer's atom to the manager window of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/win32/test_processes.h"
#include "zp2api/win32/published_records.h"
#include "zp2api/zp2api.h"

namespace zp {
namespace {

// The manager request posted to window within timeout_ms, or false.
bool WaitForPost(HWND window, MSG* out, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (PeekMessageA(out, window, 0x1400, 0x1430, PM_REMOVE)) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
  }
  return false;
}

TEST(ClientApi, AClientProgramReadsPublishedPrintersThroughTheTable) {
  std::string printer = "Laser" + std::to_string(GetCurrentProcessId());
  test::PublishedRecords records({{printer, "Drv One", printer}, {"Aardvark", "Drv Two", "Aardvark"}});
  ASSERT_TRUE(records.ok());
  ASSERT_TRUE(records.WritePrinter(0, [](ZX_PrinterRecord& r) {
    std::strcpy(r.server_name, "SRV");
    std::strcpy(r.selected_port, "LPT1");
    std::strcpy(r.device_ports, "LPT1,IP_10.1.1.1");
    std::strcpy(r.monitor_command, "QNstmon.exe");
    r.status_flags = 0x80;
    r.status_code = 40030;
    r.spooler_job_count = 1;
    r.spooler_jobs[0].job_id = 42;
    std::strcpy(r.spooler_jobs[0].document, "report.txt");
  }));
  char window_text[32];
  std::snprintf(window_text, sizeof window_text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(records.window())));
  test::ChildProcess client;
  ASSERT_TRUE(client.Start("\"" + test::ProgramPath("zx_client_probe.exe") + "\" " + printer +
                           " " + window_text));
  MSG posted{};
  bool got_post = WaitForPost(records.window(), &posted, 20000);
  EXPECT_EQ(client.Finish(30000), 0);
  std::string output = client.Output();
  std::string expected =
      "table-null -87\n"
      "size -122 some\n"
      "printers 0 2\n"
      "printer Aardvark|Drv Two|Aardvark|||0|0|\n"
      "printer " + printer + "|Drv One|" + printer + "|SRV|LPT1|40030|1|QNstmon.exe\n"
      "status 0 80 40030\n"
      "jobs 0 1 42 report.txt\n"
      "ports 0 2 IP_10.1.1.1\n"
      "other-case -1801\n"
      "notify 0\n";
  std::string normalised;
  for (char c : output)
    if (c != '\r') normalised += c;
  EXPECT_EQ(normalised, expected);

  ASSERT_TRUE(got_post);
  EXPECT_EQ(posted.message, 0x1418u);
  // The table's decoder reads the atom's name and deletes it.
  HMODULE library = LoadLibraryA(test::ProgramPath("ZP2api.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, kGetMonitoringFunctionsExport)));
  ZX_MonitoringFunctions table{};
  ASSERT_EQ(get(&table), 0);
  WPARAM wparam = posted.wParam;
  ATOM atom = static_cast<ATOM>(wparam & 0xFFFF);
  char name[210];
  int size = sizeof name;
  EXPECT_EQ(table.ZX_MakeStringFromWPARAM(&wparam, name, &size), static_cast<int>(printer.size()));
  EXPECT_EQ(name, printer);
  EXPECT_EQ(wparam, 0u);
  char again[210];
  EXPECT_EQ(GlobalGetAtomNameA(atom, again, sizeof again), 0u) << "the atom was not deleted";
  wparam = 0x10000;
  size = sizeof name;
  EXPECT_EQ(table.ZX_MakeStringFromWPARAM(&wparam, name, &size), 1);
  EXPECT_EQ(size, 0);
  EXPECT_STREQ(name, "");

  int handled = 7;
  EXPECT_EQ(table.ZX_RelayMessage(records.window(), WM_TIMER, 0, 0, &handled), -1062);
  EXPECT_EQ(handled, 0);
  FreeLibrary(library);
}

}  // namespace
}  // namespace zp
