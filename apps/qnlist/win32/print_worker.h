// Printing dropped documents: the documents wait in a DropQueue and one worker thread hands
// them, oldest first, to the shell's "print" verb, which sends each to the default
// printer through the application of its file type. The window stays responsive while the
// shell and the applications work. Shutdown discards what waits and lets the worker end
// after the document it is handing over; the thread is never killed.
//
// Threads: Print, Waiting and Shutdown run on the user-interface thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "apps/qnlist/portable/drop_queue.h"

namespace zp::qnlist {

// True when the shell has a "print" verb for the file's type.
bool HasPrintVerb(const std::string& path);

class PrintWorker {
 public:
  PrintWorker() = default;
  ~PrintWorker() { Shutdown(5000); }
  PrintWorker(const PrintWorker&) = delete;
  PrintWorker& operator=(const PrintWorker&) = delete;

  // Queues the documents in drop order and starts the worker when none runs; owner is the
  // window the shell shows its messages over.
  void Print(const std::vector<std::string>& documents, HWND owner);
  // Documents queued and not yet handed over completely.
  size_t Waiting() const { return queue_.Waiting(); }
  // Discards the waiting documents and waits up to timeout_ms for the worker to end.
  void Shutdown(DWORD timeout_ms);

 private:
  static DWORD WINAPI Run(void* self);

  DropQueue queue_;
  HWND owner_ = nullptr;
  HANDLE thread_ = nullptr;  // the latest worker; user-interface thread only
};

}  // namespace zp::qnlist
