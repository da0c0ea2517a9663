/*
 * Runs the shell's print verb for dropped documents on DropPrinter's worker and tells whether a
 * file type has such a verb. The constructor gives DropPrinter a function that prints one document
 * through the shell, over the window whose handle Print last stored in the shared atomic.
 */
#include "apps/qnlist/win32/print_worker.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

namespace zp::qnlist {
namespace {

void PrintThroughShell(const std::string& document, HWND owner) {
  // The shell's verbs may use COM; the worker thread gets its own apartment.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  // DDEWAIT holds the call until a DDE print command is delivered; NO_UI suppresses the shell's
  // error dialogs.
  info.fMask = SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = "print";
  info.lpFile = document.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExA(&info);  // a document the shell cannot print is skipped
  // Only a successful CoInitializeEx, S_FALSE included, is balanced by CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

bool HasPrintVerb(const std::string& path) {
  const char* extension = PathFindExtensionA(path.c_str());
  if (!extension || !*extension) return false;
  char command[MAX_PATH * 2] = "";
  DWORD size = sizeof command;
  return SUCCEEDED(AssocQueryStringA(0, ASSOCSTR_COMMAND, extension, "print", command, &size)) &&
         command[0] != '\0';
}

PrintWorker::PrintWorker()
    : owner_(std::make_shared<std::atomic<HWND>>(nullptr)),
      printer_([owner = owner_](const std::string& document) {
        PrintThroughShell(document, owner->load());
      }) {}

void PrintWorker::Print(const std::vector<std::string>& documents, HWND owner) {
  owner_->store(owner);
  printer_.Print(documents);
}

void PrintWorker::Shutdown(DWORD timeout_ms) {
  printer_.Shutdown(timeout_ms);
}

}  // namespace zp::qnlist
