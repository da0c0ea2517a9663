// Printing the documents dropped on the printer list: they wait in a DropQueue, and one
// worker thread at a time hands them, oldest first, to the print function (the shell's
// "print" verb in the program, which can take a long DDE conversation). The queue and the
// print function belong to the DropPrinter and to its worker together: a worker that is
// still inside the print function when the list closes keeps them until it has left, so
// nothing it reads is freed under it, and no thread is ever killed.
//
// Threads: Print, Waiting and Shutdown run on the owner's thread (the list's user-interface
// thread), the print function on the worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::qnlist {

class DropPrinter {
 public:
  using PrintFunction = std::function<void(const std::string& document)>;

  explicit DropPrinter(PrintFunction print);
  // Discards what waits; a worker inside the print function finishes its document alone.
  ~DropPrinter();
  DropPrinter(const DropPrinter&) = delete;
  DropPrinter& operator=(const DropPrinter&) = delete;

  // Queues the documents in drop order and starts a worker when none runs.
  void Print(const std::vector<std::string>& documents);
  // Documents queued and not yet handed over completely.
  size_t Waiting() const;
  // Discards the waiting documents and waits up to wait_ms for the worker to leave; true
  // when no worker runs any more.
  bool Shutdown(uint32_t wait_ms);

 private:
  // The queue and the print function, shared by the DropPrinter and every worker it started.
  struct Shared;
  static void RunWorker(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace zp::qnlist
