// The manager engine on the Win32 seams under Wine: the stand-in spooler's printers, the
// drivers' registry values, local atoms and real windows receiving posted notices with the
// printer name as a global atom. The agent stays in memory; the records are in memory for
// the engine's test and ZMapFile records for the publisher's.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "contracts/portable/client_records.h"
#include "tests/support/win32/client_windows.h"
#include "tests/support/win32/test_processes.h"
#include "zp2api/tests/fake_monitor_services.h"
#include "zp2api/portable/list_record.h"
#include "zp2api/portable/manager_engine.h"
#include "zp2api/win32/engine_records.h"
#include "zp2api/win32/win32_engine_host.h"
#include "zp2api/win32/win32_spooler_access.h"

namespace zp {
namespace {

using test::RunProgram;

void Spooler(const std::string& arguments) {
  std::string out;
  ASSERT_EQ(RunProgram("spooler_tool.exe", arguments, &out), 0) << arguments << ": " << out;
}

void SetMonitorCommand(const char* driver, const char* command) {
  const std::string path = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Monitor", 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                 static_cast<DWORD>(std::strlen(command) + 1));
  RegCloseKey(key);
}

// The next posted message in [message] for window, its printer name read from the atom
// (and the atom deleted, as a client does); false when none is queued.
bool TakeNotice(HWND window, UINT message, std::string* printer, LPARAM* lparam = nullptr) {
  MSG m;
  if (!PeekMessageA(&m, window, message, message, PM_REMOVE)) return false;
  char name[260] = {};
  ATOM atom = static_cast<ATOM>(m.wParam - 0x10000);
  if (atom != 0) {
    GlobalGetAtomNameA(atom, name, sizeof(name));
    GlobalDeleteAtom(atom);
  }
  *printer = name;
  if (lparam != nullptr) *lparam = m.lParam;
  return true;
}

TEST(ManagerEngineWine, FollowsTheSpoolerAndNotifiesWindowsPastAHungOne) {
  Spooler("reset");
  Spooler("add-port LPT1: \"Local Monitor\"");
  SetMonitorCommand("ZP Engine Driver", "QNstmon.exe");
  Spooler("add-printer \"Engine A\" \"ZP Engine Driver\" LPT1:");
  Spooler("add-printer \"Plain\" \"Other Driver\" LPT1:");

  HWND manager = test::MakeMessageWindow();
  HWND client = test::MakeMessageWindow();
  test::HungWindow hung;
  ASSERT_TRUE(manager && client && hung.window());

  FakeMonitorWorld fakes;
  Win32SpoolerAccess spooler;
  LocalAtomTable atoms;
  RegistryDriverSettings drivers;
  PostingWindowNotifier windows;
  FakePublisher records;
  MonitorServices monitor = fakes.Services(reinterpret_cast<WindowId>(manager));
  monitor.windows = &windows;
  monitor.spooler = &spooler;
  monitor.polling_interval_ms = PollingIntervalMs(ReadComputerInfo(kSystemWindowsNT));
  EngineServices services{monitor, &spooler, &drivers, &atoms, &records, "VM"};
  ManagerEngine engine(services);

  ASSERT_EQ(engine.Start(), 0);
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine A"}));
  // Register the hung window first: notices must still reach the client after it.
  EXPECT_EQ(engine.Dispatch(ZXM_REGISTER, "", reinterpret_cast<WindowId>(hung.window())), 0);
  EXPECT_EQ(engine.Dispatch(ZXM_REGISTER, "", reinterpret_cast<WindowId>(client)), 0);
  ASSERT_NE(engine.Find("Engine A"), nullptr);
  EXPECT_TRUE(engine.Find("Engine A")->windows().Contains(reinterpret_cast<WindowId>(client)));
  // A window that registers hears of each printer monitored then.
  std::string printer;
  ASSERT_TRUE(TakeNotice(client, ZXN_PRINTER_ADDED, &printer));
  EXPECT_EQ(printer, "Engine A");

  // A printer added in the spooler appears within one polling interval, no broadcast.
  Spooler("add-printer \"Engine B\" \"ZP Engine Driver\" LPT1:");
  fakes.clock.now += monitor.polling_interval_ms / 1000;
  DWORD started = GetTickCount();
  engine.TimerStep();
  EXPECT_LT(GetTickCount() - started, 2000u);
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine A", "Engine B"}));
  ASSERT_TRUE(TakeNotice(client, ZXN_PRINTER_ADDED, &printer));
  EXPECT_EQ(printer, "Engine B");
  // The manager window hands the register requests for the new printer back, one per
  // all-printers window, as ZX_RelayMessage will.
  std::vector<LPARAM> registered;
  LPARAM window = 0;
  while (TakeNotice(manager, ZXM_REGISTER, &printer, &window)) {
    EXPECT_EQ(printer, "Engine B");
    registered.push_back(window);
    engine.Dispatch(ZXM_REGISTER, printer, static_cast<WindowId>(window));
  }
  EXPECT_EQ(registered, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(hung.window()),
                                             reinterpret_cast<LPARAM>(client)}));

  // A status from the agent: in the record before the client hears it, with its code.
  PrinterMonitor* a = engine.Find("Engine A");
  const PropertyValue code{kValueNumber, 4, 10000};
  PropertyValue values[] = {code};
  PropertyList lists[] = {{0x10003, 24, 1, values}};
  a->OnNotification(a->agent_handle(), nullptr, kEventStatus, 0, 0x2080, 1, lists);
  LPARAM status = 0;
  ASSERT_TRUE(TakeNotice(client, ZXN_STATUS_CHANGED, &printer, &status));
  EXPECT_EQ(printer, "Engine A");
  EXPECT_EQ(status, 10000);
  EXPECT_EQ(records.records["Engine A"]->Fields().status_flags, 0x2080u);

  // Removed from the spooler: the monitor ends with ZXN_PRINTER_RENAMED.
  while (TakeNotice(client, ZXN_PRINTER_RENAMED, &printer)) {
  }
  Spooler("remove-printer \"Engine A\"");
  engine.OnSettingChange("Devices");
  ASSERT_TRUE(TakeNotice(client, ZXN_PRINTER_RENAMED, &printer));
  EXPECT_EQ(printer, "Engine A");
  EXPECT_EQ(records.list, (std::vector<std::string>{"Engine B"}));

  engine.Stop();
  ASSERT_TRUE(TakeNotice(client, ZXN_CLOSE, &printer));
  EXPECT_EQ(printer, "Engine B");
  DestroyWindow(client);
  DestroyWindow(manager);
}

// The publisher's records as another process reads them: a new printer record is filled
// from the spooler and the driver, the monitor's changes land in their fields (texts cut
// to the field), dropping the printer-side jobs clears their entries, and the list record
// names the manager window and the printers.
TEST(ManagerEngineWine, PublishedRecordsHoldWhatTheMonitorsWrite) {
  const std::string driver_key = "SOFTWARE\\Kelvo\\Zerapath\\Drivers\\ZP Records Driver";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, driver_key.c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD category = 8, error_count = 1;
  RegSetValueExA(key, "Category", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&category), 4);
  RegSetValueExA(key, "ErrorCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&error_count), 4);
  RegCloseKey(key);

  ZMapRecordPublisher publisher;
  SpoolerPrinter printer;
  printer.name = "Records Printer";
  printer.driver = "ZP Records Driver";
  printer.server = "SERVER1";
  printer.attributes = kAttributeMonitored | 0x10;
  printer.status = kSpoolerPaused;
  printer.monitor_command = "QNstmon.exe";
  std::shared_ptr<MonitorRecordStore> store;
  ASSERT_EQ(publisher.CreatePrinterRecord(printer, &store), 0);

  ZMapFile reader;
  ASSERT_EQ(reader.Open(printer.name.c_str()), 0);
  auto read = [&](auto look) {
    auto* data = static_cast<const ZX_PrinterRecord*>(reader.LockToRead());
    ASSERT_NE(data, nullptr);
    look(*data);
    reader.UnlockToRead(const_cast<ZX_PrinterRecord*>(data));
  };
  read([&](const ZX_PrinterRecord& r) {
    EXPECT_EQ(r.data_size, kPrinterRecordSize);
    EXPECT_STREQ(r.server_name, "SERVER1");
    EXPECT_EQ(r.category, 2u);  // 8 is taken as 2
    EXPECT_EQ(r.attributes, printer.attributes);
    EXPECT_EQ(r.status_flags, kSpoolerPaused);
    EXPECT_EQ(r.error_count_switch, 1u);
    EXPECT_STREQ(r.monitor_command, "QNstmon.exe");
  });

  // Printer-side jobs in use, then a monitor's change that drops them.
  auto* data = static_cast<ZX_PrinterRecord*>(reader.LockToWrite());
  ASSERT_NE(data, nullptr);
  data->device_job_count = 2;
  data->device_jobs[0].job_id = 7;
  data->device_jobs[1].job_id = 8;
  reader.UnlockToWrite(data);
  ASSERT_TRUE(store->Update([](MonitorRecord& r) {
    EXPECT_EQ(r.device_job_count, 2u);
    r.device_ports = std::string(300, 'P');
    r.selected_port = "LPT1:";
    r.status_code = 40021;
    r.device_job_count = 0;
  }));
  read([&](const ZX_PrinterRecord& r) {
    EXPECT_EQ(std::string(r.device_ports), std::string(sizeof r.device_ports - 1, 'P'));
    EXPECT_STREQ(r.selected_port, "LPT1:");
    EXPECT_EQ(r.status_code, 40021u);
    EXPECT_EQ(r.device_job_count, 0u);
    EXPECT_EQ(r.device_jobs[0].job_id, 0u);
    EXPECT_EQ(r.device_jobs[1].job_id, 0u);
  });

  publisher.WriteList({{"Records Printer", "ZP Records Driver", "Records Printer", 5}}, 0x1234);
  ZMapFile list;
  ASSERT_EQ(list.Open(kListRecordName), 0);
  auto* image = static_cast<const uint8_t*>(list.LockToRead());
  ASSERT_NE(image, nullptr);
  ListSnapshot snapshot;
  EXPECT_TRUE(ParseListRecord(image, list.Capacity(), &snapshot));
  list.UnlockToRead(const_cast<uint8_t*>(image));
  EXPECT_EQ(snapshot.manager_window, 0x1234u);
  ASSERT_EQ(snapshot.printers.size(), 1u);
  EXPECT_EQ(snapshot.printers[0].driver, "ZP Records Driver");
}

}  // namespace
}  // namespace zp
