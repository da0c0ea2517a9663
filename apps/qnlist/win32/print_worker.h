// Printing dropped documents through the shell: a DropPrinter whose print function hands
// each document to the shell's "print" verb, which sends it to the default printer through
// the application of its file type. The window stays responsive while the shell and the
// applications work. Shutdown discards what waits and waits a bounded time for the worker;
// a worker still inside the shell then finishes its document on its own, with the queue it
// shares, and the thread is never killed.
//
// Threads: Print, Waiting and Shutdown run on the user-interface thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "apps/qnlist/portable/drop_printer.h"

namespace zp::qnlist {

// True when the shell has a "print" verb for the file's type.
bool HasPrintVerb(const std::string& path);

class PrintWorker {
 public:
  PrintWorker();
  PrintWorker(const PrintWorker&) = delete;
  PrintWorker& operator=(const PrintWorker&) = delete;

  // Queues the documents in drop order and starts the worker when none runs; owner is the
  // window the shell shows its messages over.
  void Print(const std::vector<std::string>& documents, HWND owner);
  // Documents queued and not yet handed over completely.
  size_t Waiting() const { return printer_.Waiting(); }
  // Discards the waiting documents and waits up to timeout_ms for the worker to end.
  void Shutdown(DWORD timeout_ms);

 private:
  // The owner window's handle, read by the worker for every document.
  std::shared_ptr<std::atomic<HWND>> owner_;
  DropPrinter printer_;
};

}  // namespace zp::qnlist
