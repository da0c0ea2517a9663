/*
 * Plays the library's side of the helper's protocol: it creates the named mappings and auto-reset
 * events the helper opens, starts the helper, and passes requests through the command block.
 * Command is the one path for every request. It copies the block in under the port lock, wakes the
 * helper, waits for done, then copies the answer back under the lock. Open, Write and ReadReply
 * fill fixed buffers (0, 1 at offset 16, and 2) and build their blocks on Command.
 */
#include "porthelper/tests/test_client.h"

#include <cstring>

#include "porthelper/portable/client_sweep.h"
#include "porthelper/win32/helper_objects.h"
#include "tests/support/portable/wait_until.h"

namespace zp::porthelper {
namespace {

constexpr DWORD kAnswerMs = test::kHungMs;

}  // namespace

TestClient::TestClient(Objects objects) {
  if (objects.client_table) {
    client_mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                         kClientTableMapping);
    client_words_ = static_cast<volatile uint32_t*>(
        MapViewOfFile(client_mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // The first client slot gets this process, so the helper's idle sweep finds a live client.
    client_words_[kWordFirstClient] = GetCurrentProcessId();
  }
  if (objects.events) {
    // Auto-reset events; the two lock events start free.
    const char* names[] = {kWakeUpEvent, kDoneEvent, kPortLockEvent, kClientLockEvent,
                           kChannelEvent, kBufferEvent};
    for (int i = 0; i < 6; ++i)
      events_[i] = CreateEventA(nullptr, FALSE, i == 2 || i == 3, names[i]);
    wake_ = events_[0];
    done_ = events_[1];
    port_lock_ = events_[2];
  }
  if (objects.port_mapping) {
    port_mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       kPortMappingBytes, kPortMapping);
    port_view_ =
        static_cast<uint8_t*>(MapViewOfFile(port_mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
}

TestClient::~TestClient() {
  // Quit is sent only when the helper started and the events exist, since Command needs them.
  // Finish then waits up to 10000 ms.
  if (helper_.Started() && done_) {
    int32_t quit[kCommandWords] = {kCommandQuit};
    Command(quit);
  }
  helper_.Finish(10000);
  if (port_view_) UnmapViewOfFile(port_view_);
  if (client_words_) UnmapViewOfFile(const_cast<uint32_t*>(client_words_));
  for (HANDLE h : events_)
    if (h) CloseHandle(h);
  if (port_mapping_) CloseHandle(port_mapping_);
  if (client_mapping_) CloseHandle(client_mapping_);
}

bool TestClient::StartHelper() {
  // Quoting keeps a path with spaces whole; the words after it are arguments the helper ignores.
  if (!helper_.Start("\"" + zp::test::ProgramPath("QNportNT.exe") + "\" ignored arguments"))
    return false;
  // The helper sets done once it has opened every object, so this first done shows its start-up
  // checks passed.
  return done_ && WaitForSingleObject(done_, kAnswerMs) == WAIT_OBJECT_0;
}

uint8_t* TestClient::Buffer(int index) {
  return port_view_ + kBufferAreaOffset + index * kBufferBytes;
}

bool TestClient::Command(int32_t* words) {
  if (WaitForSingleObject(port_lock_, kAnswerMs) != WAIT_OBJECT_0) return false;
  memcpy(port_view_, words, kCommandBlockBytes);
  // The lock is released before wake is set, so the helper can take it to copy the block.
  SetEvent(port_lock_);
  SetEvent(wake_);
  if (WaitForSingleObject(done_, kAnswerMs) != WAIT_OBJECT_0) return false;
  // This second take succeeds only once the helper has released the lock after writing its answer
  // back.
  if (WaitForSingleObject(port_lock_, kAnswerMs) != WAIT_OBJECT_0) return false;
  memcpy(words, port_view_, kCommandBlockBytes);
  SetEvent(port_lock_);
  return true;
}

bool TestClient::Open(const char* text, int32_t* words) {
  // The name and its NUL go to the start of buffer 0, which write buffer 0 with offset 0 points
  // at.
  strcpy(reinterpret_cast<char*>(Buffer(0)), text);
  memset(words, 0, kCommandBlockBytes);
  words[kWordCommand] = kCommandOpen;
  words[kWordReadBuffer] = -1;
  words[kWordWriteBuffer] = 0;
  return Command(words);
}

int TestClient::Write(const std::string& data) {
  // The data goes 16 bytes into buffer 1; words not set here start at zero.
  memcpy(Buffer(1) + 16, data.data(), data.size());
  int32_t words[kCommandWords] = {kCommandWrite};
  words[kWordWriteLength] = static_cast<int32_t>(data.size());
  words[kWordReadBuffer] = -1;
  words[kWordWriteBuffer] = 1;
  words[kWordWriteOffset] = 16;
  if (!Command(words) || words[kWordSucceeded] != 1) return -1;
  return words[kWordTransferred];
}

std::string TestClient::ReadReply(DWORD timeout_ms) {
  std::string got;
  const DWORD start = GetTickCount();
  // The elapsed time is right even across a wrap of the tick count, since the DWORD subtraction is
  // unsigned. The loop ends at the first form feed, a failed command or the timeout.
  while (got.find('\f') == std::string::npos && GetTickCount() - start < timeout_ms) {
    int32_t words[kCommandWords] = {kCommandRead, static_cast<int32_t>(kBufferBytes)};
    words[kWordReadBuffer] = 2;
    words[kWordWriteBuffer] = -1;
    if (!Command(words) || words[kWordSucceeded] != 1) break;
    // Only the transferred bytes are appended, so a read that returned nothing adds nothing and
    // the loop asks again.
    got.append(reinterpret_cast<const char*>(Buffer(2)), words[kWordTransferred]);
  }
  return got;
}

}  // namespace zp::porthelper
