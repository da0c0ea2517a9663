// Spooler control through the client API under Wine, against the stand-in spooler: pause
// and resume a printer, control a spooler job, cancel printer-side jobs only of the own
// user or computer, set the default printer; each success tells the manager window.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/win32/os_info.h"
#include "contracts/win32/zp2api.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "tests/support/win32/test_processes.h"
#include "zp2api/win32/published_records.h"

namespace zp {
namespace {

constexpr char kPrinter[] = "ZxControlled";

std::string Tool(const std::string& args) {
  std::string output;
  EXPECT_EQ(test::RunProgram("spooler_tool.exe", args, &output, test::kHungMs), 0) << args << ": " << output;
  return output;
}

// Takes the next ZX message posted to window and deletes its atom, as a receiver must. Unsigned
// GetTickCount differences stay correct across wraparound.
bool TakePost(HWND window, MSG* out, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (PeekMessageA(out, window, kZxFirstMessage, kZxLastMessage, PM_REMOVE)) {
      GlobalDeleteAtom(static_cast<ATOM>(out->wParam & 0xFFFF));
      return true;
    }
    // Wakes on a new post or after 100 ms, so the time-out is checked about ten times a second.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
  }
  return false;
}

// Gives the status bits, or ~0 when the printer cannot be opened or read. A fixed 4096-byte buffer
// replaces the sizing call.
DWORD PrinterStatus() {
  HANDLE h = nullptr;
  if (!Spooler().OpenPrinterA(const_cast<char*>(kPrinter), &h, nullptr)) return ~0u;
  std::vector<BYTE> buffer(4096);
  DWORD needed = 0;
  DWORD status = ~0u;
  if (Spooler().GetPrinterA(h, 2, buffer.data(), 4096, &needed))
    status = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->Status;
  Spooler().ClosePrinter(h);
  return status;
}

TEST(SpoolerControl, ControlsGoToTheSpoolerAndTellTheManager) {
  Tool("reset");
  Tool("add-port LPT1:");
  Tool(std::string("add-printer ") + kPrinter + " Drv LPT1:");
  // strtoul gives 0 when add-job printed no number.
  DWORD job_id = std::strtoul(Tool(std::string("add-job ") + kPrinter + " doc.txt").c_str(), nullptr, 10);
  ASSERT_NE(job_id, 0u);

  HMODULE library = LoadLibraryA(test::ProgramPath("ZP2api.dll").c_str());
  ASSERT_NE(library, nullptr);
  ZX_MonitoringFunctions zx{};
  // The ZX functions are reached only through the table the DLL fills in.
  ASSERT_EQ(reinterpret_cast<ZX_GetMonitoringFunctionsFn>(reinterpret_cast<void*>(
                GetProcAddress(library, kGetMonitoringFunctionsExport)))(&zx), 0);
  // With no list record published yet, no manager window is found, so the pause is refused before
  // the spooler is touched.
  EXPECT_EQ(zx.ZX_SetPrinter(kPrinter, PRINTER_CONTROL_PAUSE), -1062) << "no manager yet";
  {
    // Publishes a message-only window as the manager, plus one printer record. Both vanish when
    // this block ends.
    test::PublishedRecords records({{kPrinter, "Drv", kPrinter}});
    ASSERT_TRUE(records.ok());
    char user[257] = {};
    DWORD user_size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &user_size));
    // Two printer-side jobs for the ownership checks below: 70 owned by another name, 71 owned by
    // this computer's name.
    ASSERT_TRUE(records.WritePrinter(0, [&](ZX_PrinterRecord& r) {
      std::strcpy(r.selected_port, "LPT1:");
      r.device_job_count = 2;
      r.device_jobs[0].job_id = 70;
      std::strcpy(r.device_jobs[0].port_name, "LPT1:");
      std::strcpy(r.device_jobs[0].owner, "somebody-else");
      r.device_jobs[1].job_id = 71;
      std::strcpy(r.device_jobs[1].port_name, "LPT1:");
      std::strcpy(r.device_jobs[1].owner, OwnComputerName());
    }));
    MSG posted{};
    EXPECT_EQ(zx.ZX_SetPrinter(kPrinter, PRINTER_CONTROL_PAUSE), 0);
    // The post arrives only after the spooler accepted the change, so the status checked next is
    // already paused.
    ASSERT_TRUE(TakePost(records.window(), &posted, test::kHungMs));
    EXPECT_EQ(posted.message, 0x141Au);
    EXPECT_EQ(PrinterStatus() & PRINTER_STATUS_PAUSED, static_cast<DWORD>(PRINTER_STATUS_PAUSED));
    EXPECT_EQ(zx.ZX_SetPrinter(kPrinter, PRINTER_CONTROL_RESUME), 0);
    ASSERT_TRUE(TakePost(records.window(), &posted, test::kHungMs));
    EXPECT_EQ(posted.message, 0x141Bu);
    EXPECT_EQ(PrinterStatus() & PRINTER_STATUS_PAUSED, 0u);
    EXPECT_EQ(zx.ZX_SetPrinter("", PRINTER_CONTROL_PAUSE), -87);

    EXPECT_EQ(zx.ZX_SetJob(kPrinter, job_id, 1, JOB_CONTROL_PAUSE, 0), 0);
    ASSERT_TRUE(TakePost(records.window(), &posted, test::kHungMs));
    EXPECT_EQ(posted.message, 0x141Eu);
    EXPECT_EQ(static_cast<DWORD>(posted.lParam), job_id);
    struct Refused {
      DWORD kind, command, position;
    } refused[] = {{0, 0, 0}, {0, 9, 0}, {3, JOB_CONTROL_CANCEL, 0}, {6, JOB_CONTROL_CANCEL, 0}};
    for (const Refused& r : refused)
      EXPECT_EQ(zx.ZX_SetJob(kPrinter, job_id, r.kind, r.command, r.position), -87) << r.kind << r.command;

    // Job 70's owner matches neither the user nor the computer, so the cancel gives
    // kZxOtherUsersJob, and the short wait must find no post.
    EXPECT_EQ(zx.ZX_SetJob(kPrinter, 70, 4, JOB_CONTROL_CANCEL, 0), -5);
    EXPECT_FALSE(TakePost(records.window(), &posted, 300)) << "another user's job posts nothing";
    // Job 71's owner is the computer name; kind 5 takes the same path as kind 4.
    EXPECT_EQ(zx.ZX_SetJob(kPrinter, 71, 5, JOB_CONTROL_CANCEL, 0), 0);
    ASSERT_TRUE(TakePost(records.window(), &posted, test::kHungMs));
    EXPECT_EQ(posted.message, 0x1426u);
    EXPECT_EQ(posted.lParam, 71);
    // A pause on an owned printer-side job is refused after the ownership check. An unknown job id
    // is expected to fail with -87 in the lookup itself.
    EXPECT_EQ(zx.ZX_SetJob(kPrinter, 71, 4, JOB_CONTROL_PAUSE, 0), -87);
    EXPECT_EQ(zx.ZX_SetJob(kPrinter, 99, 4, JOB_CONTROL_CANCEL, 0), -87) << "no such job";
  }

  // With the records gone, setting the default still works, because it needs no manager window;
  // the device entry names winspool here.
  EXPECT_EQ(zx.ZX_SetDefaultPrinter(kPrinter), 0);
  char device[256] = {};
  GetProfileStringA("windows", "device", "", device, sizeof device);
  EXPECT_STREQ(device, "ZxControlled,winspool,LPT1:");
  // An unknown printer fails at OpenPrinter and gives a negative code.
  EXPECT_LT(zx.ZX_SetDefaultPrinter("NoSuchPrinter"), 0);
  FreeLibrary(library);
}

}  // namespace
}  // namespace zp
