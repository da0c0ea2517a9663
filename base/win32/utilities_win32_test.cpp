/*
 * Exercises the Win32 layer against the running system: registry round trips, stack release on a
 * new thread, the OS family a child program sees, the computer name, system error texts, printer
 * record copies and port resolution over spooler records. Registry tests write under test keys of
 * the current user and remove what they wrote.
 */
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "base/win32/error_text.h"
#include "base/win32/os_info.h"
#include "base/win32/printer_info.h"
#include "base/win32/printer_server.h"
#include "base/win32/registry_values.h"
#include "base/win32/thread_stack.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/win32/working_set.h"

namespace zp {
namespace {

const char kTestKey[] = "Software\\Kelvo\\Zerapath\\UtilitiesTest";

TEST(RegistryValues, RoundTripAndPositiveErrors) {
  const DWORD level = 2;
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, kTestKey, "PollingLevel", REG_DWORD, &level,
                               sizeof(level)),
            0);
  DWORD type = 0, value = 0, size = sizeof(value);
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, kTestKey, "PollingLevel", &type, &value, &size),
            0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, level);
  // size comes back as the value's byte count, 4 for a DWORD.
  EXPECT_EQ(size, sizeof(DWORD));

  // A buffer too small: the Win32 error itself, with the needed size.
  const char text[] = "on";
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, kTestKey, "ErrorPopup", REG_SZ, text,
                               sizeof(text)),
            0);
  char small[2];
  size = sizeof(small);
  // Two bytes cannot hold "on" and its NUL, so the read fails and size reports the 3 bytes needed.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, kTestKey, "ErrorPopup", &type, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));

  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, kTestKey, "PollingLevel"), 0);
  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, kTestKey, "PollingLevel"),
            ERROR_FILE_NOT_FOUND);
  size = sizeof(value);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, kTestKey, "PollingLevel", &type, &value, &size),
            ERROR_FILE_NOT_FOUND);
  // A missing key fails at the open with the same error as a missing value.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Kelvo\\NoSuchKey", "x", &type, &value,
                              &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, "Software\\Kelvo\\NoSuchKey", "x"),
            ERROR_FILE_NOT_FOUND);
  RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
}

// Touches `depth` bytes of stack below the caller, a page at a time, and reads them back.
__attribute__((noinline)) bool GoesDeep(size_t depth) {
  volatile char page[4096];
  // Writes one byte every 512 through the page, so each 4 KB frame touches the stack at eight
  // points.
  for (size_t i = 0; i < sizeof page; i += 512) page[i] = static_cast<char>(depth + i);
  // Recurses one 4 KB frame per level until depth is used up: 600 KB takes about 150 levels.
  const bool below = depth <= sizeof page || GoesDeep(depth - sizeof page);
  // Values are read back after the deeper calls return, so a page that lost its contents shows as
  // false.
  for (size_t i = 0; i < sizeof page; i += 512)
    if (page[i] != static_cast<char>(depth + i)) return false;
  return below;
}

// Kept out of line so the release runs one frame below the lambda's array, which must survive it.
__attribute__((noinline)) void ReleaseBelowThisCall() { ReleaseUnusedStack(); }

// A thread's stack after ReleaseUnusedStack: its frames above the call keep their values,
// a page far below them is out of the working set (Wine had made it resident at the
// thread's start), and the thread can go that deep again.
TEST(ThreadStack, UnusedStackBelowTheFrameGoesBackAndStaysUsable) {
  bool kept = false, out = false, deep = false;
  std::thread([&] {
    volatile char frame[8192];
    for (size_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<char>(i * 7);
    ReleaseBelowThisCall();
    kept = true;
    for (size_t i = 0; i < sizeof frame; ++i) kept = kept && frame[i] == static_cast<char>(i * 7);
    // 512 KB below the array is well past the 64 KB kept below the release's frame, so that page
    // should have been discarded.
    const auto far_below = reinterpret_cast<uintptr_t>(&frame[0]) - 512 * 1024;
    out = !test::InWorkingSet(reinterpret_cast<const void*>(far_below));
    // Going 600 KB deep reaches back into the released range and checks that it holds what is
    // written there.
    deep = GoesDeep(600 * 1024);
  }).join();
  EXPECT_TRUE(kept) << "a frame above the call lost its values";
  EXPECT_TRUE(out) << "the stack far below the frame is still in the working set";
  EXPECT_TRUE(deep) << "the stack below the frame does not hold what is written there";
}

// The probe program's exit code is the GetOSType value it sees.
int RunProbe() { return test::RunProgram("os_type_probe.exe", ""); }

TEST(OsInfo, NtByDefaultAndWindows95PerProgram) {
  EXPECT_EQ(GetOSType(), 2);
  EXPECT_EQ(RunProbe(), 2);
  const char key[] = "Software\\Wine\\AppDefaults\\os_type_probe.exe";
  // The per-program Version value under AppDefaults makes the probe report the Windows 95 family
  // (1). The 6 bytes are "win95" and its NUL.
  ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, key, "Version", REG_SZ, "win95", 6), 0);
  EXPECT_EQ(RunProbe(), 1);
  DeleteRegistryValue(HKEY_CURRENT_USER, key, "Version");
  EXPECT_EQ(RunProbe(), 2);
}

TEST(OsInfo, OwnComputerName) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_STREQ(OwnComputerName(), name);
}

TEST(FormatErrorText, SystemMessageAtTheBufferBoundary) {
  char* message = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<char*>(&message), 0,
                           nullptr);
  ASSERT_GT(n, 2u);
  std::string expected = std::string(message, n);
  LocalFree(message);
  // The system text ends in a line break that FormatErrorText drops, so the expected line is built
  // the same way before " (5)" is added; 5 is ERROR_ACCESS_DENIED.
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
    expected.pop_back();
  expected += " (5)";

  char buffer[600];
  // As in the portable test, n + 13 is one byte short of the raw length plus 14, and n + 14 is
  // enough.
  EXPECT_STREQ(FormatErrorText(ERROR_ACCESS_DENIED, buffer, n + 13), "");
  EXPECT_EQ(std::string(FormatErrorText(ERROR_ACCESS_DENIED, buffer, n + 14)), expected);
  // An error the system has no text for gives the empty text.
  EXPECT_STREQ(FormatErrorText(0x2FFFFFFF, buffer, sizeof(buffer)), "");

  std::string trace = TraceError(ERROR_ACCESS_DENIED, "agent.cpp", 42);
  // The location prefix is followed directly by the text, with no space.
  EXPECT_EQ(trace, "agent.cpp:42:" + expected);
}

TEST(CopyPrinterInfo2, EveryPointerLandsInsideTheBlock) {
  // A device mode with driver-extra bytes after it.
  struct {
    DEVMODEA mode;
    BYTE extra[24];
  } mode{};
  mode.mode.dmSize = sizeof(DEVMODEA);
  mode.mode.dmDriverExtra = sizeof(mode.extra);
  std::strcpy(reinterpret_cast<char*>(mode.mode.dmDeviceName), "DRV");
  std::memset(mode.extra, 0xAB, sizeof(mode.extra));

  char server[] = "\\\\SRV", name[] = "printer \x95\x5C", port[] = "LPT1:", driver[] = "Model T10",
       processor[] = "WinPrint", datatype[] = "RAW";
  PRINTER_INFO_2A info{};
  info.pServerName = server;
  info.pPrinterName = name;
  info.pPortName = port;
  info.pDriverName = driver;
  info.pDevMode = &mode.mode;
  info.pPrintProcessor = processor;
  info.pDatatype = datatype;
  // Any non-null pointer serves to show that the copy clears the security descriptor.
  info.pSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(&info);
  info.Attributes = 0x48;
  info.cJobs = 3;

  const DWORD size = PrinterInfo2Size(&info);
  // Each present text counts its length plus 1, for example 6 for the 5-character server name. The
  // absent texts add nothing.
  EXPECT_EQ(size, sizeof(PRINTER_INFO_2A) + 6 + 11 + 6 + 10 + sizeof(DEVMODEA) + 24 + 9 + 4);
  PRINTER_INFO_2A* copy = CopyPrinterInfo2(&info);
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(LocalSize(copy), size);
  const char* begin = reinterpret_cast<const char*>(copy);
  const char* end = begin + size;
  auto inside = [&](const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    // A pointer counts as inside when it lies after the fixed record and its bytes end within the
    // counted size.
    return c >= begin + sizeof(PRINTER_INFO_2A) && c + n <= end;
  };
  for (const char* text : {copy->pServerName, copy->pPrinterName, copy->pPortName,
                           copy->pDriverName, copy->pPrintProcessor, copy->pDatatype})
    EXPECT_TRUE(inside(text, std::strlen(text) + 1));
  EXPECT_TRUE(inside(copy->pDevMode, sizeof(DEVMODEA) + 24));
  EXPECT_STREQ(copy->pPrinterName, name);
  EXPECT_NE(copy->pPrinterName, name);
  EXPECT_STREQ(copy->pDatatype, "RAW");
  // memcmp covers the device mode and its extra bytes, so both were copied.
  EXPECT_EQ(std::memcmp(copy->pDevMode, &mode, sizeof(mode)), 0);
  // Texts follow each other in the fixed order, the device mode after the location.
  EXPECT_LT(copy->pServerName, copy->pPrinterName);
  EXPECT_LT(copy->pDriverName, reinterpret_cast<char*>(copy->pDevMode));
  EXPECT_LT(reinterpret_cast<char*>(copy->pDevMode), copy->pPrintProcessor);
  EXPECT_EQ(copy->pShareName, nullptr);
  EXPECT_EQ(copy->pComment, nullptr);
  EXPECT_EQ(copy->pLocation, nullptr);
  EXPECT_EQ(copy->pSepFile, nullptr);
  EXPECT_EQ(copy->pParameters, nullptr);
  EXPECT_EQ(copy->pSecurityDescriptor, nullptr);
  EXPECT_EQ(copy->Attributes, 0x48u);
  EXPECT_EQ(copy->cJobs, 3u);
  FreeLocalBlock(copy);

  PRINTER_INFO_2A empty{};
  EXPECT_EQ(PrinterInfo2Size(&empty), sizeof(PRINTER_INFO_2A));
  PRINTER_INFO_2A* bare = CopyPrinterInfo2(&empty);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->pPrinterName, nullptr);
  EXPECT_EQ(bare->pDevMode, nullptr);
  FreeLocalBlock(bare);
  EXPECT_EQ(CopyPrinterInfo2(nullptr), nullptr);
}

TEST(DuplicateText, LocalCopy) {
  char* copy = DuplicateText("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  FreeLocalBlock(copy);
  EXPECT_EQ(DuplicateText(nullptr), nullptr);
}

TEST(ResolvePrinterServer, OverSpoolerPortRecords) {
  char lpt[] = "LPT1:", local[] = "Local Port", net[] = "IP_10:", desc[] = "\\\\prnhost\\queue";
  PORT_INFO_2A ports[2]{};
  ports[0] = {lpt, nullptr, local, PORT_TYPE_WRITE, 0};
  ports[1] = {net, nullptr, desc, PORT_TYPE_NET_ATTACHED, 0};
  char server[16], share[80];
  DWORD server_size = sizeof(server), share_size = sizeof(share);
  // "ip_10:" matches "IP_10:" regardless of case, and its network-attached type makes the UNC
  // description the server and share.
  EXPECT_EQ(ResolvePrinterServer("ip_10:", ports, 2, server, &server_size, share, &share_size),
            0x10u);
  EXPECT_STREQ(server, "prnhost");
  EXPECT_STREQ(share, "queue");
  // The sizes come back as the stored lengths without the NUL: 7 for "prnhost", 5 for "queue".
  EXPECT_EQ(server_size, 7u);
  EXPECT_EQ(share_size, 5u);

  server_size = sizeof(server);
  share_size = sizeof(share);
  // PORT_TYPE_WRITE alone is a local type, so the own computer name and an empty share come back.
  EXPECT_EQ(ResolvePrinterServer("LPT1:", ports, 2, server, &server_size, share, &share_size),
            0x40u);
  EXPECT_STREQ(server, OwnComputerName());
  EXPECT_STREQ(share, "");
  EXPECT_EQ(share_size, 0u);
}

}  // namespace
}  // namespace zp
