#include "agent/win32/service_desktop.h"

#include <cstdio>

namespace zp {

namespace {

constexpr char kDesktopName[] = "Default";
// Names tried after the agent's own before the agent stays on the service's station.
constexpr int kOtherNames = 8;

}  // namespace

SystemAndAdministratorsOnly::SystemAndAdministratorsOnly(ACCESS_MASK access) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  auto* acl = reinterpret_cast<PACL>(acl_);
  ok_ = AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                 &system_) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                 0, 0, 0, 0, 0, &administrators_) &&
        InitializeAcl(acl, sizeof(acl_), ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, access, system_) &&
        AddAccessAllowedAce(acl, ACL_REVISION, access, administrators_) &&
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

SystemAndAdministratorsOnly::~SystemAndAdministratorsOnly() {
  if (system_) FreeSid(system_);
  if (administrators_) FreeSid(administrators_);
}

HWINSTA CreateOwnWindowStation(const char* name, bool* existed) {
  *existed = false;
  SystemAndAdministratorsOnly security(kStationFullAccess);
  if (!security.Attributes()) return nullptr;
  // CreateWindowStation opens a station of that name when there is one, and NT 4 has no
  // flag against that: a station that can be opened, or that exists but refuses us, is
  // someone else's. A station made between this look and the creation is told by
  // ERROR_ALREADY_EXISTS.
  if (HWINSTA other = OpenWindowStationA(name, FALSE, READ_CONTROL)) {
    CloseWindowStation(other);
    *existed = true;
    return nullptr;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    *existed = true;
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  HWINSTA station =
      CreateWindowStationA(name, 0, kStationFullAccess | READ_CONTROL, security.Attributes());
  if (station && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseWindowStation(station);
    *existed = true;
    return nullptr;
  }
  return station;
}

bool EnterServiceDesktop(std::string* station_name) {
  HWINSTA station = nullptr;
  std::string name = kServiceStationName;
  for (int other = 0; other <= kOtherNames && !station; ++other) {
    if (other > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%s-%lx-%d", kServiceStationName,
                    static_cast<unsigned long>(GetCurrentProcessId()), other);
      name = text;
    }
    bool existed = false;
    station = CreateOwnWindowStation(name.c_str(), &existed);
    if (!station && !existed) return false;
  }
  if (!station) return false;
  const HWINSTA previous = GetProcessWindowStation();
  // Kept open for the life of the process: the process and its threads use them.
  if (!SetProcessWindowStation(station)) {
    CloseWindowStation(station);
    return false;
  }
  SystemAndAdministratorsOnly security(kDesktopFullAccess);
  const HDESK desktop =
      security.Attributes()
          ? CreateDesktopA(kDesktopName, nullptr, nullptr, 0, kDesktopFullAccess | READ_CONTROL,
                           security.Attributes())
          : nullptr;
  if (desktop && SetThreadDesktop(desktop)) {
    // For the SNMP library's window thread, which the agent starts before it makes its own
    // window: under Wine a new thread takes the desktop of the thread that starts it only
    // once that thread has had a window (before, it gets the desktop the process started
    // on), so a message-only window is made and destroyed here at once. Other threads are
    // not counted on to share this desktop (service_desktop.h).
    const HWND first = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       nullptr, nullptr);
    if (first) DestroyWindow(first);
    if (station_name) *station_name = name;
    return true;
  }
  if (desktop) CloseDesktop(desktop);
  SetProcessWindowStation(previous);
  CloseWindowStation(station);
  return false;
}

}  // namespace zp
