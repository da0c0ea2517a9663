// The exports that check registry rights and write or delete the suite's registry entries.
#include <windows.h>

#include <string>

#include "contracts/portable/install_settings.h"
#include "setup/portable/installed_printers.h"
#include "setup/win32/setup_system.h"
#include "setup/win32/zp2tools.h"

namespace zp::setup {
namespace {

constexpr char kPrinterListKey[] = "SOFTWARE\\Kelvo\\Zerapath+\\4.10";
constexpr char kPrinterListValue[] = "InstalledPrinter";
constexpr char kAddInfoCaption[] = "ZP2RegAddInfoDLL()";
constexpr char kSetFailed[] = "ﾚｼﾞｽﾄﾘに値をｾｯﾄしようとして失敗";

// The size counts the terminating NUL, as REG_SZ data expects, so an empty text writes one byte.
LONG SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

}  // namespace
}  // namespace zp::setup

using namespace zp::setup;

// ZP_SETUP_DENY containing "admin" forces 0 here; containing "write" forces 0 in the next export.
extern "C" int WINAPI ZP2IsAdminUserDLL() {
  return KeyOpensWithFullAccess(HKEY_LOCAL_MACHINE, "SOFTWARE") ? 1 : 0;
}

extern "C" int WINAPI ZP2IsRegWriteDLL() {
  return KeyOpensForWriting(HKEY_LOCAL_MACHINE, "SOFTWARE") ? 1 : 0;
}

// Creates the key if needed, seeds an empty list in a newly created key so the read below finds a
// value, reads the list, lets AppendInstalledPrinter merge the name in and writes the result
// through a fresh handle. Returns 1 on success and 0 otherwise, each failure after a message box
// except a null printer.
extern "C" int WINAPI ZP2RegAddInfoDLL(const char* printer) {
  if (!printer) return 0;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPrinterListKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    ShowMessage("ﾚｼﾞｽﾄﾘｷｰを作成しようとして失敗", kAddInfoCaption);
    return 0;
  }
  // An existing key that lacks the value is not seeded, so the read below then fails with its
  // message.
  if (disposition == REG_CREATED_NEW_KEY && SetText(key, kPrinterListValue, "") != ERROR_SUCCESS) {
    RegCloseKey(key);
    ShowMessage(kSetFailed, kAddInfoCaption);
    return 0;
  }
  RegCloseKey(key);
  std::string list;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kPrinterListKey, kPrinterListValue, &list)) {
    ShowMessage("ﾚｼﾞｽﾄﾘから値をﾘｰﾄﾞしようとして失敗", kAddInfoCaption);
    return 0;
  }
  list = AppendInstalledPrinter(list, printer);
  // The handle from the creation was already closed, so the key is opened again just for the
  // write.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinterListKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
    ShowMessage(kSetFailed, kAddInfoCaption);
    return 0;
  }
  const LONG error = SetText(key, kPrinterListValue, list);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) {
    ShowMessage(kSetFailed, kAddInfoCaption);
    return 0;
  }
  return 1;
}

// The tree deletions' results are ignored; the return value is 1 only when the RunServices value
// was deleted, so it is 0 when that value was already absent.
extern "C" int WINAPI ZP2RegAllDeleteDLL() {
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, zp::kSuiteKey);
  DeleteRegistryTree(HKEY_CURRENT_USER, zp::kSuiteKey);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QNADMIN.EXE");
  DeleteRegistryTree(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zerapath Ver4.10");
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
                    0, KEY_WRITE, &key) != ERROR_SUCCESS)
    return 0;
  const LONG error = RegDeleteValueA(key, "Zerapath Agent");
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? 1 : 0;
}

// Returns 1 only when this call created the key; a key that already existed yields 0, as a failure
// does.
extern "C" int WINAPI ZP2RegCreateKeyDLL(HKEY root, const char* subkey) {
  if (!subkey) return 0;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return disposition == REG_CREATED_NEW_KEY ? 1 : 0;
}
