// The job-language device's port on Wine: XkdPort against the simulated job-language
// printer on LPT1 (a pty, sim/xkd), the fall-backs of the local-port stand-in, and the device
// with the converter library on top of it. The printer's control channel is at
// ZP_XKD_PRINTER (TCP port 47546).
#include "agent/win32/xkd_port.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/printer_addresses.h"
#include "agent/portable/pending_reply.h"
#include "agent/portable/xkd_device.h"
#include "agent/win32/tick_count_clock.h"
#include "agent/win32/xkd_parse_library.h"
#include "base/win32/registry_values.h"
#include "base/win32/winsock_startup.h"
#include "contracts/portable/request_codes.h"
#include "platform/local_port/local_port_standin.h"
#include "sim/dqtp/sim_control.h"
#include "tests/support/portable/wait_until.h"

namespace zp {
namespace {

constexpr char kDeviceId[] = "MFG:Kelvo;CMD:XKD,PJL;MDL:VLP-T80;CLS:PRINTER;";
constexpr uint32_t kCopies = 0x40010;

const char* PrinterAddress() { return dqtp::XkdSimPrinterAddress(); }

std::string Control(const std::string& json) { return dqtp::SimControl(json, PrinterAddress()); }

void SetStandInDeviceId(const char* id) {
  if (id)
    WriteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1", REG_SZ, id,
                       static_cast<DWORD>(strlen(id) + 1));
  else
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kStandInDeviceIdKey, "LPT1");
}

class XkdPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartWinsockForProcess());
    const std::string state = Control(R"({"cmd":"silent","on":false})");
    ASSERT_NE(state.find("\"ok\": true"), std::string::npos)
        << "no simulated printer at " << PrinterAddress() << ": " << state;
    Control(R"({"cmd":"status","code":10001,"online":true,"display":"READY"})");
    Control(R"({"cmd":"split","size":0})");
    Control(R"({"cmd":"log"})");
  }
  void TearDown() override { SetStandInDeviceId(nullptr); }
};

TEST(XkdPortOpen, FailureLeavesNoAlias) {
  XkdPort port;
  PortHandle h = 0;
  EXPECT_FALSE(port.Open("LPT7:", 0, &h));
  EXPECT_NE(port.LastError(), 0u);
  char targets[256];
  EXPECT_EQ(QueryDosDeviceA("NONSPOOLED_LPT7", targets, sizeof(targets)), 0u);
}

// The DOS names the port defines, counted through its calls: the port's query answers
// "\Device\Parallel0", and the alias opens as the null device (or fails, when asked).
struct AliasCalls {
  int defined = 0;
  int removed = 0;
  bool open_fails = false;
};
AliasCalls g_alias_calls;

DWORD WINAPI QueryParallel0(LPCSTR name, LPSTR out, DWORD size) {
  static const char kTargets[] = "\\Device\\Parallel0\0";  // the list ends with an empty text
  if (lstrcmpiA(name, "LPT1") != 0 || size < sizeof(kTargets)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  memcpy(out, kTargets, sizeof(kTargets));
  return sizeof(kTargets);
}

BOOL WINAPI CountDefinition(DWORD flags, LPCSTR name, LPCSTR target) {
  EXPECT_STREQ(name, "NONSPOOLED_LPT1");
  EXPECT_STREQ(target, "\\Device\\Parallel0");
  if (flags & DDD_REMOVE_DEFINITION)
    ++g_alias_calls.removed;
  else
    ++g_alias_calls.defined;
  return TRUE;
}

HANDLE WINAPI OpenAsNullDevice(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD, DWORD flags, HANDLE templ) {
  EXPECT_STREQ(path, "\\\\.\\NONSPOOLED_LPT1");
  if (g_alias_calls.open_fails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA("NUL", access, share, sa, OPEN_EXISTING, flags, templ);
}

// Every alias an open defines is removed again, whether the open succeeds or fails: after
// 100 opens no alias is left.
TEST(XkdPortOpen, AHundredOpensLeaveNoAlias) {
  XkdPortCalls calls;
  calls.query_dos_device = &QueryParallel0;
  calls.define_dos_device = &CountDefinition;
  calls.create_file = &OpenAsNullDevice;
  for (const bool open_fails : {false, true}) {
    SCOPED_TRACE(open_fails ? "opens fail" : "opens succeed");
    g_alias_calls = AliasCalls{};
    g_alias_calls.open_fails = open_fails;
    XkdPort port(calls);
    for (int i = 0; i < 100; ++i) {
      PortHandle h = 0;
      ASSERT_EQ(port.Open("LPT1:", 0, &h), !open_fails);
      if (!open_fails) {
        EXPECT_TRUE(port.Close(h));
      }
    }
    EXPECT_EQ(g_alias_calls.defined, 100);
    EXPECT_EQ(g_alias_calls.removed, 100);
  }
}

// Reads until a form feed or until `ms` have passed.
std::string ReadReply(XkdPort& port, PortHandle h, DWORD ms) {
  std::string got;
  const DWORD start = GetTickCount();
  while (got.find('\f') == std::string::npos && GetTickCount() - start < ms) {
    char buffer[512];
    uint32_t n = 0;
    if (!port.Read(h, buffer, sizeof(buffer), &n)) break;
    got.append(buffer, n);
  }
  return got;
}

// The port opens by the name "LPT1" (no colon) beside nobody, talks to the printer, keeps
// the read time-out, and answers the device id from the stand-in only when it is set.
TEST_F(XkdPortTest, TalksToThePrinterOnLpt1) {
  XkdPort port;
  PortHandle h = 0;
  ASSERT_TRUE(port.Open("LPT1", 0, &h)) << port.LastError();
  const std::string inquiry = "\x1b%-12345X@PJL INFO STATUS\r\n\x1b%-12345X";
  uint32_t written = 0;
  ASSERT_TRUE(port.Write(h, inquiry.data(), static_cast<uint32_t>(inquiry.size()), &written));
  EXPECT_EQ(written, inquiry.size());
  EXPECT_NE(ReadReply(port, h, test::kHungMs).find("XKD CODE=10001"), std::string::npos);

  const DWORD start = GetTickCount();
  char buffer[64];
  uint32_t n = 99;
  EXPECT_TRUE(port.Read(h, buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 800u);
  EXPECT_LT(waited, test::kHungMs);  // it returns

  char id[1024] = {};
  EXPECT_FALSE(port.Control(h, kQueryDeviceIdControl, nullptr, 0, id, sizeof(id), &n));
  EXPECT_EQ(port.LastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
  SetStandInDeviceId(kDeviceId);
  ASSERT_TRUE(port.Control(h, kQueryDeviceIdControl, nullptr, 0, id, sizeof(id), &n));
  EXPECT_EQ(std::string(id, n), kDeviceId);
  EXPECT_TRUE(port.Close(h));
  EXPECT_TRUE(port.Close(0));
}

class SleepHost final : public XkdDeviceHost {
 public:
  void Pause(uint32_t ms) override { Sleep(ms); }
  bool ReadPortText(const char*, const char*, std::string*) override { return false; }
};

class StatusCodes final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t, uint32_t, uint32_t n,
             const PropertyList* lists) override {
    if (event == kEventStatus && n > 0 && lists[0].count > 0)
      codes.push_back(static_cast<uint32_t>(lists[0].values[0].value));
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  std::vector<uint32_t> codes;
};

// The device with the converter library on the simulated printer: status reports while
// subscribed, a read of a variable, a write, garbage and silence.
TEST_F(XkdPortTest, DeviceOnThePrinter) {
  SetStandInDeviceId(kDeviceId);
  XkdParseLibrary library;
  ASSERT_EQ(library.Load(), 0);
  TickCountClock clock;
  SleepHost host;
  testing::FakeTransport transport;
  auto endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  QNXkdDevice device(clock, testing::LptAddress(1), "XKD", std::make_unique<XkdPort>(), library,
                     host);
  StatusCodes sink;
  auto request = [&](uint32_t code, uint32_t count, const PropertyList* lists) {
    OwnedReply reply =
        testing::NewClientReply(endpoint, code, clock.Now(), 0, 0, testing::Lists(count, lists));
    const int32_t status =
        code == QNRQ_GET_PRINTER_DATA ? device.GetPrinterData(reply) : device.SetPrinterData(reply);
    if (status != 0) return std::make_pair(status, std::string("not taken"));
    const auto sent = transport.Take();
    if (sent.size() != 1) return std::make_pair(-1, std::string("no reply"));
    return std::make_pair(sent[0].status, testing::DescribeLists(sent[0].bytes));
  };
  // Polls until a status with this code came, for at most ms.
  auto wait_code = [&](uint32_t code, DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      device.Poll(1);
      for (uint32_t c : sink.codes)
        if (c == code) return true;
      Sleep(200);
    }
    return false;
  };

  device.Subscribe(&sink, nullptr, 0xFFFFFFFF, 0);
  ASSERT_TRUE(device.IsPortOpen());
  EXPECT_TRUE(device.ReportsOn());
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("DEVICE": "ON")"), std::string::npos);
  EXPECT_TRUE(wait_code(10001, test::kHungMs));

  Control(R"({"cmd":"status","code":40021,"online":false})");
  EXPECT_TRUE(wait_code(40021, test::kHungMs));

  const PropertyList copies_inquiry{kCopies, 0, 0, nullptr};
  Control(R"({"cmd":"variable","name":"COPIES","value":"3"})");
  EXPECT_EQ(request(QNRQ_GET_PRINTER_DATA, 1, &copies_inquiry),
            std::make_pair(0, std::string("#262160: t3")));
  PropertyValue five{kValueText, 1, reinterpret_cast<uintptr_t>("5")};
  const PropertyList copies_setting{kCopies, 0, 1, &five};
  EXPECT_EQ(request(QNRQ_SET_PRINTER_DATA, 1, &copies_setting).first, 0);
  EXPECT_EQ(request(QNRQ_GET_PRINTER_DATA, 1, &copies_inquiry),
            std::make_pair(0, std::string("#262160: t5")));
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("COPIES": "5")"), std::string::npos);

  // A reply in small pieces, then garbage: the next report still gets through.
  Control(R"({"cmd":"split","size":7})");
  EXPECT_EQ(request(QNRQ_GET_PRINTER_DATA, 1, &copies_inquiry),
            std::make_pair(0, std::string("#262160: t5")));
  Control(R"({"cmd":"split","size":0})");
  Control(R"({"cmd":"garbage","bytes":20000})");
  Control(R"({"cmd":"garbage","bytes":300,"ff":true})");
  Control(R"({"cmd":"status","code":10023,"online":true})");
  EXPECT_TRUE(wait_code(10023, test::kHungMs));

  // Silence: a read ends after its 20 s with -1121 (and whatever a busy machine adds).
  Control(R"({"cmd":"silent","on":true})");
  const DWORD start = GetTickCount();
  EXPECT_EQ(request(QNRQ_GET_PRINTER_DATA, 1, &copies_inquiry),
            std::make_pair(-1121, std::string("#262160:")));
  EXPECT_LT(GetTickCount() - start, 20000 + test::kHungMs);
  Control(R"({"cmd":"silent","on":false})");

  device.Unsubscribe(sink);
  EXPECT_FALSE(device.IsPortOpen());
  EXPECT_NE(Control(R"({"cmd":"state"})").find(R"("DEVICE": "OFF")"), std::string::npos);
}

}  // namespace
}  // namespace zp
