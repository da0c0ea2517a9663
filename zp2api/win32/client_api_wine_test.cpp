// The client API under Wine: a client program reads printers through the monitoring
// function table from records this test wrote as the manager engine would, and posts its
// register request with the printer's atom to the manager window of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/win32/registry_values.h"
#include "contracts/win32/zp2api.h"
#include "tests/support/win32/test_processes.h"
#include "zp2api/win32/published_records.h"

namespace zp {
namespace {

// The manager request posted to window within timeout_ms, or false.
bool WaitForPost(HWND window, MSG* out, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (PeekMessageA(out, window, kZxFirstMessage, kZxLastMessage, PM_REMOVE)) return true;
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
  bool got_post = WaitForPost(records.window(), &posted, test::kHungMs);
  EXPECT_EQ(client.Finish(), 0);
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

  // Without a started engine the relay handles nothing: a private message is left alone
  // and WM_DESTROY reports that no engine runs.
  int handled = 7;
  EXPECT_EQ(table.ZX_RelayMessage(records.window(), WM_TIMER, 0, 0, &handled), 0);
  EXPECT_EQ(handled, 0);
  handled = 7;
  EXPECT_EQ(table.ZX_RelayMessage(records.window(), ZXM_READ_PROPERTY, 0x10000, 0, &handled), 0);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(table.ZX_RelayMessage(records.window(), WM_DESTROY, 0, 0, &handled), -1062);
  FreeLibrary(library);
}


// The library loaded into this process, with its table.
struct LoadedTable {
  HMODULE module = LoadLibraryA(test::ProgramPath("ZP2api.dll").c_str());
  ZX_MonitoringFunctions table{};
  LoadedTable() {
    auto get = reinterpret_cast<ZX_GetMonitoringFunctionsFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kGetMonitoringFunctionsExport)));
    if (get != nullptr) get(&table);
  }
  ~LoadedTable() {
    if (module != nullptr) FreeLibrary(module);
  }
};

TEST(ClientApi, SelectingAPortWritesTheRecordTheUserSettingAndTellsTheManager) {
  std::string printer = "\\\\SRV\\Sel" + std::to_string(GetCurrentProcessId());
  test::PublishedRecords records({{printer, "Drv", "Sel"}});
  ASSERT_TRUE(records.ok());
  ASSERT_TRUE(records.WritePrinter(0, [](ZX_PrinterRecord& r) {
    std::strcpy(r.device_ports, "LPT1,IP_10.1.1.1");
  }));
  LoadedTable zx;
  ASSERT_NE(zx.table.ZX_SelectPort, nullptr);
  EXPECT_EQ(zx.table.ZX_SelectPort(printer.c_str(), "COM9"), -14) << "not one of its ports";
  EXPECT_EQ(zx.table.ZX_SelectPort(printer.c_str(), ""), -87);
  EXPECT_EQ(zx.table.ZX_SelectPort("Unlisted", "LPT1"), -1801);

  // No port chosen yet: the first device port is selected.
  char port[32];
  DWORD needed = 0;
  EXPECT_EQ(zx.table.ZX_GetPortName(printer.c_str(), port, 4, &needed), -122);
  EXPECT_EQ(needed, 5u);
  EXPECT_EQ(zx.table.ZX_GetPortName(printer.c_str(), port, sizeof port, &needed), 0);
  EXPECT_STREQ(port, "LPT1");
  MSG posted{};
  ASSERT_TRUE(WaitForPost(records.window(), &posted, test::kHungMs));
  EXPECT_EQ(posted.message, 0x1428u);
  GlobalDeleteAtom(static_cast<ATOM>(posted.wParam & 0xFFFF));

  EXPECT_EQ(zx.table.ZX_SelectPort(printer.c_str(), "ip_10.1.1.1"), 0);
  char stored[64] = {};
  DWORD size = sizeof stored - 1, type = 0;
  std::string key = "Software\\Kelvo\\Zerapath\\QNstmon\\" + printer.substr(2);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, key.c_str(), "SelectPort", &type, stored, &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(stored, "ip_10.1.1.1");
  ASSERT_TRUE(WaitForPost(records.window(), &posted, test::kHungMs));
  GlobalDeleteAtom(static_cast<ATOM>(posted.wParam & 0xFFFF));
  // Selecting it again changes nothing and posts nothing (the call posts, when it does,
  // before it returns).
  EXPECT_EQ(zx.table.ZX_SelectPort(printer.c_str(), "IP_10.1.1.1"), 0);
  EXPECT_FALSE(PeekMessageA(&posted, records.window(), kZxFirstMessage, kZxLastMessage, PM_REMOVE));

  DWORD returned = 0;
  BYTE buffer[64];
  EXPECT_EQ(zx.table.ZX_EnumPorts(printer.c_str(), 2, buffer, sizeof buffer, &needed, &returned), -87);
  EXPECT_EQ(zx.table.ZX_GetPortName(printer.c_str(), port, sizeof port, &needed), 0);
  EXPECT_STREQ(port, "ip_10.1.1.1") << "the stored choice wins";
}

TEST(ClientApi, CallsWithoutRecordsOrManager) {
  LoadedTable zx;
  ASSERT_NE(zx.table.ZX_EnumPrinters, nullptr);
  DWORD needed = 9, returned = 9;
  EXPECT_EQ(zx.table.ZX_EnumPrinters(1, nullptr, 0, &needed, &returned), -14);
  EXPECT_EQ(zx.table.ZX_EnumPrinters(4, nullptr, 0, &needed, &returned), -87);
  DWORD flags = 1, code = 1;
  EXPECT_EQ(zx.table.ZX_GetStatus("Laser", &flags, &code), -14);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(zx.table.ZX_RequestReadProperty("Laser"), -1062);
  EXPECT_EQ(zx.table.ZX_RequestNotify("Laser", nullptr), -87);

  // With an empty list the two-call protocol gives -87 and needed 0.
  test::PublishedRecords records({});
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(zx.table.ZX_EnumPrinters(1, nullptr, 0, &needed, &returned), -87);
  EXPECT_EQ(needed, 0u);
}

// The relay's window procedure for a window made without it, so that no WM_CREATE starts
// an engine in this process.
ZX_MonitoringFunctions* g_relay_table = nullptr;
WNDPROC g_plain_procedure = nullptr;
LRESULT CALLBACK RelayingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int handled = 0;
  g_relay_table->ZX_RelayMessage(window, message, wparam, lparam, &handled);
  return CallWindowProcA(g_plain_procedure, window, message, wparam, lparam);
}

// Every request to the manager window carries the printer's global atom in WPARAM, a job
// fetch another one in LPARAM; whoever ends up with a request that no engine reads deletes
// them, or they stay in the desktop's atom table until the session ends.
TEST(ClientApi, RequestAtomsThatNoEngineReadsAreDeleted) {
  LoadedTable zx;
  ASSERT_NE(zx.table.ZX_RelayMessage, nullptr);
  const std::string tag = std::to_string(GetCurrentProcessId());
  auto add = [&](const char* name) { return GlobalAddAtomA((name + tag).c_str()); };
  auto left = [&](const char* name) { return GlobalFindAtomA((name + tag).c_str()) != 0; };

  // A request that reaches the relay while no engine runs: handled stays 0.
  HWND stand_in = CreateWindowA("STATIC", "manager stand-in", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(stand_in, nullptr);
  int handled = 7;
  EXPECT_EQ(zx.table.ZX_RelayMessage(stand_in, ZXM_FETCH_DEVJOB, add("PrinterA") + 0x10000,
                                     add("LPT1:{0x0000002a}A"), &handled),
            0);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(zx.table.ZX_RelayMessage(stand_in, ZXM_READ_PROPERTY, add("PrinterB") + 0x10000, 0,
                                     &handled),
            0);
  EXPECT_FALSE(left("PrinterA"));
  EXPECT_FALSE(left("LPT1:{0x0000002a}A"));
  EXPECT_FALSE(left("PrinterB"));

  // Requests still queued when the manager window is destroyed.
  g_relay_table = &zx.table;
  g_plain_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      stand_in, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RelayingProcedure)));
  ASSERT_TRUE(PostMessageA(stand_in, ZXM_REGISTER, add("PrinterC") + 0x10000, 1));
  ASSERT_TRUE(PostMessageA(stand_in, ZXM_FETCH_DEVJOB, add("PrinterD") + 0x10000,
                           add("LPT1:{0x0000002b}D")));
  ASSERT_TRUE(PostMessageA(stand_in, ZXM_REFRESH_JOBS, 0x10000, 0));
  PostQuitMessage(3);  // as a manager program does on WM_DESTROY
  EXPECT_TRUE(DestroyWindow(stand_in));
  EXPECT_FALSE(left("PrinterC"));
  EXPECT_FALSE(left("PrinterD"));
  EXPECT_FALSE(left("LPT1:{0x0000002b}D"));
  MSG quit;
  ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is kept";
  EXPECT_EQ(quit.wParam, 3u);
}

TEST(ClientApi, DefaultPrinterAndErrorTexts) {
  LoadedTable zx;
  ASSERT_NE(zx.table.ZX_GetDefaultPrinter, nullptr);
  ASSERT_TRUE(WriteProfileStringA("windows", "device", "Laser,winspool,LPT1:"));
  const DWORD length = 20;
  char text[64];
  DWORD needed = 0;
  EXPECT_EQ(zx.table.ZX_GetDefaultPrinter(text, length, &needed), -122);
  EXPECT_EQ(needed, length + 1);
  EXPECT_EQ(zx.table.ZX_GetDefaultPrinter(nullptr, sizeof text, &needed), -87);
  EXPECT_EQ(zx.table.ZX_GetDefaultPrinter(text, sizeof text, nullptr), -87);
  EXPECT_EQ(zx.table.ZX_GetDefaultPrinter(text, length + 1, &needed), 0);
  EXPECT_STREQ(text, "Laser,winspool,LPT1:");

  char error[256];
  int written = zx.table.ZX_MakeErrorString(-5, error, sizeof error);
  EXPECT_EQ(written, static_cast<int>(std::strlen(error)));
  EXPECT_GT(written, 4);
  EXPECT_STREQ(error + written - 4, " (5)");
  EXPECT_EQ(zx.table.ZX_MakeErrorString(5, error, sizeof error), 0);
  EXPECT_EQ(zx.table.ZX_MakeErrorString(-5, error, 10), 0) << "too short for the text";
  EXPECT_STREQ(error, "");
  EXPECT_EQ(zx.table.ZX_MessageBox(nullptr, "caption", MB_OK, "%d", 1), 2);
  EXPECT_EQ(zx.table.ZX_OSType(), 2);
}

}  // namespace
}  // namespace zp
