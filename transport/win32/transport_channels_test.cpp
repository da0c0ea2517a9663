// The transport between two real processes, over each channel class: this test and
// transport_peer.exe, which it starts.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/win32/end_point_wake.h"
#include "transport/win32/transport_address.h"
#include "transport/win32/transport_messages.h"
#include "transport/win32/transport_sockets.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

// Resends of a request whose peer should answer: with 2 s between them, enough for a busy
// machine's peer to take a minute.
constexpr uint32_t kAnswerResends = test::kHungMs / 2000;

struct Reply {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int32_t status = 0;
  uint32_t sequence = 0;
  PTAddress sender{};
  std::vector<uint8_t> data;
  ~Reply() { CloseHandle(done); }
  bool Wait(DWORD ms = test::kHungMs) { return WaitForSingleObject(done, ms) == WAIT_OBJECT_0; }
};

void OnReply(void* context, PTSocket*, const PTAddress* sender, int32_t status, uint32_t sequence,
             const void* data, uint32_t length) {
  auto* r = static_cast<Reply*>(context);
  r->status = status;
  r->sequence = sequence;
  r->sender = *sender;
  r->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  SetEvent(r->done);
}

// Notifications this process received, with a signal for each.
struct Notifications {
  CRITICAL_SECTION lock;
  HANDLE arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::vector<std::pair<PTAddress, std::vector<uint8_t>>> items;
  Notifications() { InitializeCriticalSection(&lock); }
  // Waits for a notification with the given code; returns its message bytes.
  bool Take(uint32_t code, std::vector<uint8_t>* message, DWORD ms = test::kHungMs) {
    const DWORD end = GetTickCount() + ms;
    for (;;) {
      EnterCriticalSection(&lock);
      for (size_t i = 0; i < items.size(); ++i) {
        UnpackedMessage m;
        if (UnpackMessage(items[i].second.data(), items[i].second.size(), &m) == 0 &&
            m.header.code == code) {
          *message = items[i].second;
          items.erase(items.begin() + static_cast<ptrdiff_t>(i));
          LeaveCriticalSection(&lock);
          return true;
        }
      }
      LeaveCriticalSection(&lock);
      const DWORD now = GetTickCount();
      if (static_cast<int32_t>(end - now) <= 0) return false;
      WaitForSingleObject(arrived, end - now);
    }
  }
};

void OnNotify(void* context, PTSocket*, const PTAddress* sender, uint32_t, const void* data,
              uint32_t length) {
  auto* n = static_cast<Notifications*>(context);
  EXPECT_EQ(PT_IsDispatcherThread(), 1);  // callbacks run on the dispatcher thread
  EnterCriticalSection(&n->lock);
  n->items.push_back({*sender, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                    static_cast<const uint8_t*>(data) + length)});
  LeaveCriticalSection(&n->lock);
  SetEvent(n->arrived);
}

// Fixed ids of the peers: below the automatic range, so that no other process's automatic
// end-point can hold one while the tests run beside others.
constexpr uint32_t kFixedPeerId = kFirstAutomaticEndpoint - 100;

std::string PeerPath() { return test::ProgramPath("transport_peer.exe"); }

class TwoProcesses : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("ZP_TRANSPORT_CHANNEL", GetParam());
    ASSERT_GT(PT_OpenSocket(nullptr, nullptr, &socket_), 0);
    PTAddress own{};
    ASSERT_EQ(socket_->channel->GetAddress(&own), 0);
    own_id_ = own.id;
    PT_SetNotifyCallback(socket_, &OnNotify, &notifications_);
  }
  void TearDown() override {
    for (PROCESS_INFORMATION& pi : peers_) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
        Send(PeerAddress(pi.dwProcessId), 4, 0);
        if (WaitForSingleObject(pi.hProcess, test::kHungMs) != WAIT_OBJECT_0)
          TerminateProcess(pi.hProcess, 1);
      }
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    PT_CloseSocket(socket_);
  }

  // Starts a peer on id (0: automatic) and waits for it to name its end-point.
  PTAddress StartPeer(uint32_t id, const char* option = "") {
    std::string command = "\"" + PeerPath() + "\" " + std::to_string(id) + " " +
                          std::to_string(own_id_) + " " + option;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    peers_.push_back(pi);
    std::vector<uint8_t> ready;
    PTAddress peer{};
    // A loaded machine can take long to start a process; a peer that ended is reported at once.
    bool started = false;
    for (int waited = 0; !started && waited < static_cast<int>(test::kHungMs); waited += 500) {
      started = notifications_.Take(0x40000099, &ready, 500);
      DWORD code = STILL_ACTIVE;
      if (!started && GetExitCodeProcess(pi.hProcess, &code) && code != STILL_ACTIVE) {
        ADD_FAILURE() << "the peer ended with " << code << " before it named its end-point";
        return peer;
      }
    }
    if (!started) {
      ADD_FAILURE() << "the peer did not start";
      return peer;
    }
    UnpackedMessage m;
    UnpackMessage(ready.data(), ready.size(), &m);
    peer.Set(".", m.header.result);
    peer_ids_.push_back({pi.dwProcessId, peer.id});
    return peer;
  }
  PTAddress PeerAddress(DWORD process) {
    PTAddress a{};
    for (auto& p : peer_ids_)
      if (p.first == process) a.Set(".", p.second);
    return a;
  }
  uint32_t Send(const PTAddress& to, uint32_t code, uint32_t param, Reply* reply = nullptr,
                uint32_t list_count = 0, const PropertyList* lists = nullptr) {
    return PT_RequestMessage(socket_, &to, code, 11, 12, "text", param, list_count, lists,
                             reply ? &OnReply : nullptr, reply);
  }

  PTSocket* socket_ = nullptr;
  uint32_t own_id_ = 0;
  Notifications notifications_;
  std::vector<PROCESS_INFORMATION> peers_;
  std::vector<std::pair<DWORD, uint32_t>> peer_ids_;
};

TEST_P(TwoProcesses, RequestReplyAndNotification) {
  PT_SetResponseTimeout(socket_, 2000, kAnswerResends);
  const PTAddress peer = StartPeer(kFixedPeerId);
  EXPECT_EQ(peer.id, kFixedPeerId);
  const uint8_t raw[] = {0, 1, 2, 0xFF};
  PropertyValue values[] = {{kValueText, 0, reinterpret_cast<uintptr_t>("\x95\x5C name")},
                            {kValueBytes, 4, reinterpret_cast<uintptr_t>(raw)},
                            {2, 4, 0xDEADBEEF}};
  PropertyList lists[] = {{0, 0, 3, values}, {5, 0, 0, nullptr}};
  EXPECT_EQ(PT_IsDispatcherThread(), 0);
  Reply reply;
  const uint32_t sequence = Send(peer, 2, static_cast<uint32_t>(-1801), &reply, 2, lists);
  ASSERT_NE(sequence, 0u);
  ASSERT_TRUE(reply.Wait());
  EXPECT_EQ(reply.status, -1801);
  EXPECT_EQ(reply.sequence, sequence);
  EXPECT_EQ(reply.sender.id, peer.id);
  UnpackedMessage m;
  ASSERT_EQ(PT_UnpackMessage(reply.data.data(), static_cast<uint32_t>(reply.data.size()), &m), 0);
  EXPECT_EQ(m.header.code, 0x20000002u);
  EXPECT_EQ(m.header.param, sequence);
  EXPECT_STREQ(m.header.text, "text");
  ASSERT_EQ(m.list_count(), 2u);
  uint32_t bytes = 0;
  PropertyList* expected = PT_CopyPropertyLists(lists, 2, &bytes);
  EXPECT_EQ(PT_ComparePropertyLists(2, m.list_data(), expected), 0);
  LocalFree(expected);

  std::vector<uint8_t> notification;
  ASSERT_TRUE(notifications_.Take(0x40000002, &notification));
  ASSERT_EQ(UnpackMessage(notification.data(), notification.size(), &m), 0);
  EXPECT_EQ(m.header.result, 7u);
  EXPECT_EQ(m.list_count(), 2u);
}

TEST_P(TwoProcesses, LostFramesAreResentAndDuplicatesDropped) {
  // The peer's first reply is lost; the test's own first request frame too.
  const PTAddress peer = StartPeer(kFixedPeerId + 1, "drop-first-reply");
  PT_SetResponseTimeout(socket_, 150, kAnswerResends * 2000 / 150);
  struct Drop {
    static bool FirstRequest(void* armed, const PTAddress&, const uint8_t* frame, uint32_t) {
      if (frame[2] != kFrameRequest || !*static_cast<bool*>(armed)) return false;
      *static_cast<bool*>(armed) = false;
      return true;
    }
  };
  bool armed = true;
  SetTransportWriteFilter(&Drop::FirstRequest, &armed);
  Reply lost_request;
  ASSERT_NE(Send(peer, 1, 0, &lost_request), 0u);
  ASSERT_TRUE(lost_request.Wait());
  EXPECT_EQ(lost_request.status, 0);  // resent after 150 ms, then delivered
  EXPECT_FALSE(armed) << "the first request was never dropped";
  SetTransportWriteFilter(nullptr, nullptr);
  // The peer answered at once, its reply was lost: the resent request is answered from the
  // stored reply. Both requests were delivered once each.
  Reply count;
  ASSERT_NE(Send(peer, 5, 0, &count), 0u);
  ASSERT_TRUE(count.Wait());
  EXPECT_EQ(count.status, 2);
}

TEST_P(TwoProcesses, WritersWithoutWakeEventsAreReadAtThePoll) {
  // Neither process sets the receiver's wake event, as a sender on another computer would
  // not: every frame (the peer's start notice, the request, the reply) is read at the
  // receiver's next poll instead, and the exchange completes as before.
  PT_SetResponseTimeout(socket_, 2000, kAnswerResends);
  SetEndPointWakeSignalling(false);
  const PTAddress peer = StartPeer(0, "no-wake");
  Reply reply;
  const uint32_t sequence = Send(peer, 1, 5, &reply);
  const bool answered = sequence != 0 && reply.Wait();
  SetEndPointWakeSignalling(true);
  ASSERT_TRUE(answered) << "no answer without the wake signal (sequence " << sequence << ")";

  EXPECT_EQ(reply.status, 5);
  EXPECT_EQ(reply.sequence, sequence);
  EXPECT_EQ(reply.sender.id, peer.id);
}

void OnRequest(void* context, PTSocket*, const PTAddress*, uint32_t, const void*, uint32_t) {
  SetEvent(static_cast<HANDLE>(context));
}

TEST_P(TwoProcesses, ClosedEndPointIsGoneAndItsFixedIdFreeAtOnce) {
  // This socket writes to an end-point of a fixed id (a writer may keep the destination
  // open between writes), which then closes: the id can be opened again at once, the new
  // end-point gets what is sent to it, and once it closes too it is gone for the writer.
  PTAddress fixed{};
  fixed.Set(".", kFixedPeerId + 5);
  HANDLE arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (int round = 0; round < 2; ++round) {
    PTSocket* owner = nullptr;
    ASSERT_EQ(PT_OpenSocket(&fixed, nullptr, &owner), static_cast<int32_t>(kFixedPeerId + 5)) << round;
    PT_SetServiceCallback(owner, &OnRequest, arrived);
    EXPECT_EQ(PT_IsAddressAlive(socket_, &fixed), 1);
    ASSERT_NE(Send(fixed, 1, 0), 0u);
    EXPECT_EQ(WaitForSingleObject(arrived, test::kHungMs), WAIT_OBJECT_0) << round;
    PT_CloseSocket(owner);
  }
  EXPECT_EQ(Send(fixed, 1, 0), 0u);
  EXPECT_EQ(GetLastError(), 1062u);
  EXPECT_EQ(PT_IsAddressAlive(socket_, &fixed), 0);
  CloseHandle(arrived);
}

TEST_P(TwoProcesses, FailuresOfTheWay) {
  // No such end-point.
  const PTAddress absent = [] {
    PTAddress a{};
    a.Set(".", 0x7777);
    return a;
  }();
  EXPECT_EQ(Send(absent, 1, 0), 0u);
  EXPECT_EQ(GetLastError(), 1062u);
  EXPECT_EQ(PT_IsAddressAlive(socket_, &absent), 0);

  const PTAddress peer = StartPeer(kFixedPeerId + 2);
  EXPECT_EQ(PT_IsAddressAlive(socket_, &peer), 1);
  // Too large for the channel: refused before anything is written.
  std::vector<uint8_t> big(10300, 0x5A);
  PropertyValue value{kValueBytes, static_cast<uint16_t>(big.size()),
                      reinterpret_cast<uintptr_t>(big.data())};
  PropertyList list{0, 0, 1, &value};
  EXPECT_EQ(Send(peer, 1, 0, nullptr, 1, &list), 0u);
  EXPECT_EQ(GetLastError(), 1743u);
  if (std::strcmp(GetParam(), "mailslot") == 0) {
    // To another computer a datagram holds at most 400 bytes.
    PTAddress remote{};
    remote.Set("OTHERHOST", 2);
    value.length = 400 - 20 - 20 - 60 - 16 - 8 + 1;
    EXPECT_EQ(Send(remote, 1, 0, nullptr, 1, &list), 0u);
    EXPECT_EQ(GetLastError(), 1743u);
  }
  // A fixed id that is taken.
  PTAddress taken = peer;
  PTSocket* second = nullptr;
  EXPECT_EQ(PT_OpenSocket(&taken, nullptr, &second), -183);

  // The peer dies while a request waits for its reply: the request ends with -1053 after
  // its resends, whether or not its acknowledgement came first.
  PT_SetResponseTimeout(socket_, 200, 1);
  Reply unanswered;
  const uint32_t sequence = Send(peer, 3, 0, &unanswered);
  ASSERT_NE(sequence, 0u);
  TerminateProcess(peers_.back().hProcess, 9);
  WaitForSingleObject(peers_.back().hProcess, test::kHungMs);
  ASSERT_TRUE(unanswered.Wait());
  EXPECT_EQ(unanswered.status, -1053);
  EXPECT_EQ(unanswered.sequence, sequence);
  EXPECT_EQ(PT_IsAddressAlive(socket_, &peer), 0);
  EXPECT_EQ(Send(peer, 1, 0), 0u);
  EXPECT_EQ(GetLastError(), 1062u);
}

TEST_P(TwoProcesses, AutomaticEndPointsGetDifferentIds) {
  // Opened back to back they start from the same tick; the second moves on.
  PTSocket* a = nullptr;
  PTSocket* b = nullptr;
  const int32_t ia = PT_OpenSocket(nullptr, nullptr, &a);
  const int32_t ib = PT_OpenSocket(nullptr, nullptr, &b);
  EXPECT_GE(ia, 2001);
  EXPECT_GE(ib, 2001);
  EXPECT_NE(ia, ib);
  PT_CloseSocket(a);
  PT_CloseSocket(b);
  const PTAddress peer = StartPeer(0);
  EXPECT_GE(peer.id, 2001u);
  EXPECT_NE(peer.id, own_id_);
}

TEST_P(TwoProcesses, GarbageOnTheChannelIsDropped) {
  PT_SetResponseTimeout(socket_, 2000, kAnswerResends);
  const PTAddress peer = StartPeer(kFixedPeerId + 3);
  char name[64];
  if (std::strcmp(GetParam(), "mailslot") == 0) {
    // Anyone may write to a mailslot: datagrams too short to be frames, and a frame of an
    // unknown version, reach the peer ahead of the real request.
    wsprintfA(name, "\\\\.\\mailslot\\Kel%04x.zp2", peer.id);
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t junk[40] = {'x'};
    DWORD written = 0;
    for (DWORD n : {1u, 19u, 31u, 40u}) WriteFile(h, junk, n, &written, nullptr);
    CloseHandle(h);
  } else {
    // Anyone may write to a section: a queue header that does not add up is reset.
    wsprintfA(name, "KELVO_ZERAPATH2_%04x.map", peer.id);
    HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    ASSERT_NE(section, nullptr);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 8192));
    ASSERT_NE(view, nullptr);
    const uint32_t corrupt[] = {18825, 8192, 9000, 70000};
    std::memcpy(view, corrupt, sizeof(corrupt));
    UnmapViewOfFile(view);
    CloseHandle(section);
  }
  Reply reply;
  ASSERT_NE(Send(peer, 1, 5, &reply), 0u);
  ASSERT_TRUE(reply.Wait());
  EXPECT_EQ(reply.status, 5);
}

// Automatic ids from a tick the test sets: ticks up to 2000 are read again 50 ms later, and
// a taken id moves on, 0xFFFF to 2001.
struct Ticks {
  static DWORD Next() { return values[next < 3 ? next++ : 2]; }
  static DWORD values[3];
  static int next;
};
DWORD Ticks::values[3];
int Ticks::next;

TEST_P(TwoProcesses, AutomaticIdsFromTheTick) {
  Ticks::values[0] = 0x107D0;  // low 16 bits 2000: too low, read again
  Ticks::values[1] = 0x2FFFF;
  Ticks::values[2] = 0x2FFFF;
  Ticks::next = 0;
  SetEndpointTickSource(&Ticks::Next);
  PTSocket* first = nullptr;
  PTSocket* second = nullptr;
  const int32_t a = PT_OpenSocket(nullptr, nullptr, &first);
  const int32_t b = PT_OpenSocket(nullptr, nullptr, &second);
  SetEndpointTickSource(nullptr);
  EXPECT_EQ(Ticks::next, 3);
  EXPECT_EQ(a, 0xFFFF);
  EXPECT_EQ(b, 2001);  // 0xFFFF is taken by the first
  PT_CloseSocket(first);
  PT_CloseSocket(second);
}

INSTANTIATE_TEST_SUITE_P(Channels, TwoProcesses, ::testing::Values("mailslot", "shared"));

// A service callback that holds the dispatcher thread until it is released.
struct HeldCallback {
  HANDLE arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD thread = 0;
  ~HeldCallback() {
    CloseHandle(arrived);
    CloseHandle(release);
  }
};

void HoldTheDispatcher(void* context, PTSocket*, const PTAddress*, uint32_t, const void*,
                       uint32_t) {
  auto* held = static_cast<HeldCallback*>(context);
  held->thread = GetCurrentThreadId();
  SetEvent(held->arrived);
  WaitForSingleObject(held->release, test::kHungMs);
}

// The stop's wait shortened for one test, and the shipped wait again when the test ends,
// whether it passed or failed: the later tests of the program stop with the whole wait.
class DispatcherShutdown : public ::testing::Test {
 protected:
  void TearDown() override { SetTransportStopWait(kTransportStopWaitMs); }
};

// The shutdown says whether the dispatcher thread has ended: yes when none ran or its
// callbacks returned; no when a callback outlives the stop's wait (shortened here from
// 10 s). That thread ends once its callback returns, and the next socket starts a new
// dispatcher.
TEST_F(DispatcherShutdown, SaysWhetherTheThreadEnded) {
  EXPECT_NE(PT_ShutdownTransport(), 0);
  EXPECT_NE(PT_ShutdownTransport(), 0);  // none runs
  SetTransportStopWait(200);
  PTSocket* server = nullptr;
  PTSocket* client = nullptr;
  const int32_t server_id = PT_OpenSocket(nullptr, nullptr, &server);
  ASSERT_GT(server_id, 0);
  ASSERT_GT(PT_OpenSocket(nullptr, nullptr, &client), 0);
  HeldCallback held;
  PT_SetServiceCallback(server, &HoldTheDispatcher, &held);
  PTAddress to{};
  to.Set(".", static_cast<uint32_t>(server_id));
  ASSERT_NE(PT_RequestMessage(client, &to, 1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
            0u);
  ASSERT_EQ(WaitForSingleObject(held.arrived, test::kHungMs), WAIT_OBJECT_0);
  PT_CloseSocket(client);
  PT_CloseSocket(server);

  EXPECT_EQ(PT_ShutdownTransport(), 0);
  SetEvent(held.release);
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, held.thread);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, test::kHungMs), WAIT_OBJECT_0);
  CloseHandle(thread);

  PTSocket* later = nullptr;
  ASSERT_GT(PT_OpenSocket(nullptr, nullptr, &later), 0);
  EXPECT_EQ(PT_IsDispatcherThread(), 0);
  PT_CloseSocket(later);
  EXPECT_NE(PT_ShutdownTransport(), 0);
}

TEST(SocketFunctions, TableVersionAndSize) {
  PTSocketFunctions table{};
  EXPECT_EQ(PT_GetSocketFunctions(0x300, sizeof(table), &table), -1150);
  EXPECT_EQ(table.version, 256u);
  EXPECT_EQ(table.size, sizeof(table));
  EXPECT_EQ(table.OpenSocket, nullptr);
  EXPECT_EQ(PT_GetSocketFunctions(256, sizeof(table) - 1, &table), -122);
  EXPECT_EQ(PT_GetSocketFunctions(256, sizeof(table), &table), 0);
  EXPECT_EQ(table.SendRequest, &PT_SendRequest);
  EXPECT_EQ(table.SetResponseTimeout, &PT_SetResponseTimeout);
}

TEST(SocketFunctions, AgentExportsByOrdinal) {
  // A program that links the .def fragment exports the four functions by name and ordinal.
  HMODULE peer = LoadLibraryExA(PeerPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(peer, nullptr);
  const char* names[] = {"PT_GetSocketFunctions", "PT_SetNotifyCallback", "PT_SetResponseTimeout",
                         "PT_SetServiceCallback"};
  for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
    FARPROC by_name = GetProcAddress(peer, names[ordinal - 1]);
    EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(peer, MAKEINTRESOURCEA(ordinal)), by_name) << ordinal;
  }
  FreeLibrary(peer);
}

TEST(ChannelSecurity, EveryoneMayUseTheMutex) {
  SetEnvironmentVariableA("ZP_TRANSPORT_CHANNEL", "shared");
  PTSocket* socket = nullptr;
  const int32_t id = PT_OpenSocket(nullptr, nullptr, &socket);
  ASSERT_GT(id, 0);
  char name[64];
  wsprintfA(name, "KELVO_ZERAPATH2_%04x.mtx", id);
  HANDLE mutex = OpenMutexA(READ_CONTROL | SYNCHRONIZE, FALSE, name);
  ASSERT_NE(mutex, nullptr);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1u);
  ACCESS_ALLOWED_ACE* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Mask, static_cast<DWORD>(MUTEX_ALL_ACCESS));
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &everyone));
  EXPECT_TRUE(EqualSid(&ace->SidStart, everyone));
  FreeSid(everyone);
  LocalFree(descriptor);
  CloseHandle(mutex);
  PT_CloseSocket(socket);
}

TEST(PropertyValueBlocks, AllocationAndArguments) {
  PropertyValue* text = PT_AllocPropertyValue(kValueText, 0, reinterpret_cast<uintptr_t>("abc"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->length, 4u);
  EXPECT_STREQ(ValueText(*text), "abc");
  PropertyValue* values = PT_AllocPropertyValuesFromArgs(
      2, 2u, 4u, static_cast<uintptr_t>(77), 4u, 2u, reinterpret_cast<uintptr_t>("xy"));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0].value, 77u);
  EXPECT_EQ(std::memcmp(ValueBytes(values[1]), "xy", 2), 0);
  SetLastError(5);
  EXPECT_EQ(PT_AllocPropertyValues(0, values), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  LocalFree(text);
  LocalFree(values);

  PTMessageHeader header = MakeMessageHeader(1, 0, 0, nullptr, 0, 0, 0);
  uint32_t size = 0;
  void* message = PT_BuildMessage(&header, nullptr, &size);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(size, 60u);
  EXPECT_EQ(PT_ValidateMessage(message, size), 0);
  EXPECT_EQ(PT_ValidateMessage(message, size + 1), -1);
  LocalFree(message);
}

}  // namespace
}  // namespace zp
