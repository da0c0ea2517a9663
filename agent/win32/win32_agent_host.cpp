/*
 * Implements the agent's host and port-list seams on Win32. For spooler queries,
 * ReadSpoolerRecords fills a byte buffer through the enumerate or get call given as a lambda, and
 * the buffer is then cast to the matching info records. Printer handles are opened and closed
 * around each call. Registry reads open a key under HKEY_LOCAL_MACHINE and close it before
 * returning. Liveness goes through the socket set by SetSocket.
 */
#include "agent/win32/win32_agent_host.h"

#include <winsock.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <vector>

#include "agent/win32/agent_settings.h"
#include "platform/spooler/win32/spooler_seam.h"
#include "base/win32/os_info.h"
#include "base/win32/winsock_startup.h"
#include "transport/win32/transport_sockets.h"

namespace zp {

namespace {

// Spooler records may hold null string pointers; these become empty strings.
std::string Text(const char* text) { return text ? text : ""; }

// True only on ERROR_SUCCESS; *size comes back as the byte count written, which callers check.
bool ReadKeyValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size) {
  return RegQueryValueExA(key, name, nullptr, type, static_cast<BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

}  // namespace

int32_t Win32AgentHost::ListPrinters(std::vector<SpoolerPrinter>* printers) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  const int32_t result = ReadSpoolerRecords(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return Spooler().EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, data, size, needed,
                                       returned) != FALSE;
      },
      &buffer, &count);
  // A negative status from the buffer reader is passed through before the buffer is read.
  if (result < 0) return result;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    SpoolerPrinter p;
    p.name = Text(info[i].pPrinterName);
    p.share = Text(info[i].pShareName);
    p.ports = Text(info[i].pPortName);
    p.driver = Text(info[i].pDriverName);
    p.attributes = info[i].Attributes;
    // Nameless printers are dropped, and the returned count is the vector's whole size, including
    // entries it held before.
    if (!p.name.empty()) printers->push_back(std::move(p));
  }
  return static_cast<int32_t>(printers->size());
}

int32_t Win32AgentHost::TakeAtom(const char* name) {
  const ATOM atom = AddAtomA(name);
  // AddAtomA gives 0 on failure; the error comes back negated, ERROR_INVALID_NAME when none was
  // set, so a failure is never 0 or positive.
  if (atom == 0) return -static_cast<int32_t>(GetLastError() ? GetLastError() : ERROR_INVALID_NAME);
  return atom;
}

void Win32AgentHost::DropAtom(uint16_t atom) { ::DeleteAtom(atom); }

bool Win32AgentHost::ReadDriverModel(const char* driver, std::string* model, uint32_t* category) {
  return ReadDriverKey(driver, model, category);
}

int32_t Win32AgentHost::ReadPrinter(const char* printer, uint32_t level) {
  HANDLE handle = nullptr;
  // The surrounding answer is 0 when the printer cannot be opened; nothing relies on it.
  if (!Spooler().OpenPrinterA(const_cast<char*>(printer), &handle, nullptr)) return 0;
  std::vector<BYTE> buffer;
  DWORD unused = 0;
  const int32_t result = ReadSpoolerRecords(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD*) {
        return Spooler().GetPrinterA(handle, level, data, size, needed) != FALSE;
      },
      &buffer, &unused);
  Spooler().ClosePrinter(handle);
  return result;
}

bool Win32AgentHost::ReadJob(const char* printer, uint32_t job, std::string* user,
                             std::string* machine) {
  HANDLE handle = nullptr;
  if (!Spooler().OpenPrinterA(const_cast<char*>(printer), &handle, nullptr)) return false;
  std::vector<BYTE> buffer;
  DWORD unused = 0;
  const int32_t result = ReadSpoolerRecords(
      [&](BYTE* data, DWORD size, DWORD* needed, DWORD*) {
        return Spooler().GetJobA(handle, job, 1, data, size, needed) != FALSE;
      },
      &buffer, &unused);
  Spooler().ClosePrinter(handle);
  // Only a result of 0 with room for a whole JOB_INFO_1A counts as read.
  if (result != 0 || buffer.size() < sizeof(JOB_INFO_1A)) return false;
  const auto* info = reinterpret_cast<const JOB_INFO_1A*>(buffer.data());
  *user = Text(info->pUserName);
  *machine = Text(info->pMachineName);
  return true;
}

int32_t Win32AgentHost::ControlPrinter(const char* printer, uint32_t command) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  // Control needs administer access; a printer that cannot be opened that way gives 0, the same as
  // success.
  if (!Spooler().OpenPrinterA(const_cast<char*>(printer), &handle, &defaults)) return 0;
  int32_t result = 0;
  // Level 0 with no data hands the spooler the command alone; its failure comes back as the
  // negated last error.
  if (!Spooler().SetPrinterA(handle, 0, nullptr, command))
    result = -static_cast<int32_t>(GetLastError());
  Spooler().ClosePrinter(handle);
  return result;
}

uint32_t Win32AgentHost::ReadSetting(const char* name, uint32_t default_value) {
  return ReadAgentSetting(name, default_value);
}

const char* Win32AgentHost::ComputerName() { return OwnComputerName(); }

bool Win32AgentHost::IsSenderAlive(const PTAddress& who) {
  // With no socket set, every sender is reported gone.
  return socket_ != nullptr && PT_IsAddressAlive(socket_, &who) != 0;
}

int32_t Win32AgentHost::ListPorts(std::vector<SpoolerPort>* ports) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  const int32_t result = ReadSpoolerRecords(
      [](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
        return Spooler().EnumPortsA(nullptr, 2, data, size, needed, returned) != FALSE;
      },
      &buffer, &count);
  if (result < 0) return result;
  const auto* info = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    // Ports without a name are skipped; a missing monitor name becomes empty.
    if (!info[i].pPortName) continue;
    ports->push_back(SpoolerPort{info[i].pPortName, Text(info[i].pMonitorName), info[i].fPortType});
  }
  return static_cast<int32_t>(ports->size());
}

bool Win32AgentHost::ReadMonitorSettings(const std::string& monitor, MonitorSettings* out) {
  const std::string path = std::string(kAgentMonitorsKey) + monitor;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // Category and Type must each be exactly four bytes; size is reset before each read because the
  // query overwrites it.
  DWORD category = 0, type_value = 0, type = 0, size = 4;
  char format[65] = {};
  bool ok = ReadKeyValue(key, "Category", &type, &category, &size) && size == 4;
  size = 4;
  ok = ok && ReadKeyValue(key, "Type", &type, &type_value, &size) && size == 4;
  // Only 64 of format's 65 bytes are offered, so the last stays zero and the text stays
  // terminated.
  size = 64;
  ok = ok && ReadKeyValue(key, "Format", &type, format, &size) && type == REG_SZ;
  RegCloseKey(key);
  if (!ok) return false;
  out->category = category;
  out->type = type_value;
  out->format = format;
  return true;
}

bool Win32AgentHost::IsLprPort(const std::string& port) {
  const std::string path = std::string(kLprPortsKey) + port;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool Win32AgentHost::ResolveHost(const std::string& host, uint8_t address[4]) {
  // Winsock must be started before inet_addr and gethostbyname are used.
  if (!StartWinsockForProcess()) return false;
  unsigned long ip = inet_addr(host.c_str());
  if (ip == INADDR_NONE) {
    const hostent* entry = gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list[0])
      return false;
    std::memcpy(&ip, entry->h_addr_list[0], 4);
  }
  // Both paths leave ip in network byte order, copied out first octet first.
  std::memcpy(address, &ip, 4);
  return true;
}

}  // namespace zp
