// QNMSGS.dll under Wine's RPC run time. The server runs in a host process of the test
// (qnmsgs_test_host.exe), where its dialogs are read and answered through the window
// driver; the test calls it as the agent does (NotifyModelMismatch, which looks for the
// server's marker first) and, for names the agent would never send, through a plain
// "ncalrpc" client. Loading and unloading run in the test's own process.
// The listener table of the IP helper needs the declarations of later systems.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <rpc.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "agent/win32/model_mismatch_client.h"
#include "apps/qnmsgs/tests/marker_probe.h"
#include "contracts/win32/qnmsgs_entry_points.h"
#include "manager_rpc.h"
#include "platform/rpc/exception_guard.h"
#include "tests/support/win32/test_processes.h"
#include "tests/support/win32/window_driver.h"

namespace zp {
namespace {

using qnmsgs::MarkerExists;
using qnmsgs::WaitForMarker;

constexpr char kSwitches[] = "SOFTWARE\\Kelvo\\Zerapath\\QNMsg";
constexpr char kHostEvent[] = "qnmsgs_wine_test quit";
constexpr int kDiffersText = 1002, kDiffersCheck = 1003, kUnknownText = 1005;

RPC_CSTR Text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

// A switch value of user and printer; -1 when it is missing.
long Switch(const std::string& user, const std::string& printer, const char* name) {
  // Opened in two steps: the ANSI calls take paths of up to MAX_PATH characters.
  HKEY user_key = nullptr, key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSwitches) + "\\" + user).c_str(), 0,
                    KEY_READ, &user_key) != ERROR_SUCCESS)
    return -1;
  const LONG opened = RegOpenKeyExA(user_key, printer.c_str(), 0, KEY_READ, &key);
  RegCloseKey(user_key);
  if (opened != ERROR_SUCCESS) return -1;
  DWORD type = 0, value = 0, size = sizeof(value);
  const LONG read =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long>(value) : -1;
}

bool KeyExists(const std::string& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSwitches) + "\\" + subkey).c_str(), 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void DeleteTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char child[256];
  DWORD size = sizeof child;
  while (RegEnumKeyExA(key, 0, child, &size, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    DeleteTree(key, child);
    size = sizeof child;
  }
  RegCloseKey(key);
  RegDeleteKeyA(parent, name.c_str());
}

void DeleteSwitches(const std::string& user) {
  DeleteTree(HKEY_LOCAL_MACHINE, std::string(kSwitches) + "\\" + user);
}

// A plain client (by default over "ncalrpc" through the end-point mapper): the server's
// answer, or the negated exception code.
long CallServer(const char* printer, long kind, const char* user,
                const char* protocol = "ncalrpc", const char* address = nullptr,
                const char* endpoint = nullptr) {
  RPC_CSTR string_binding = nullptr;
  handle_t binding = nullptr;
  if (RpcStringBindingComposeA(nullptr, Text(protocol), Text(address), Text(endpoint), nullptr,
                               &string_binding) != RPC_S_OK ||
      RpcBindingFromStringBindingA(string_binding, &binding) != RPC_S_OK)
    return -1;
  RpcStringFreeA(&string_binding);
  if (address) RpcMgmtSetComTimeout(binding, RPC_C_BINDING_MIN_TIMEOUT);
  long result = 0;
  uint32_t code = 0;
  if (!RunGuarded([&] { result = ManagerModelNotify(binding, printer, kind, user); }, &code))
    result = -static_cast<long>(code);
  RpcBindingFree(&binding);
  return result;
}

// The agent's call for a user of this computer, on a thread of its own (it waits while the
// dialog is up).
std::future<long> AskAsAgent(const std::string& printer, long kind, const std::string& user) {
  return std::async(std::launch::async, [printer, kind, user] {
    AgentNotifyTarget target = {};
    lstrcpynA(target.user, user.c_str(), sizeof(target.user));
    return NotifyModelMismatch(printer.c_str(), kind, target);
  });
}

bool Ready(std::future<long>& answer, DWORD timeout_ms) {
  return answer.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
}

// The server in a qnmsgs_test_host.exe process.
class Host {
 public:
  ~Host() { Stop(); }
  void Start() {
    quit_ = CreateEventA(nullptr, TRUE, FALSE, kHostEvent);
    ASSERT_NE(quit_, nullptr);
    ASSERT_FALSE(MarkerExists()) << "another notification server runs";
    ASSERT_TRUE(process_.Start("\"" + test::ProgramPath("qnmsgs_test_host.exe") + "\" \"" +
                               kHostEvent + "\""));
    std::string line;
    ASSERT_TRUE(process_.ReadLine(&line, test::kHungMs)) << process_.Output();
    ASSERT_EQ(line, "listening") << process_.Output();
  }
  void Stop() {
    if (quit_) SetEvent(quit_);
    if (process_.Started()) {
      EXPECT_EQ(process_.Finish(), 0);
      EXPECT_NE(process_.Output().find("stopped"), std::string::npos) << process_.Output();
    }
    if (quit_) CloseHandle(quit_);
    quit_ = nullptr;
  }
  DWORD ProcessId() const { return process_.ProcessId(); }

 private:
  test::ChildProcess process_;
  HANDLE quit_ = nullptr;
};

// The server in a host process, started by each test and stopped at its end.
class ServerHost : public ::testing::Test {
 protected:
  void SetUp() override { host_.Start(); }
  void TearDown() override { host_.Stop(); }
  // The host's question dialog, or nullptr when none came within timeout_ms.
  HWND Dialog(DWORD timeout_ms = 10000) {
    return test::WaitForProcessWindow(host_.ProcessId(), "#32770", "Zerapath", timeout_ms);
  }

  Host host_;
};

TEST_F(ServerHost, AsksUntilTheUserSaysNotAgainForThatKind) {
  const std::string user = "qnmsgs-agent", printer = "Printer A";
  DeleteSwitches(user);

  // First call: the switch is created with 1 and the question is shown.
  std::future<long> answer = AskAsAgent(printer, 2, user);
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(GetDlgItem(dialog, kDiffersText), nullptr);  // the "model differs" question
  EXPECT_EQ(Switch(user, printer, "DifferModelNotify"), 1);
  test::SaveScreenshot("screenshots", "qnmsgs_model_differs");
  SendMessageA(GetDlgItem(dialog, kDiffersCheck), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(Ready(answer, test::kHungMs));
  EXPECT_EQ(answer.get(), 2);
  EXPECT_EQ(Switch(user, printer, "DifferModelNotify"), 0);

  // The same kind again: answered at once, without a dialog.
  answer = AskAsAgent(printer, 2, user);
  ASSERT_TRUE(Ready(answer, test::kHungMs));
  EXPECT_EQ(answer.get(), 0);
  EXPECT_EQ(Dialog(300), nullptr);

  // The other kind still asks; Cancel cancels the printing and keeps asking.
  answer = AskAsAgent(printer, 1, user);
  dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(GetDlgItem(dialog, kUnknownText), nullptr);
  SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  ASSERT_TRUE(Ready(answer, test::kHungMs));
  EXPECT_EQ(answer.get(), 0x10001);
  EXPECT_EQ(Switch(user, printer, "UnknownModelNotify"), 1);

  // Kind 3: the unknown-model switch, no dialog, the kind as the answer.
  answer = AskAsAgent("Printer B", 3, user);
  ASSERT_TRUE(Ready(answer, test::kHungMs));
  EXPECT_EQ(answer.get(), 3);
  EXPECT_EQ(Dialog(300), nullptr);
  EXPECT_EQ(Switch(user, "Printer B", "UnknownModelNotify"), 1);
  DeleteSwitches(user);
}

TEST_F(ServerHost, NamesThatWouldLeaveTheUsersKeyAreRefused) {
  const std::string long_printer(210, 'p'), long_user(24, 'u');
  struct Case {
    std::string printer, user;
  } refused[] = {
      {"Printer", "qnmsgs-bad\\other"},
      {"..\\..\\Install", "qnmsgs-bad"},
      {"\\\\srv\\..\\x", "qnmsgs-bad"},
      {"\\\\srv\\", "qnmsgs-bad"},
      {"Printer", ".."},
      {long_printer, "qnmsgs-bad"},
      {"Printer", long_user},
      {"", "qnmsgs-bad"},
      {"Printer", ""},
  };
  for (const Case& c : refused)
    EXPECT_EQ(CallServer(c.printer.c_str(), 3, c.user.c_str()), -ERROR_INVALID_PARAMETER)
        << c.printer << " / " << c.user;
  EXPECT_FALSE(KeyExists("qnmsgs-bad"));
  EXPECT_FALSE(KeyExists(long_user));
  EXPECT_EQ(Dialog(300), nullptr);

  // The longest names that fit, and a double-byte name whose trail byte is 0x5C ("表示"),
  // are one key each; a printer connection nests its server and printer keys.
  const std::string user(23, 'q'), printer(209, 'p'), kanji = "\x95\x5C\x8E\xA6";
  DeleteSwitches(user);
  EXPECT_EQ(CallServer(printer.c_str(), 3, user.c_str()), 3);
  EXPECT_EQ(CallServer(kanji.c_str(), 3, user.c_str()), 3);
  EXPECT_EQ(Switch(user, printer, "UnknownModelNotify"), 1);
  EXPECT_EQ(Switch(user, kanji, "UnknownModelNotify"), 1);
  EXPECT_FALSE(KeyExists(user + "\\\x95"));
  EXPECT_EQ(CallServer("\\\\srv\\prn", 3, user.c_str()), 3);
  EXPECT_EQ(Switch(user, "srv\\prn", "UnknownModelNotify"), 1);
  DeleteSwitches(user);
}

// The TCP ports that processes of this computer listen on (Wine does not tell which
// process owns one).
std::set<int> ListeningPorts() {
  std::set<int> ports;
  DWORD size = 0;
  GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  std::vector<char> buffer(size + 4096);
  size = static_cast<DWORD>(buffer.size());
  if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER,
                          0) != NO_ERROR)
    return ports;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i)
    ports.insert(ntohs(static_cast<u_short>(table->table[i].dwLocalPort)));
  return ports;
}

TEST(QNMsgServer, NetworkProtocolsOnlyWhenTheMachineAllowsThem) {
  HKEY settings = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSwitches, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &settings, nullptr),
            ERROR_SUCCESS);
  for (DWORD remote : {0u, 1u}) {
    RegSetValueExA(settings, "RemoteNotify", 0, REG_DWORD, reinterpret_cast<BYTE*>(&remote),
                   sizeof(remote));
    const std::set<int> before = ListeningPorts();
    Host host;
    host.Start();
    EXPECT_EQ(CallServer("Printer L", 3, "qnmsgs-remote"), 3);  // the local one always
    // The server over TCP, on each port that began to listen with it (Wine's end-point
    // mapper does not resolve the TCP end-points of another process).
    int answered = 0;
    for (int port : ListeningPorts())
      if (!before.count(port) && CallServer("Printer R", 3, "qnmsgs-remote", "ncacn_ip_tcp",
                                            "127.0.0.1", std::to_string(port).c_str()) == 3)
        ++answered;
    EXPECT_EQ(answered, remote ? 1 : 0) << "RemoteNotify " << remote;
  }
  RegDeleteValueA(settings, "RemoteNotify");
  RegCloseKey(settings);
  DeleteSwitches("qnmsgs-remote");
}

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

TEST(QNMsgServer, EntryPointTableChecksVersionAndSize) {
  HMODULE library = LoadLibraryA(test::ProgramPath("QNMSGS.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto get_entry_points = reinterpret_cast<QN_MsgServerGetEntryPointsFn>(
      reinterpret_cast<void*>(GetProcAddress(library, kMsgServerGetEntryPointsExport)));
  ASSERT_NE(get_entry_points, nullptr);
  struct Case {
    uint32_t version, size;
    int32_t result;
    bool words_written, filled;
  } cases[] = {
      {0x200, kMsgServerEntryPointsSize, 0, true, true},
      {0x100, kMsgServerEntryPointsSize + 8, 0, true, true},
      {0x201, kMsgServerEntryPointsSize, -1150, true, false},
      {0x200, kMsgServerEntryPointsSize - 1, -122, true, false},
      {0x200, 4, -122, false, false},  // too small even for the two words
  };
  for (const Case& c : cases) {
    QNMsgServerEntryPoints table;
    memset(&table, 0xAB, sizeof table);
    EXPECT_EQ(get_entry_points(c.version, c.size, &table), c.result) << c.version << "/" << c.size;
    EXPECT_EQ(table.size == kMsgServerEntryPointsSize && table.version == 0x200, c.words_written)
        << c.version << "/" << c.size;
    const bool filled =
        reinterpret_cast<void*>(table.initialize) ==
            reinterpret_cast<void*>(GetProcAddress(library, "QN_MsgServerInitialize")) &&
        reinterpret_cast<void*>(table.exit) ==
            reinterpret_cast<void*>(GetProcAddress(library, "QN_MsgServerExit"));
    EXPECT_EQ(filled, c.filled) << c.version << "/" << c.size;
  }
  QNMsgServerEntryPoints table = {};
  HANDLE thread = nullptr;
  ASSERT_EQ(get_entry_points(0x200, sizeof table, &table), 0);
  ASSERT_EQ(table.initialize(&thread), 0);
  table.exit(thread);
  FreeLibrary(library);
  EXPECT_TRUE(WaitForMarker(false, test::kHungMs));
}

TEST(QNMsgServer, LoadsAndUnloadsTenTimesInOneProcess) {
  int threads_after_first = 0;
  for (int round = 0; round < 10; ++round) {
    const DWORD start = GetTickCount();
    HMODULE library = LoadLibraryA(test::ProgramPath("QNMSGS.dll").c_str());
    ASSERT_NE(library, nullptr) << round;
    ASSERT_TRUE(WaitForMarker(true, test::kHungMs)) << round;
    EXPECT_EQ(CallServer("Printer T", 3, "qnmsgs-rounds"), 3) << round;

    auto get_entry_points = reinterpret_cast<QN_MsgServerGetEntryPointsFn>(
        reinterpret_cast<void*>(GetProcAddress(library, kMsgServerGetEntryPointsExport)));
    QNMsgServerEntryPoints table = {};
    ASSERT_EQ(get_entry_points(0x200, sizeof table, &table), 0);
    HANDLE thread = nullptr, again = nullptr;
    ASSERT_EQ(table.initialize(&thread), 0);
    ASSERT_EQ(table.initialize(&again), 0);
    EXPECT_EQ(again, thread) << "a second server thread was started";
    EXPECT_EQ(table.exit(thread), 0);
    EXPECT_FALSE(MarkerExists()) << round;
    FreeLibrary(library);
    // The server thread has ended and given back its reference: the library is gone.
    EXPECT_EQ(GetModuleHandleA("QNMSGS.dll"), nullptr) << round;
    EXPECT_LT(GetTickCount() - start, 10000u) << round;
    if (round == 0) threads_after_first = ThreadsOfThisProcess();
  }
  EXPECT_LE(ThreadsOfThisProcess(), threads_after_first + 1);
  EXPECT_LT(CallServer("Printer T", 3, "qnmsgs-rounds"), 0);
  DeleteSwitches("qnmsgs-rounds");
}

}  // namespace
}  // namespace zp
