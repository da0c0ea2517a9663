// The model-mismatch notification client against a small notification server of this test:
// QNManagerInterface served over "ncalrpc" and "ncacn_ip_tcp" under Wine's RPC run time,
// with the server's running marker while it should be found.
#include <windows.h>
#include <rpc.h>

#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "agent/win32/model_mismatch_client.h"
#include "agent/portable/model_mismatch_route.h"
#include "agent/win32/notify_binding.h"
#include "contracts/rpc/rpc_protocol_setting.h"
#include "manager_rpc.h"

namespace {

// Filled by the server procedure, which runs on RPC server threads, so every access takes g_lock.
std::mutex g_lock;
std::vector<std::string> g_calls;

}  // namespace

// Memory of the test server's stubs.
extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return LocalAlloc(LMEM_FIXED, size); }
extern "C" void __RPC_USER MIDL_user_free(void* block) { LocalFree(block); }

// The test server's procedure: records the call; "cancel" printers are cancelled.
extern "C" long ManagerModelNotify(handle_t, const char* printer, long kind, const char* user) {
  // Each call is recorded as printer|kind|user. A printer named "cancel" adds 0x10000 to the kind,
  // so kind 1 comes back as 0x10001.
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back(std::string(printer) + "|" + std::to_string(kind) + "|" + user);
  return std::string(printer) == "cancel" ? (kind | 0x10000) : kind;
}

namespace zp {
namespace {

// The RPC functions take non-const strings; the calls here only read them.
RPC_CSTR Text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }

// The swap empties g_calls, so each test sees only its own calls.
std::vector<std::string> TakeCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> calls;
  calls.swap(g_calls);
  return calls;
}

class ModelMismatchClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both sequences get dynamic endpoints, and RpcEpRegisterA below puts them in the endpoint
    // mapper so the client's bindings can find them.
    ASSERT_EQ(RpcServerUseProtseqA(Text("ncalrpc"), 10, nullptr), RPC_S_OK);
    ASSERT_EQ(RpcServerUseProtseqA(Text("ncacn_ip_tcp"), 10, nullptr), RPC_S_OK);
    ASSERT_EQ(RpcServerRegisterIf(QNManagerInterface_v1_0_s_ifspec, nullptr, nullptr), RPC_S_OK);
    ASSERT_EQ(RpcServerInqBindings(&bindings_), RPC_S_OK);
    ASSERT_EQ(RpcEpRegisterA(QNManagerInterface_v1_0_s_ifspec, bindings_, nullptr, Text("")),
              RPC_S_OK);
    // Passing TRUE as the last argument returns at once instead of blocking, so the suite can run
    // while the server listens.
    ASSERT_EQ(RpcServerListen(1, 10, TRUE), RPC_S_OK);
  }
  static void TearDownTestSuite() {
    RpcMgmtStopServerListening(nullptr);
    RpcMgmtWaitServerListen();
    RpcEpUnregister(QNManagerInterface_v1_0_s_ifspec, bindings_, nullptr);
    RpcServerUnregisterIf(nullptr, nullptr, FALSE);
    RpcBindingVectorFree(&bindings_);
  }
  void SetUp() override {
    // The client checks the mapping by this name. The size is non-zero because a mapping backed by
    // the paging file cannot be made with size zero.
    marker_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2,
                                 "QN_MANAGER_RPC_PROCESS");
    ASSERT_NE(marker_, nullptr);
    // Drops calls left over from an earlier test.
    TakeCalls();
  }
  void TearDown() override {
    if (marker_) CloseHandle(marker_);
  }

  static AgentNotifyTarget Target(const std::string& computer, const std::string& user) {
    AgentNotifyTarget target = {};
    lstrcpynA(target.computer, computer.c_str(), sizeof(target.computer));
    lstrcpynA(target.user, user.c_str(), sizeof(target.user));
    return target;
  }
  // The lower-case form checks that this computer is recognised whatever the case of its name.
  static std::string OwnName(bool lower) {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof(name);
    GetComputerNameA(name, &size);
    std::string text = name;
    for (char& c : text) c = lower ? static_cast<char>(std::tolower(c)) : c;
    return text;
  }

  static RPC_BINDING_VECTOR* bindings_;
  HANDLE marker_ = nullptr;
};
RPC_BINDING_VECTOR* ModelMismatchClient::bindings_;

TEST_F(ModelMismatchClient, ThisComputerIsAskedOverLocalRpcWithTheOwnersName) {
  // An empty computer name goes to this computer. The expected calls show an empty user arriving
  // at the server as "GUEST".
  EXPECT_EQ(NotifyModelMismatch("Printer A", 2, Target("", "alice")), 2);
  EXPECT_EQ(NotifyModelMismatch("cancel", 1, Target(OwnName(true), "")), 0x10001);
  EXPECT_EQ(NotifyModelMismatch("Printer B", 1, Target(OwnName(false), "bob")), 1);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Printer A|2|alice", "cancel|1|GUEST",
                                                    "Printer B|1|bob"}));
}

TEST_F(ModelMismatchClient, WithoutTheServersMarkerThisComputerIsNotAsked) {
  // With the marker closed, no attempt reaches the server: the result is 0 and nothing is
  // recorded.
  CloseHandle(marker_);
  marker_ = nullptr;
  EXPECT_EQ(NotifyModelMismatch("Printer A", 2, Target("", "alice")), 0);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(ModelMismatchClient, AnotherComputerIsAskedOverTheNetworkProtocols) {
  // "localhost" is not the own name: a remote call over ncacn_ip_tcp, which the test
  // server serves; the marker plays no part.
  CloseHandle(marker_);
  marker_ = nullptr;
  EXPECT_EQ(NotifyModelMismatch("Printer C", 2, Target("localhost", "carol")), 2);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Printer C|2|carol"});
}

TEST_F(ModelMismatchClient, ProbesTheComputersProtocolList) {
  // The test bed lists ncalrpc, ncacn_ip_tcp and ncacn_np.
  EXPECT_EQ(ProbeRpcProtocols(kRpcClientProtocols, kNotifyProbedProtocols),
            kRpcProtocolLocal | kRpcProtocolTcp);
  // Of the six requested bits, only the sequences the list names come back.
  EXPECT_EQ(ProbeRpcProtocols(kRpcClientProtocols, 0x3F), kRpcProtocolLocal | kRpcProtocolTcp | kRpcProtocolNamedPipe);
  // SPX is not in the server list, so nothing is allowed.
  EXPECT_EQ(ProbeRpcProtocols(kRpcServerProtocols, kRpcProtocolSpx), 0);
}

// What the binding asked of the run time's authentication setting.
struct AuthRequest {
  bool principal, identity;
  unsigned long level, service, authorization;
  bool quality;
  RPC_SECURITY_QOS qos;
};
std::vector<AuthRequest> g_auth_requests;
RPC_STATUS g_auth_answer = RPC_S_OK;

// Handed to MakeNotifyBinding as its authentication setter. It copies the QoS structure because
// the pointer belongs to the caller, then returns g_auth_answer.
RPC_STATUS RPC_ENTRY RecordAuthInfo(RPC_BINDING_HANDLE, RPC_CSTR principal, unsigned long level,
                                    unsigned long service, RPC_AUTH_IDENTITY_HANDLE identity,
                                    unsigned long authorization, RPC_SECURITY_QOS* quality) {
  AuthRequest request = {principal != nullptr, identity != nullptr, level, service,
                         authorization, quality != nullptr, {}};
  if (quality) request.qos = *quality;
  g_auth_requests.push_back(request);
  return g_auth_answer;
}

TEST(NotifyBinding, ThisComputerOnlyLetsTheServerIdentifyTheAgent) {
  g_auth_requests.clear();
  // A binding comes back for both answers, so exactly two requests are recorded.
  for (RPC_STATUS answer : {RPC_S_OK, RPC_S_UNKNOWN_AUTHN_SERVICE}) {
    g_auth_answer = answer;
    handle_t binding = nullptr;
    // A run time that refuses the setting still gives the binding: the call is made.
    ASSERT_EQ(MakeNotifyBinding({"ncalrpc", "", false}, &binding, RecordAuthInfo), RPC_S_OK);
    ASSERT_NE(binding, nullptr);
    RpcBindingFree(&binding);
  }
  ASSERT_EQ(g_auth_requests.size(), 2u);
  for (const AuthRequest& request : g_auth_requests) {
    EXPECT_FALSE(request.principal);
    EXPECT_FALSE(request.identity);  // the process's own token, no explicit credentials
    EXPECT_EQ(request.level, static_cast<unsigned long>(RPC_C_AUTHN_LEVEL_PKT_PRIVACY));
    EXPECT_EQ(request.service, static_cast<unsigned long>(RPC_C_AUTHN_WINNT));
    EXPECT_EQ(request.authorization, static_cast<unsigned long>(RPC_C_AUTHZ_NONE));
    ASSERT_TRUE(request.quality);
    EXPECT_EQ(request.qos.Version, static_cast<unsigned long>(RPC_C_SECURITY_QOS_VERSION));
    EXPECT_EQ(request.qos.ImpersonationType, static_cast<unsigned long>(RPC_C_IMP_LEVEL_IDENTIFY));
    EXPECT_EQ(request.qos.IdentityTracking, static_cast<unsigned long>(RPC_C_QOS_IDENTITY_STATIC));
  }
}

TEST(NotifyBinding, AnotherComputerGetsNoAuthentication) {
  g_auth_requests.clear();
  g_auth_answer = RPC_S_OK;
  for (const char* sequence : {"ncacn_ip_tcp", "ncacn_np", "ncacn_spx"}) {
    handle_t binding = nullptr;
    ASSERT_EQ(MakeNotifyBinding({sequence, "elsewhere", true}, &binding, RecordAuthInfo), RPC_S_OK)
        << sequence;
    RpcBindingFree(&binding);
  }
  // Remote bindings never call the setter.
  EXPECT_TRUE(g_auth_requests.empty());
}

// What the run time reports for the bindings the calls use.
TEST(NotifyBinding, TheRunTimeReportsWhatTheBindingsCarry) {
  RPC_SECURITY_QOS qos = {};
  unsigned long level = 0, service = 0, authorization = 0;
  handle_t binding = nullptr;
  ASSERT_EQ(MakeNotifyBinding({"ncacn_ip_tcp", "elsewhere", true}, &binding), RPC_S_OK);
  // With no authentication set, the run time answers RPC_S_BINDING_HAS_NO_AUTH for the remote
  // binding.
  EXPECT_EQ(RpcBindingInqAuthInfoExA(binding, nullptr, &level, &service, nullptr, &authorization,
                                     RPC_C_SECURITY_QOS_VERSION, &qos),
            RPC_S_BINDING_HAS_NO_AUTH);
  RpcBindingFree(&binding);

  // This computer: the identify-only level where the run time keeps it; Wine's refuses the
  // setting and reports none (the calls of ModelMismatchClient are made all the same).
  ASSERT_EQ(MakeNotifyBinding({"ncalrpc", "", false}, &binding), RPC_S_OK);
  const RPC_STATUS read = RpcBindingInqAuthInfoExA(binding, nullptr, &level, &service, nullptr,
                                                   &authorization, RPC_C_SECURITY_QOS_VERSION,
                                                   &qos);
  // Both outcomes are accepted, since the run time may refuse the setting.
  if (read == RPC_S_OK) {
    EXPECT_EQ(service, static_cast<unsigned long>(RPC_C_AUTHN_WINNT));
    EXPECT_EQ(qos.ImpersonationType, static_cast<unsigned long>(RPC_C_IMP_LEVEL_IDENTIFY));
  } else {
    EXPECT_EQ(read, RPC_S_BINDING_HAS_NO_AUTH);
  }
  RpcBindingFree(&binding);
}

}  // namespace
}  // namespace zp
