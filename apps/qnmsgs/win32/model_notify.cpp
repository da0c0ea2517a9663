// ManagerModelNotify, the interface's one procedure, run on the RPC run time's threads (up
// to 30 at a time, each with its own dialog): reads the per-user, per-printer switch
// HKEY_LOCAL_MACHINE "SOFTWARE\Kelvo\Zerapath\QNMsg\<user>\<printer>" ("DifferModelNotify"
// for kind 2, "UnknownModelNotify" otherwise; created with 1 = notify), asks the user with
// QNMSGDLG's dialog and stores "do not tell me again" as 0.
//
// The caller's names are checked before they name a key: both present and within the
// agent's fields, and, converted as the registry converts them (a trail byte 0x5C of a
// double-byte character is no separator), a path that stays below the user's own key
// (notify_rules.h SwitchKeyPath: a printer connection \\server\printer nests
// server\printer); refused names give -87 and touch nothing. The keys get the default
// security of the registry below them. The dialog library is loaded by full path from the
// library folder; only a library or export that cannot be had gives -(error), any answer
// of the dialog counts as asked.
#include <windows.h>
#include <rpc.h>

#include <optional>
#include <string>

#include "apps/qnmsgs/portable/notify_rules.h"
#include "apps/qnmsgs/win32/notification_server.h"
#include "base/win32/library_folder.h"
#include "manager_rpc.h"

namespace zp::qnmsgs {
namespace {

constexpr long kRefused = -ERROR_INVALID_PARAMETER;
constexpr DWORD kNotify = 1, kDoNotNotify = 0;
constexpr wchar_t kSwitchesKey[] = L"SOFTWARE\\Kelvo\\Zerapath\\QNMsg\\";
constexpr char kDialogLibrary[] = "QNMSGDLG.dll";
constexpr char kDialogExport[] = "QNDisplayErrorDialog";

using DisplayErrorDialog = int(WINAPI*)(int kind, const char* text);

// The name as the registry's ANSI calls would see it; false when it is not valid text of
// the code page.
bool WideName(const char* name, std::u16string* wide) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length <= 1) return false;
  std::wstring text(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, &text[0], length) != length)
    return false;
  wide->assign(text.begin(), text.end() - 1);
  return true;
}

// The dialog's packed answer (an unload failure in its place), or -(error) when the
// library or its export cannot be had.
DialogReply AskUser(long kind, const char* user) {
  const std::string folder = LibraryFolder(ServerModule());
  if (folder.empty()) return {false, -static_cast<long>(ERROR_PATH_NOT_FOUND)};
  HMODULE library = LoadLibraryA((folder + kDialogLibrary).c_str());
  if (!library) return {false, -static_cast<long>(GetLastError())};
  auto display = reinterpret_cast<DisplayErrorDialog>(
      reinterpret_cast<void*>(GetProcAddress(library, kDialogExport)));
  if (!display) {
    const long error = -static_cast<long>(GetLastError());
    FreeLibrary(library);
    return {false, error};
  }
  long answer = display(static_cast<int>(kind), user);
  if (!FreeLibrary(library)) answer = static_cast<long>(GetLastError());
  return {true, answer};
}

}  // namespace
}  // namespace zp::qnmsgs

extern "C" long ManagerModelNotify(handle_t, const char* printer, long kind, const char* user) {
  using namespace zp::qnmsgs;
  std::u16string wide_user, wide_printer;
  if (!NamesFit(printer, user) || !WideName(user, &wide_user) ||
      !WideName(printer, &wide_printer))
    return kRefused;
  const std::optional<std::u16string> below = SwitchKeyPath(wide_user, wide_printer);
  if (!below) return kRefused;
  HKEY key = nullptr;
  const std::wstring path = std::wstring(kSwitchesKey) + std::wstring(below->begin(), below->end());
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  const char* value_name = SwitchValueName(kind);
  DWORD type = 0, value = 0, size = sizeof(value);
  const LONG read = RegQueryValueExA(key, value_name, nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
  if (read == ERROR_FILE_NOT_FOUND) {
    RegSetValueExA(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kNotify),
                   sizeof(kNotify));
  } else if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) ||
             value != kNotify) {
    RegCloseKey(key);
    return 0;
  }
  const AnswerOutcome outcome = OutcomeOfDialog(kind, AskUser(kind, user));
  if (outcome.stop_notifying)
    RegSetValueExA(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDoNotNotify),
                   sizeof(kDoNotNotify));
  RegCloseKey(key);
  return outcome.result;
}
