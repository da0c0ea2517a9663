// A client in the outside IEEE 1284.4 library's place, for the helper's tests: it creates
// the named objects, starts QNportNT.exe from the test's folder and drives it through the
// command block, as the library does. Every wait is bounded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "porthelper/portable/port_commands.h"
#include "tests/support/win32/test_processes.h"

namespace zp::porthelper {

class TestClient {
 public:
  // Which objects to create (all of them by default).
  struct Objects {
    bool client_table = true;
    bool events = true;
    bool port_mapping = true;
  };
  TestClient() : TestClient(Objects{}) {}
  explicit TestClient(Objects objects);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Starts the helper and waits for its first "done"; false when it did not come.
  bool StartHelper();
  zp::test::ChildProcess& helper() { return helper_; }

  // The client-process table's words.
  volatile uint32_t* client_table() { return client_words_; }

  // Data buffer index of the port mapping.
  uint8_t* Buffer(int index);

  // Writes the twelve words, wakes the helper and waits for "done" (10 s); false when it
  // did not answer. *words then holds the block the helper wrote back.
  bool Command(int32_t* words);

  // Opens the port named by text (placed at buffer 0); the words written back.
  bool Open(const char* text, int32_t* words);
  // Writes data from buffer 1; the count written, or -1.
  int Write(const std::string& data);
  // Reads until a form feed came or timeout_ms passed; what came.
  std::string ReadReply(DWORD timeout_ms);

 private:
  HANDLE client_mapping_ = nullptr, port_mapping_ = nullptr;
  volatile uint32_t* client_words_ = nullptr;
  uint8_t* port_view_ = nullptr;
  HANDLE events_[6] = {};
  HANDLE wake_ = nullptr, done_ = nullptr, port_lock_ = nullptr;
  zp::test::ChildProcess helper_;
};

}  // namespace zp::porthelper
