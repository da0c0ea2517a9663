// The agent's window station under Wine: its access list, and a station of its name that
// another process made first is never joined.
#include "agent/win32/service_desktop.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

constexpr char kReleaseEvent[] = "zp_service_desktop_test_release";

// The access-allowed entries of a descriptor's DACL as (SID is system / administrators,
// mask); false when it has no DACL.
struct Entry {
  bool system, administrators;
  ACCESS_MASK mask;
};
bool DaclEntries(PSECURITY_DESCRIPTOR descriptor, std::vector<Entry>* entries) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr, administrators = nullptr;
  AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                           0, 0, 0, &administrators);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      entries->push_back({false, false, 0});
      continue;
    }
    PSID sid = &ace->SidStart;
    entries->push_back({EqualSid(sid, system) != FALSE, EqualSid(sid, administrators) != FALSE,
                        ace->Mask});
  }
  FreeSid(system);
  FreeSid(administrators);
  return true;
}

void ExpectSystemAndAdministratorsOnly(const std::vector<Entry>& entries, ACCESS_MASK full) {
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].system);
  EXPECT_EQ(entries[0].mask & full, full);
  EXPECT_TRUE(entries[1].administrators);
  EXPECT_EQ(entries[1].mask & full, full);
}

std::string ObjectName(HANDLE object) {
  char name[256] = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationA(object, UOI_NAME, name, sizeof name - 1, &needed)) return "";
  return name;
}

// The station read back gives the system and Administrators full access and nobody else
// any. Wine keeps no security descriptor for window stations and desktops (it reads back
// one without a DACL and admits every caller): there the same descriptor is read back from
// an event made with it, which Wine keeps.
TEST(ServiceDesktop, TheStationAdmitsTheSystemAndAdministratorsOnly) {
  const std::string name = "zp_station_acl_" + std::to_string(GetCurrentProcessId());
  bool existed = true;
  HWINSTA station = CreateOwnWindowStation(name.c_str(), &existed);
  ASSERT_NE(station, nullptr) << GetLastError();
  EXPECT_FALSE(existed) << "a new station was reported as existing";
  alignas(DWORD) BYTE descriptor[1024] = {};
  SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ASSERT_TRUE(GetUserObjectSecurity(station, &which, descriptor, sizeof descriptor, &needed));
  std::vector<Entry> entries;
  if (DaclEntries(descriptor, &entries)) {
    ExpectSystemAndAdministratorsOnly(entries, kStationFullAccess);
  } else {
    for (ACCESS_MASK full : {kStationFullAccess, kDesktopFullAccess}) {
      SystemAndAdministratorsOnly security(full);
      ASSERT_NE(security.Attributes(), nullptr);
      HANDLE event = CreateEventA(security.Attributes(), TRUE, FALSE, nullptr);
      ASSERT_NE(event, nullptr);
      std::memset(descriptor, 0, sizeof descriptor);
      ASSERT_TRUE(GetKernelObjectSecurity(event, DACL_SECURITY_INFORMATION, descriptor,
                                          sizeof descriptor, &needed));
      entries.clear();
      ASSERT_TRUE(DaclEntries(descriptor, &entries));
      ExpectSystemAndAdministratorsOnly(entries, full);
      CloseHandle(event);
    }
  }
  // A second creation of that name finds it taken.
  EXPECT_EQ(CreateOwnWindowStation(name.c_str(), &existed), nullptr);
  EXPECT_TRUE(existed) << "the second creation did not say the name was taken";

  CloseWindowStation(station);
}

struct Entered {
  bool ok = false;
  std::string name, process_station, thread_station;
};

DWORD WINAPI EnterOnThread(void* context) {
  auto* entered = static_cast<Entered*>(context);
  entered->ok = EnterServiceDesktop(&entered->name);
  entered->process_station = ObjectName(GetProcessWindowStation());
  entered->thread_station = ObjectName(GetThreadDesktop(GetCurrentThreadId()));
  return 0;
}

// Another process makes "QNAgntNT" first (with default security, open to everyone): the
// agent makes a station of another name, its own, and never joins that one.
TEST(ServiceDesktop, AStationAnotherProcessMadeFirstIsNotJoined) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, kReleaseEvent);
  ASSERT_NE(release, nullptr);
  test::ChildProcess holder;
  ASSERT_TRUE(test::StartProgram(&holder, "agent_service_desktop_test.exe",
                                 std::string("--hold-station ") + kServiceStationName));
  std::string line;
  ASSERT_TRUE(holder.ReadLine(&line, test::kHungMs));
  ASSERT_EQ(line, "held");

  Entered entered;
  HANDLE thread = CreateThread(nullptr, 0, &EnterOnThread, &entered, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, test::kHungMs);
  CloseHandle(thread);
  SetEvent(release);
  EXPECT_EQ(holder.Finish(), 0);
  CloseHandle(release);

  ASSERT_TRUE(entered.ok);
  EXPECT_NE(entered.name, kServiceStationName);
  EXPECT_EQ(entered.name.rfind(std::string(kServiceStationName) + "-", 0), 0u) << entered.name;
  EXPECT_EQ(entered.process_station, entered.name);
  EXPECT_EQ(entered.thread_station, "Default");
}

}  // namespace
}  // namespace zp

// "--hold-station NAME": the other process. It makes the station with default security,
// says "held" and keeps it until the test sets the release event (at most a minute).
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold-station") == 0) {
    HWINSTA station = CreateWindowStationA(argv[2], 0, WINSTA_ALL_ACCESS, nullptr);
    if (!station) return 1;
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, zp::kReleaseEvent);
    std::printf("held\n");
    std::fflush(stdout);
    if (release) WaitForSingleObject(release, 60000);
    CloseWindowStation(station);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
