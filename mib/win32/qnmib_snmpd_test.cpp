// QNMib.dll against a simulated printer: net-snmp's snmpd with the printer's objects
// (sim/snmp/run_with_snmpd.py starts it and names it in ZP_SNMP_AGENT, its control channel
// in ZP_SNMP_CONTROL). The library is loaded by full path from this program's folder, as
// the agent loads it; its modules come from the same folder.
//
// The cases share one initialised library and run in order; the last one stops snmpd.
#include <winsock.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mib/win32/rymib_entry_points.h"
#include "tests/support/win32/simulated_snmp_printer.h"
#include "tests/support/portable/wait_until.h"

namespace zp {
namespace {

// Bounds each wait for a callback, so a lost callback fails the case instead of hanging the run.
constexpr DWORD kCallbackWait = test::kHungMs;
constexpr uint16_t kPublic = 0, kGuest = 2;
constexpr MibObjectHandle kProductName = 0x10000000, kOnline = 0x1000017E,
                          kStatusCode = 0x1000018A, kErrorCount = 0x1000018B,
                          kVariableName = 0x10000198, kVariableValue = 0x10000199,
                          kStorageColumn2 = 0x100000C5, kColorantName = 0x1000024C,
                          kInputLevel = 0x30027, kInputName = 0x3002A, kOutputName = 0x3003C,
                          kMarkerLifeCount = 0x30050;

using test::HexBytes;
using test::SnmpControl;
using test::SnmpEndpoint;

// Returns this program's folder with its trailing backslash, so a file name can simply be
// appended. A path with no backslash gives an empty string, because npos + 1 wraps to 0.
std::string Folder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

// What a callback delivered; copied on the library's thread, read after the event.
struct Value {
  uint16_t type = 0;
  std::vector<uint8_t> bytes;
  // Reads the first four bytes in the machine's little-endian order, so bytes 11 27 00 00 give
  // 10001. Fewer than four bytes copy nothing and give 0.
  int32_t Number() const {
    int32_t v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() >= 4 ? 4 : 0);
    return v;
  }
  // Keeps every byte, embedded NULs included, so a comparison with a literal fails if the library
  // adds trailing zeros.
  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};
// One delivered entry: the handle, its value and, for table rows and trap bindings, the index
// values in order. Plain Get entries leave index empty.
struct Row {
  MibObjectHandle handle = 0;
  Value value;
  std::vector<Value> index;
};
// Everything one callback reported. g_last holds the latest delivery, and Begin wipes it at the
// start of every callback.
struct Delivery {
  bool from_set = false;
  // Filled only when the callback got an address; from_set tells a zero address from no address.
  sockaddr_in from{};
  DWORD thread = 0;
  int32_t result = 0;
  uint16_t community = 0;
  std::vector<Row> rows;
  // enterprise, generic and specific are set only by traps, and not_end only by job notices; other
  // callbacks leave the zeros Begin put there.
  MibObjectHandle enterprise = 0;
  int32_t generic = 0, specific = 0;
  uint32_t not_end = 0;
};

// Deep-copies the value so it can be read after the callback returns. A null value gives type 0
// and no bytes.
Value Copy(const MibValue* v) {
  Value out;
  if (!v) return out;
  out.type = v->type;
  out.bytes.assign(v->bytes, v->bytes + v->length);
  return out;
}

// An auto-reset event: each SetEvent releases exactly one wait in Delivered, so one callback
// satisfies one wait.
HANDLE g_event;
Delivery g_last;
std::atomic<int> g_callbacks{0};  // every callback, counted

// The first step of every callback: it counts the callback, clears the previous delivery and
// records the calling thread so cases can check it is the library's window thread. The pair's
// address bytes are taken as a sockaddr_in.
void Begin(const DeviceAddressPair* from, int32_t result, uint16_t community) {
  ++g_callbacks;
  g_last = Delivery();
  g_last.thread = GetCurrentThreadId();
  g_last.result = result;
  g_last.community = community;
  if (from) {
    g_last.from_set = true;
    std::memcpy(&g_last.from, from->address, sizeof(g_last.from));
  }
}

void TakeEntries(uint16_t count, const MibVarEntry* entries) {
  for (uint16_t i = 0; i < count; ++i) g_last.rows.push_back(Row{entries[i].handle, Copy(entries[i].value), {}});
}
// Appends one row per entry, with its index values copied in order up to index_count.
void TakeRows(uint16_t count, const MibRowEntry* rows) {
  for (uint16_t i = 0; i < count; ++i) {
    Row r{rows[i].handle, Copy(rows[i].value), {}};
    for (uint16_t k = 0; k < rows[i].index_count; ++k) r.index.push_back(Copy(rows[i].index[k]));
    g_last.rows.push_back(r);
  }
}

// Each callback records everything first and signals last.
void OnResponse(const DeviceAddressPair* from, uint32_t, int32_t result, uint16_t community,
                uint16_t count, MibVarEntry* entries, uintptr_t) {
  Begin(from, result, community);
  TakeEntries(count, entries);
  // Signalled last, so the test thread never reads g_last while this thread is still writing it.
  SetEvent(g_event);
}

void OnRows(const DeviceAddressPair* from, uint32_t, int32_t result, uint16_t community,
            uint16_t count, MibRowEntry* rows, uintptr_t) {
  Begin(from, result, community);
  TakeRows(count, rows);
  SetEvent(g_event);
}

void OnTrap(const DeviceAddressPair* from, int32_t status, uint16_t community,
            MibObjectHandle enterprise, int32_t generic, int32_t specific, uint32_t,
            uint16_t count, MibRowEntry* bindings, uintptr_t) {
  // The trap's status travels in the result field, so cases check it as result.
  Begin(from, status, community);
  TakeRows(count, bindings);
  g_last.enterprise = enterprise;
  g_last.generic = generic;
  g_last.specific = specific;
  SetEvent(g_event);
}

void OnJob(const DeviceAddressPair* from, uint16_t count, uint32_t not_end, MibVarEntry* entries,
           uintptr_t) {
  // Job notices carry no result or community, so both stay 0.
  Begin(from, 0, 0);
  TakeEntries(count, entries);
  g_last.not_end = not_end;
  SetEvent(g_event);
}

// True only if a callback signalled within kCallbackWait; each case wraps it in ASSERT so a
// timeout stops the case.
bool Delivered() { return WaitForSingleObject(g_event, kCallbackWait) == WAIT_OBJECT_0; }

// Finds the thread that owns the library's window by the window's class and title; returns 0 while
// no window exists, for example after RyMibTerminate.
DWORD LibraryThread() {
  HWND window = FindWindowA("QNMibClass", "QNMib");
  return window ? GetWindowThreadProcessId(window, nullptr) : 0;
}

class Snmpd : public ::testing::Test {
 protected:
  // Runs once for all cases: starts Winsock for inet_addr and gethostbyname, loads the library,
  // fills the entry table, starts it with UDP and IPX requested and opens the session every case
  // uses.
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    library_ = LoadLibraryA((Folder() + "QNMib.dll").c_str());
    ASSERT_NE(library_, nullptr);
    auto get = reinterpret_cast<GetEntryPointsFunction>(GetProcAddress(library_, "GetEntryPoints"));
    ASSERT_NE(get, nullptr);
    // Fills the table with 0xCC first, so the first case can spot any slot GetEntryPoints left
    // unset.
    std::memset(&api_, 0xCC, sizeof(api_));
    ASSERT_EQ(get(&api_), 0);
    MibProtoState states[2] = {{kProtoUdp, 0, 7}, {kProtoIpx, 0, 7}};
    ASSERT_EQ(api_.RyMibInitialize(2, states), 0);
    EXPECT_EQ(states[0].state, 1u);
    EXPECT_EQ(states[1].state, 0u);  // no IPX here: it does not start, the library does
    sockaddr_in agent = SnmpEndpoint("ZP_SNMP_AGENT");
    // A zero port means the endpoint variable was not set, so the program was not started by the
    // script.
    ASSERT_NE(agent.sin_port, 0) << "run through sim/snmp/run_with_snmpd.py";
    address_ = DeviceAddressPair{};
    address_.kind = kAddressKindUdp;
    std::memcpy(address_.address, &agent, sizeof(agent));
    // session_ is shared by the later cases; TraceLinesWhenLoggingIsOn and the last case replace
    // it after restarting the library.
    ASSERT_EQ(api_.RyMibOpen(0, 64, &address_, &session_), 0);
  }
  static void TearDownTestSuite() {
    // api_ stays zeroed when loading failed before the table was filled, and then there is nothing
    // to terminate.
    if (api_.RyMibTerminate) {
      EXPECT_EQ(api_.RyMibTerminate(), 0);
    }
    // Termination must also remove the library's window.
    EXPECT_EQ(FindWindowA("QNMibClass", "QNMib"), nullptr);
    if (library_) FreeLibrary(library_);
    CloseHandle(g_event);
    WSACleanup();
  }
  // Drops any signal left by an earlier case, so a stray callback cannot satisfy this case's first
  // wait.
  void SetUp() override { ResetEvent(g_event); }

  static HMODULE library_;
  static RyMibEntryPoints api_;
  static DeviceAddressPair address_;
  static uint32_t session_;
};
HMODULE Snmpd::library_;
RyMibEntryPoints Snmpd::api_;
DeviceAddressPair Snmpd::address_;
uint32_t Snmpd::session_;

TEST_F(Snmpd, EntryPointsAndCallOrder) {
  // Treats the start of the table as 15 function pointers; each must differ from the 0xCC fill and
  // from every other pointer.
  void* slots[15];
  std::memcpy(slots, &api_, sizeof(slots));
  for (void* p : slots) {
    // ~0 / 0xFF is 0x0101…01, and times 0xCC it is a pointer whose every byte is 0xCC, the fill
    // pattern.
    EXPECT_NE(p, reinterpret_cast<void*>(~uintptr_t{0} / 0xFF * 0xCC));
  }
  for (int i = 0; i < 15; ++i)
    for (int j = i + 1; j < 15; ++j) EXPECT_NE(slots[i], slots[j]) << i << " " << j;
  auto get = reinterpret_cast<GetEntryPointsFunction>(GetProcAddress(library_, "GetEntryPoints"));
  // A null table is refused with a non-zero result.
  EXPECT_NE(get(nullptr), 0);
  MibProtoState none[1] = {{kProtoUdp, 0, 0}};
  // The library is already running from SetUpTestSuite, so another initialisation is refused with
  // this code.
  EXPECT_EQ(api_.RyMibInitialize(1, none), static_cast<int32_t>(0x80000000u));
  // No trap callback is registered yet, so unregistering fails; TrapsFromSnmptrap expects the same
  // code after its own unregister.
  EXPECT_EQ(api_.RyMibUnregisterTrap(), static_cast<int32_t>(0x80045005u));
  EXPECT_EQ(api_.RyMibSetTimeout(nullptr), static_cast<int32_t>(0x80031005u));
  uint16_t index = 0;
  // The index comes back through the pointer; "PUBLIC" gets 0, the index the cases use as kPublic.
  EXPECT_EQ(api_.RyMibAddCommunity("PUBLIC", &index), 0);
  EXPECT_EQ(index, 0);
  // A 32-character name is refused.
  EXPECT_EQ(api_.RyMibAddCommunity(std::string(32, 'x').c_str(), &index), static_cast<int32_t>(0x80047001u));
  // An IPX printer cannot be opened on a computer without IPX.
  DeviceAddressPair ipx{};
  ipx.kind = kAddressKindIpx;
  // Marks the address as IPX. The library started without IPX in SetUpTestSuite, so opening it
  // must fail.
  ipx.address[0] = 6;
  uint32_t session = 0;
  EXPECT_LT(api_.RyMibOpen(0, 64, &ipx, &session), 0);
  // The window stays minimized.
  HWND window = FindWindowA("QNMibClass", "QNMib");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsIconic(window));
  // Answering WM_QUERYOPEN with 0 means the window refuses to be restored.
  EXPECT_EQ(SendMessageA(window, WM_QUERYOPEN, 0, 0), 0);

  // A second process finds the window and does not start the library.
  std::string probe = Folder() + "qnmib_second_instance_probe.exe";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(probe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, test::kHungMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The probe exits with 0x80000000, the same code the refused initialisation above returned.
  EXPECT_EQ(code, 0x80000000u);
}

TEST_F(Snmpd, GetOfPrivateScalarsArrivesOnTheLibraryThread) {
  const MibObjectHandle handles[] = {kProductName, kOnline, kStatusCode, kErrorCount};
  // Uses kGuest so the community reported back can be told apart from the default 0.
  ASSERT_EQ(api_.RyMibGet(session_, kGuest, 4, handles, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  // The callback must run on the library's window thread and not on the calling thread.
  EXPECT_EQ(g_last.thread, LibraryThread());
  EXPECT_NE(g_last.thread, GetCurrentThreadId());
  EXPECT_EQ(g_last.result, 0);
  EXPECT_EQ(g_last.community, kGuest);
  ASSERT_TRUE(g_last.from_set);
  // The simulated printer answers from 127.0.0.2.
  EXPECT_EQ(g_last.from.sin_addr.s_addr, inet_addr("127.0.0.2"));
  ASSERT_EQ(g_last.rows.size(), 4u);
  EXPECT_EQ(g_last.rows[0].handle, kProductName);
  EXPECT_EQ(g_last.rows[0].value.type, kTagOctetString);
  EXPECT_EQ(g_last.rows[0].value.Text(), "Kelvo LP-9000 (simulated)");
  EXPECT_EQ(g_last.rows[1].value.Number(), 1);
  EXPECT_EQ(g_last.rows[2].value.Number(), 10001);
  // Only the error count's type is checked, because its value belongs to the printer.
  EXPECT_EQ(g_last.rows[3].value.type, kTagGauge);

  // The printer's state changes: the next Get sees it.
  ASSERT_EQ(SnmpControl("set .1.3.6.1.4.1.32473.1.5.1.4.1.6.0 integer 40000"), "ok");
  // kStatusCode is a constexpr object, so its address serves as a one-element handle array.
  ASSERT_EQ(api_.RyMibGet(session_, kPublic, 1, &kStatusCode, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].value.Number(), 40000);

  // A Counter of 0x80000000 and above (sent by snmpd in 5 bytes) and an unknown object.
  const MibObjectHandle marker = kMarkerLifeCount;
  ASSERT_EQ(api_.RyMibGet(session_, kPublic, 1, &marker, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.result, static_cast<int32_t>(0x80040002u));  // a column has no .0 instance
  // Handle 0x3FFFF belongs to no module, so the call's own result refuses it and the case waits
  // for no callback; the temporary vector lives until the call returns.
  EXPECT_EQ(api_.RyMibGet(session_, kPublic, 1, std::vector<MibObjectHandle>{0x3FFFF}.data(),
                          OnResponse, 0),
            static_cast<int32_t>(0x80046001u));
}

TEST_F(Snmpd, WalksOfPrinterMibColumns) {
  // A walk delivers every row of one column in a single callback.
  ASSERT_EQ(api_.RyMibWalk(session_, kPublic, kInputName, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.thread, LibraryThread());
  EXPECT_EQ(g_last.result, 0);
  ASSERT_EQ(g_last.rows.size(), 3u);
  const char* names[] = {"Tray 1", "Manual feed", "Tray 2"};
  for (int k = 0; k < 3; ++k) {
    const Row& r = g_last.rows[k];
    EXPECT_EQ(r.handle, kInputName);
    EXPECT_EQ(r.value.Text(), names[k]);
    ASSERT_EQ(r.index.size(), 2u);
    EXPECT_EQ(r.index[0].Number(), 1);  // hrDeviceIndex
    // The second index value numbers the rows 1, 2 and 3 in walk order.
    EXPECT_EQ(r.index[1].Number(), k + 1);
  }
  ASSERT_EQ(api_.RyMibWalk(session_, kPublic, kInputLevel, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 3u);
  EXPECT_EQ(g_last.rows[0].value.Number(), 250);
  // Negative levels come through as signed 32-bit values.
  EXPECT_EQ(g_last.rows[1].value.Number(), -2);
  // A column with one row, followed by other columns.
  ASSERT_EQ(api_.RyMibWalk(session_, kPublic, kOutputName, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].value.Text(), "Face-down bin");
  // Private columns indexed by the device index and an own column.
  ASSERT_EQ(api_.RyMibWalk(session_, kGuest, kColorantName, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 4u);
  EXPECT_EQ(g_last.rows[3].value.Text(), "black");
  // The fourth row's second index is 4, matching its position in the walk.
  EXPECT_EQ(g_last.rows[3].index[1].Number(), 4);
}

TEST_F(Snmpd, HostResourcesOfTheAgentItself) {
  // snmpd's own Host Resources MIB: uptime (TimeTicks) and memory size, then the storage
  // descriptions column, indexed by hrStorageIndex.
  const MibObjectHandle scalars[] = {0x20000, 0x20007};
  ASSERT_EQ(api_.RyMibGet(session_, kPublic, 2, scalars, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.result, 0);
  ASSERT_EQ(g_last.rows.size(), 2u);
  EXPECT_EQ(g_last.rows[0].value.type, kTagTimeTicks);
  EXPECT_EQ(g_last.rows[1].value.type, kTagInteger);
  EXPECT_GT(g_last.rows[1].value.Number(), 0);
  // The number of storage rows depends on the host, so only their shape is checked.
  ASSERT_EQ(api_.RyMibWalk(session_, kPublic, 0x2000B, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.result, 0);
  ASSERT_FALSE(g_last.rows.empty());
  for (const Row& r : g_last.rows) {
    EXPECT_EQ(r.handle, 0x2000Bu);
    EXPECT_EQ(r.value.type, kTagOctetString);
    ASSERT_EQ(r.index.size(), 1u);
    EXPECT_GT(r.index[0].Number(), 0);
  }
}

TEST_F(Snmpd, SetAndGetByOid) {
  // Setting the variable's name makes the printer give its value.
  std::string name = "PAPER";
  // The buffer has room for the name beyond the MibValue itself, and the vector owns it for the
  // whole case.
  std::vector<uint8_t> storage(sizeof(MibValue) + name.size());
  auto* value = reinterpret_cast<MibValue*>(storage.data());
  value->type = kTagOctetString;
  value->length = static_cast<uint16_t>(name.size());
  std::memcpy(value->bytes, name.data(), name.size());
  MibVarEntry set{kVariableName, value};
  // Set answers through the same response callback as Get.
  ASSERT_EQ(api_.RyMibSet(session_, kGuest, 1, &set, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.result, 0);
  ASSERT_EQ(api_.RyMibGet(session_, kGuest, 1, &kVariableValue, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].value.Text(), "A4");
  // The read-only community may not set.
  ASSERT_EQ(api_.RyMibSet(session_, kPublic, 1, &set, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_LT(g_last.result, 0);

  // One row of the storage table by its index values (device 1, row 2).
  MibValue device{kTagInteger, 4, {1, 0, 0, 0}}, row{kTagInteger, 4, {2, 0, 0, 0}};
  MibRowEntry get{};
  get.handle = kStorageColumn2;
  get.index_count = 2;
  get.index[0] = &device;
  get.index[1] = &row;
  // A get by index values addresses one row without walking the column, and the callback reports
  // those index values back.
  ASSERT_EQ(api_.RyMibGetByOid(session_, kGuest, 1, &get, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.result, 0);
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].handle, kStorageColumn2);
  EXPECT_EQ(g_last.rows[0].value.Number(), 2048);
  ASSERT_EQ(g_last.rows[0].index.size(), 2u);
  EXPECT_EQ(g_last.rows[0].index[1].Number(), 2);

  // A row's column set by its index values, then read back.
  std::string colour = "green";
  std::vector<uint8_t> colour_storage(sizeof(MibValue) + colour.size());
  auto* colour_value = reinterpret_cast<MibValue*>(colour_storage.data());
  colour_value->type = kTagOctetString;
  colour_value->length = static_cast<uint16_t>(colour.size());
  std::memcpy(colour_value->bytes, colour.data(), colour.size());
  MibRowEntry paint{};
  paint.handle = kColorantName;
  paint.value = colour_value;
  paint.index_count = 2;
  paint.index[0] = &device;
  paint.index[1] = &row;
  ASSERT_EQ(api_.RyMibSetByOid(session_, kGuest, 1, &paint, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.thread, LibraryThread());
  EXPECT_EQ(g_last.result, 0);
  // With no value, the same entry becomes a read of the cell just written.
  paint.value = nullptr;
  ASSERT_EQ(api_.RyMibGetByOid(session_, kGuest, 1, &paint, OnRows, 0), 0);
  ASSERT_TRUE(Delivered());
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].value.Text(), "green");
}

TEST_F(Snmpd, TrapsFromSnmptrap) {
  ASSERT_EQ(api_.RyMibRegisterTrap(OnTrap, 0), 0);
  // Only one trap callback may be registered, so a second registration is refused.
  EXPECT_EQ(api_.RyMibRegisterTrap(OnTrap, 0), static_cast<int32_t>(0x80045004u));
  // Sends an enterprise-specific trap (generic 6, specific 3) with one binding whose instance ends
  // in the index values 1 and 2 and whose value is -2.
  ASSERT_EQ(SnmpControl("trap Public .1.3.6.1.2.1.43.5.1 6 3 .1.3.6.1.2.1.43.8.2.1.10.1.2 i -2"),
            "ok");
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.thread, LibraryThread());
  EXPECT_EQ(g_last.result, 0);
  EXPECT_EQ(g_last.community, kPublic);
  EXPECT_EQ(g_last.enterprise, 0x30000u);  // the identifier of the general table
  EXPECT_EQ(g_last.generic, 6);
  EXPECT_EQ(g_last.specific, 3);
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].handle, kInputLevel);
  EXPECT_EQ(g_last.rows[0].value.Number(), -2);
  ASSERT_EQ(g_last.rows[0].index.size(), 2u);
  EXPECT_EQ(g_last.rows[0].index[1].Number(), 2);

  // A community not in the table is marked; an enterprise outside the modules has no handle.
  ASSERT_EQ(SnmpControl("trap stranger .1.3.6.1.4.1.9999 0 0"), "ok");
  ASSERT_TRUE(Delivered());
  // The trap from the unknown community is still delivered, with its mark in the result.
  EXPECT_EQ(g_last.result, static_cast<int32_t>(0x80040000u));
  EXPECT_EQ(g_last.enterprise, kNoObjectHandle);
  EXPECT_EQ(g_last.generic, 0);
  ASSERT_EQ(g_last.rows.size(), 1u);  // a trap without bindings gives one empty entry
  EXPECT_EQ(g_last.rows[0].handle, 0u);
  // Unregistering works once; the second call gets the code seen in the first case.
  EXPECT_EQ(api_.RyMibUnregisterTrap(), 0);
  EXPECT_EQ(api_.RyMibUnregisterTrap(), static_cast<int32_t>(0x80045005u));
}

TEST_F(Snmpd, JobNotifications) {
  // The listener's port comes from the registry; this test uses a port of its own.
  HKEY key;
  // The port value is written before RyMibOpenJobNotify reads it and deleted right after, so it
  // applies only to this open.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMibSettingsKey, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD port = 45867;
  RegSetValueExA(key, kJobNotifyPortValue, 0, REG_DWORD, reinterpret_cast<BYTE*>(&port), sizeof(port));
  // A null callback is refused.
  EXPECT_EQ(api_.RyMibOpenJobNotify(nullptr, 0), static_cast<int32_t>(0x8004300Eu));
  ASSERT_EQ(api_.RyMibOpenJobNotify(OnJob, 0), 0);
  RegDeleteValueA(key, kJobNotifyPortValue);
  RegCloseKey(key);

  // The listener binds the computer's first address, as the library finds it.
  char host[256];
  ASSERT_EQ(gethostname(host, sizeof(host)), 0);
  const hostent* entry = gethostbyname(host);
  ASSERT_NE(entry, nullptr);
  in_addr first;
  // The first address in gethostbyname's list, which is where the script sends the job datagrams.
  std::memcpy(&first, entry->h_addr_list[0], 4);
  // Control command prefix: destination address and port, followed by the datagram in hex.
  const std::string job = std::string("job ") + inet_ntoa(first) + " 45867 ";
  // The name starts 30 bytes after "NAME=" and ends before the last double quote.
  std::string padding = "\"" + std::string(24, ' ');
  std::string ended = "@PJL USTATUS JOB\nEND\nNAME=" + padding + "Report.doc\"\n";
  // Without a line feed, this report must give no callback.
  std::string malformed = "@PJL USTATUS JOB NAME=\"no line feed\"";
  // Callbacks counted before the job datagrams, so the count can later show the malformed one gave
  // none.
  const int callbacks = g_callbacks;
  // The malformed datagram goes first, so the callback awaited below must belong to the ended
  // report.
  ASSERT_EQ(SnmpControl(job + HexBytes(malformed)), "ok");
  ASSERT_EQ(SnmpControl(job + HexBytes(ended)), "ok");
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.thread, LibraryThread());
  // END gives not_end 0, and START below gives 1.
  EXPECT_EQ(g_last.not_end, 0u);
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].handle, 0x100002AAu);
  EXPECT_EQ(g_last.rows[0].value.type, kTagOctetString);
  // The value is as long as the whole report, yet it reads as Report.doc up to its first NUL.
  EXPECT_EQ(g_last.rows[0].value.bytes.size(), ended.size());
  EXPECT_STREQ(reinterpret_cast<const char*>(g_last.rows[0].value.bytes.data()), "Report.doc");
  ASSERT_TRUE(g_last.from_set);
  EXPECT_EQ(g_last.from.sin_addr.s_addr, inet_addr("127.0.0.2"));

  // The next datagram's callback comes after whatever the ones before it brought: one
  // callback each for the two whole reports, none for the malformed one.
  std::string started = "@PJL USTATUS JOB\nSTART\nNAME=" + padding + "Draft\"\n";
  ASSERT_EQ(SnmpControl(job + HexBytes(started)), "ok");
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(g_last.not_end, 1u);
  // Exactly two more callbacks: one for the ended report and one for the started report.
  EXPECT_EQ(g_callbacks, callbacks + 2);
  EXPECT_EQ(api_.RyMibCloseJobNotify(), 0);
}

// Runs a program under this process as its debugger; its debugger output and exit code.
struct Debugged {
  std::vector<std::string> lines;
  // Stays 0xFFFFFFFF if the program could not be started or no exit event came within the waits.
  DWORD exit_code = 0xFFFFFFFF;
};
Debugged RunUnderDebugger(const std::string& program) {
  Debugged out;
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // DEBUG_ONLY_THIS_PROCESS makes this process receive the program's debug events, including its
  // OutputDebugStringA text.
  if (!CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, nullptr, &si, &pi))
    return out;
  DEBUG_EVENT event;
  // Each wait is bounded; if no event arrives within kHungMs, the loop ends with exit_code unset.
  while (WaitForDebugEvent(&event, test::kHungMs)) {
    DWORD status = DBG_CONTINUE;
    if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
      const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
      // Reads only ANSI strings and keeps the text before the first NUL, since the reported length
      // counts the terminator.
      std::string text(info.nDebugStringLength, '\0');
      SIZE_T read = 0;
      if (!info.fUnicode &&
          ReadProcessMemory(pi.hProcess, info.lpDebugStringData, text.data(), text.size(), &read))
        out.lines.push_back(text.substr(0, text.find('\0')));
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
               event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
      // Exceptions other than breakpoints are passed back unhandled so the program's own handling
      // decides; breakpoints are continued.
      status = DBG_EXCEPTION_NOT_HANDLED;
    } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      // These debug events hand over file handles that the debugger must close, or they stay open.
      CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
      CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      out.exit_code = event.u.ExitProcess.dwExitCode;
      // The exit event is continued before the loop ends, so the process can finish.
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
      break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return out;
}

TEST_F(Snmpd, TraceLinesWhenLoggingIsOn) {
  // Another process traces one Get with Logging=1 in rylink.ini; this library steps aside
  // while it runs, since only one library runs on a computer.
  ASSERT_EQ(api_.RyMibTerminate(), 0);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::string ini = std::string(windows) + "\\rylink.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Mib", "Logging", "1", ini.c_str()));
  Debugged run = RunUnderDebugger(Folder() + "qnmib_trace_probe.exe");
  // Deleted before any check, so a failing expectation cannot leave logging switched on.
  DeleteFileA(ini.c_str());
  MibProtoState udp[1] = {{kProtoUdp, 0, 0}};
  // Restarted with UDP only, and the session reopened, because the last case uses session_.
  ASSERT_EQ(api_.RyMibInitialize(1, udp), 0);
  ASSERT_EQ(api_.RyMibOpen(0, 64, &address_, &session_), 0);

  EXPECT_EQ(run.exit_code, 0u);
  int requests = 0, answers = 0, startup = 0;
  for (const std::string& line : run.lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("public"), std::string::npos);  // community names are never traced
    if (line.find("GET REQ     reqID = 0x00010001\n") != std::string::npos) {
      ++requests;
      // rfind at position 0 is a starts-with test: the request line must begin with "> 0001 ".
      EXPECT_EQ(line.rfind("> 0001 ", 0), 0u);
    }
    if (line.find("GET RESP    reqID = 0x00010001\n") != std::string::npos) {
      ++answers;
      EXPECT_EQ(line.rfind("< 0001 ", 0), 0u);
    }
    // Counts the start-up trace that reports one family started.
    startup += line.find("MIBDBUG: WinsockTransport::Start\n  - count = 1") != std::string::npos;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(startup, 1);
}

TEST_F(Snmpd, OurMessagesParseAtTheAgentAndTimeOutWhenItStops) {
  // The agent must have counted no unparsable message across all the earlier cases.
  EXPECT_EQ(SnmpControl("parse-errors"), "ok 0");
  ASSERT_EQ(SnmpControl("stop-agent"), "ok");
  MibTimeout timeout{500, 0};  // taken as 3000 ms
  ASSERT_EQ(api_.RyMibSetTimeout(&timeout), 0);
  DWORD start = GetTickCount();
  ASSERT_EQ(api_.RyMibGet(session_, kPublic, 1, &kProductName, OnResponse, 0), 0);
  // The Get still completes through its callback once the timeout has passed.
  ASSERT_TRUE(Delivered());
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(g_last.result, static_cast<int32_t>(0x800400FFu));
  // A timed-out request has no sender and no community.
  EXPECT_FALSE(g_last.from_set);
  EXPECT_EQ(g_last.community, 0);
  // The timed-out request's handle comes back in a single entry.
  ASSERT_EQ(g_last.rows.size(), 1u);
  EXPECT_EQ(g_last.rows[0].handle, kProductName);
  // 2900 rather than 3000 allows for GetTickCount's coarse resolution.
  EXPECT_GE(elapsed, 2900u);
  EXPECT_EQ(api_.RyMibClose(session_), 0);
  // A closed session cannot be closed a second time.
  EXPECT_EQ(api_.RyMibClose(session_), static_cast<int32_t>(0x80042003u));

  // Stopped and started again in the same load, the library runs its timers on its new
  // window: the next request times out as before.
  ASSERT_EQ(api_.RyMibTerminate(), 0);
  EXPECT_EQ(FindWindowA("QNMibClass", "QNMib"), nullptr);
  // After termination, calls return 0x80000000, the code the refused initialisation got in the
  // first case.
  EXPECT_EQ(api_.RyMibClose(session_), static_cast<int32_t>(0x80000000u));
  MibProtoState udp[1] = {{kProtoUdp, 0, 0}};
  ASSERT_EQ(api_.RyMibInitialize(1, udp), 0);
  ASSERT_EQ(api_.RyMibOpen(0, 64, &address_, &session_), 0);
  ASSERT_EQ(api_.RyMibGet(session_, kPublic, 1, &kProductName, OnResponse, 0), 0);
  ASSERT_TRUE(Delivered());
  // The same timeout code shows that the restarted library's timers fire on its new window.
  EXPECT_EQ(g_last.result, static_cast<int32_t>(0x800400FFu));
}

}  // namespace
}  // namespace zp
