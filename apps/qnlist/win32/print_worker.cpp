#include "apps/qnlist/win32/print_worker.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

namespace zp::qnlist {

bool HasPrintVerb(const std::string& path) {
  const char* extension = PathFindExtensionA(path.c_str());
  if (!extension || !*extension) return false;
  char command[MAX_PATH * 2] = "";
  DWORD size = sizeof command;
  return SUCCEEDED(AssocQueryStringA(0, ASSOCSTR_COMMAND, extension, "print", command, &size)) &&
         command[0] != '\0';
}

void PrintWorker::Print(const std::vector<std::string>& documents, HWND owner) {
  owner_ = owner;
  if (!queue_.Add(documents)) return;
  // The previous worker has ended (the queue counted it as stopped); its handle goes.
  if (thread_) {
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
  }
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &PrintWorker::Run, this, 0, &id);
  if (!thread_) queue_.RunWorker([](const std::string&) {});  // nothing can print: empty it
}

void PrintWorker::Shutdown(DWORD timeout_ms) {
  queue_.Discard();
  if (!thread_) return;
  WaitForSingleObject(thread_, timeout_ms);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI PrintWorker::Run(void* self) {
  auto* worker = static_cast<PrintWorker*>(self);
  // The shell's verbs may use COM; the thread gets its own apartment.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  worker->queue_.RunWorker([worker](const std::string& document) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    info.hwnd = worker->owner_;
    info.lpVerb = "print";
    info.lpFile = document.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&info);  // a document the shell cannot print is skipped
  });
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace zp::qnlist
