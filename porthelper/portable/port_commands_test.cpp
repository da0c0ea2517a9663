/*
 * Tests ExecuteCommand against a fake port. Each test builds a command block, runs it over a
 * zero-filled view of the port mapping, then checks the result words written back and the calls
 * the fake logged. The fake logs every call into one string, so a whole call sequence can be
 * checked in one comparison. An empty log shows that a command was refused before the port was
 * touched. Buffers are counted from kBufferAreaOffset in steps of kBufferBytes, and the view ends
 * exactly at the end of buffer 384.
 */
#include "porthelper/portable/port_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


namespace zp::porthelper {
namespace {

// A port that records what reaches it and answers as told.
class FakePort : public RawPort {
 public:
  bool IsOpen() const override { return open; }
  // Open fails with the fixed error 5 when open_fails is set. Otherwise it opens write-only and
  // returns timeouts_error as the error, so a test can make an open that succeeded also report a
  // system error.
  bool Open(const std::string& name, int32_t* mode, int32_t* result, uint32_t* error) override {
    calls += "open " + name + ";";
    if (open_fails) {
      *result = kOpenDeviceFailed;
      *error = 5;
      return false;
    }
    open = true;
    *mode = kOpenModeWriteOnly;
    *error = timeouts_error;
    return true;
  }
  bool Close(uint32_t* error) override {
    calls += "close;";
    open = false;
    return true;
  }
  bool Read(void* buffer, uint32_t size, uint32_t* count, uint32_t* error) override {
    calls += "read " + std::to_string(size) + ";";
    // Read copies at most size bytes of reply; a 10-byte read gets its first 10. It never fails
    // and never consumes the reply, so every read returns the same text.
    const uint32_t n = size < reply.size() ? size : static_cast<uint32_t>(reply.size());
    memcpy(buffer, reply.data(), n);
    *count = n;
    return true;
  }
  bool Write(const void* data, uint32_t size, uint32_t* count, uint32_t* error) override {
    // written is replaced on each write, so it holds only the latest write's bytes.
    written.assign(static_cast<const char*>(data), size);
    calls += "write " + std::to_string(size) + ";";
    *count = size;
    return true;
  }
  bool Control(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* count, uint32_t* error) override {
    // Control logs the code in decimal, both sizes and whether the in and out pointers are
    // non-null. It always fails with error 50 and no bytes, so tests see both how buffers were
    // mapped and how a port failure is passed on.
    calls += "control " + std::to_string(code) + " " + std::to_string(in_size) + " " +
             std::to_string(out_size) + (in ? " in" : "") + (out ? " out" : "") + ";";
    *count = 0;
    *error = 50;
    return false;
  }

  // The port starts open so that transfers work without an open command first.
  bool open = true;
  bool open_fails = false;
  uint32_t timeouts_error = 0;
  std::string reply = "@PJL INFO STATUS\r\n";
  std::string written;
  std::string calls;
};

class PortCommandsTest : public ::testing::Test {
 protected:
  PortCommandsTest() : view(kPortMappingBytes, 0) {}

  uint8_t* BufferAt(int index) { return view.data() + kBufferAreaOffset + index * kBufferBytes; }

  CommandOutcome Run(std::vector<int32_t> block) {
    // Run pads the given words with zeros up to kCommandWords, so a test names only the leading
    // words. The helper writes its results into words.
    block.resize(kCommandWords, 0);
    words = block;
    // Results start as garbage, so that a result the helper leaves unset shows.
    words[kWordTransferred] = words[kWordSucceeded] = words[kWordResult] = -5;
    words[kWordSystemError] = -5;
    return ExecuteCommand(words.data(), view.data(), view.size(), port);
  }

  std::vector<uint8_t> view;
  std::vector<int32_t> words;
  FakePort port;
};

TEST_F(PortCommandsTest, ReadWriteAndControlReachThePortThroughTheirBuffers) {
  // Word 1 is the read length and word 8 the read buffer. Here 100 bytes are asked into buffer 3,
  // and the shorter reply sets the transferred word to the reply's length.
  EXPECT_EQ(Run({kCommandRead, 100, 0, 0, 0, 0, 0, 0, 3}), CommandOutcome::kDone);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(BufferAt(3)), port.reply.size()), port.reply);
  EXPECT_EQ(words[kWordTransferred], static_cast<int32_t>(port.reply.size()));
  EXPECT_EQ(words[kWordSucceeded], 1);
  EXPECT_EQ(words[kWordSystemError], 0);

  // The text sits at offset 10 of buffer 384, the last buffer. Word 2 is the write length, word 9
  // the write buffer and word 11 the offset. A read buffer of -1 does not stop a write.
  memcpy(BufferAt(384) + 10, "@PJL ECHO\r\n", 11);
  for (int32_t command : {kCommandWrite, kCommandWriteToo}) {
    port.written.clear();
    Run({command, 0, 11, 0, 0, 0, 0, 0, -1, 384, 0, 10});
    EXPECT_EQ(port.written, "@PJL ECHO\r\n") << command;
    EXPECT_EQ(words[kWordTransferred], 11);
    EXPECT_EQ(words[kWordSucceeded], 1);
  }
  // A transfer may run on into the following buffers, up to the end of the last one.
  Run({kCommandWrite, 0, 512 * 2, 0, 0, 0, 0, 0, -1, 382, 0, 0});
  // 1024 bytes from the start of buffer 382 run through buffer 383 and end where buffer 384
  // begins.
  EXPECT_EQ(port.written.size(), 1024u);
  // 505 bytes from offset 7 of buffer 384 end exactly at its end (7 + 505 = 512). One byte more is
  // refused in the test below.
  Run({kCommandWrite, 0, 512 - 7, 0, 0, 0, 0, 0, -1, 384, 0, 7});
  EXPECT_EQ(port.written.size(), 505u);

  port.calls.clear();
  // For control, word 4 is the code, word 1 the output size and word 2 the input size. Output goes
  // to read buffer 1 and input comes from write buffer 2, so the fake logs 0x160000 as 1441792
  // with both pointers set.
  Run({kCommandControl, 1024, 4, 0, 0x160000, 0, 0, 0, 1, 2, 0, 0});
  // With both sizes zero, null pointers are passed and the out-of-range index 385 is not refused.
  Run({kCommandControl, 0, 0, 0, 0x160004, 0, 0, 0, -1, 385});
  EXPECT_EQ(port.calls, "control 1441792 4 1024 in out;control 1441796 0 0;");
  // The fake's failure is passed through unchanged: succeeded 0, system error 50.
  EXPECT_EQ(words[kWordSucceeded], 0);
  EXPECT_EQ(words[kWordSystemError], 50);
}

TEST_F(PortCommandsTest, AcknowledgeQuitCloseAndUnknownCommands) {
  // Acknowledge and quit are handed back to the caller. Read, write, control, close and the
  // unknown command 6 all end as kDone.
  EXPECT_EQ(Run({kCommandAcknowledge}), CommandOutcome::kAcknowledge);
  EXPECT_EQ(Run({kCommandQuit}), CommandOutcome::kQuit);
  EXPECT_EQ(Run({6}), CommandOutcome::kDone);
  EXPECT_EQ(words[kWordSucceeded], -5);  // an unknown command changes nothing
  // Close calls the port only while it is open, yet reports success both times, so the log holds
  // one close.
  EXPECT_EQ(Run({kCommandClose}), CommandOutcome::kDone);
  EXPECT_EQ(words[kWordSucceeded], 1);
  EXPECT_EQ(Run({kCommandClose}), CommandOutcome::kDone);  // nothing open any more
  EXPECT_EQ(words[kWordSucceeded], 1);
  EXPECT_EQ(port.calls, "close;");
}

// Every index, offset and length outside the buffers or the view is refused without a
// call on the port.
TEST_F(PortCommandsTest, BadIndexesOffsetsAndLengthsAreRefusedBeforeThePortIsCalled) {
  struct Case {
    const char* what;
    std::vector<int32_t> block;
  };
  // Each case breaks one bound. Examples: a negative value, a buffer index outside 0..384 where a
  // length needs a buffer, an offset at or past 512, or offset plus length past buffer 384's end
  // (512 bytes from offset 1 end one byte beyond it).
  const Case cases[] = {
      {"read length past the last buffer", {kCommandRead, 513, 0, 0, 0, 0, 0, 0, 384}},
      {"negative read length", {kCommandRead, -1, 0, 0, 0, 0, 0, 0, 0}},
      {"huge read length", {kCommandRead, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0}},
      {"write index 385", {kCommandWrite, 0, 1, 0, 0, 0, 0, 0, -1, 385}},
      {"write index -1", {kCommandWriteToo, 0, 1, 0, 0, 0, 0, 0, -1, -1}},
      {"write offset at buffer end", {kCommandWrite, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 512}},
      {"negative write offset", {kCommandWrite, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, -4}},
      {"write offset + length past the end",
       {kCommandWrite, 0, 512, 0, 0, 0, 0, 0, -1, 384, 0, 1}},
      {"negative write length", {kCommandWrite, 0, -512, 0, 0, 0, 0, 0, -1, 3, 0, 0}},
      {"control input length without buffer", {kCommandControl, 0, 4, 0, 1, 0, 0, 0, -1, -1}},
      {"control output length without buffer", {kCommandControl, 4, 0, 0, 1, 0, 0, 0, -1, 400}},
      {"control input past the end", {kCommandControl, 0, 600, 0, 1, 0, 0, 0, 384, -1}},
      {"control output offset too large",
       {kCommandControl, 4, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0x7FFFFFFF}},
      {"open name index 385", {kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 385}},
      {"open name offset past the buffer", {kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 600}},
  };
  for (const Case& c : cases) {
    Run(c.block);
    // A refused command sets all three words, which Run had left at -5.
    EXPECT_EQ(words[kWordSucceeded], 0) << c.what;
    EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidParameter)) << c.what;
    EXPECT_EQ(words[kWordTransferred], 0) << c.what;
  }
  EXPECT_EQ(port.calls, "");

  // A read without a buffer answers 7 in the result word.
  for (int32_t index : {385, -1, -2147483647 - 1}) {
    Run({kCommandRead, 10, 0, 0, 0, 0, 0, 0, index});
    // Unlike the refusals above, a read whose buffer index is out of range answers
    // kResultNoReadBuffer in the result word.
    EXPECT_EQ(words[kWordResult], kResultNoReadBuffer) << index;
    EXPECT_EQ(words[kWordSucceeded], 0) << index;
  }
  EXPECT_EQ(port.calls, "");
}

// A view shorter than the whole mapping bounds every transfer by its own end.
TEST_F(PortCommandsTest, ATransferStopsAtTheEndOfTheMappedView) {
  // The view now holds buffers 0 to 9 only, so buffer 9 is its last whole buffer.
  view.resize(kBufferAreaOffset + 10 * kBufferBytes);
  Run({kCommandRead, 512, 0, 0, 0, 0, 0, 0, 9});
  EXPECT_EQ(words[kWordSucceeded], 1);
  // Index 10 is valid for the full mapping but lies past this view, so the bound comes from the
  // view's size.
  Run({kCommandRead, 512, 0, 0, 0, 0, 0, 0, 10});
  EXPECT_EQ(words[kWordSucceeded], 0);
  // Even one byte past the view is refused as an invalid parameter; only the first read reached
  // the port.
  Run({kCommandRead, 1, 0, 0, 0, 0, 0, 0, 9 + 1});
  EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidParameter));
  EXPECT_EQ(port.calls, "read 512;");
}

TEST_F(PortCommandsTest, OnlyParallelPortsOpenAndAnOpenPortIsClosedFirst) {
  struct Case {
    std::string text;
    const char* opened;  // null: refused
  };
  // LPT1 to LPT9 are accepted in any case, with at most one trailing colon, and the port sees the
  // upper-case name without the colon. Device paths, longer names and the empty name are refused.
  const Case cases[] = {
      {"LPT1:", "LPT1"},  {"lpt9", "LPT9"},       {"Lpt3:", "LPT3"},
      {"LPT0", nullptr},  {"LPT10", nullptr},      {"LPT1::", nullptr},
      {"COM1", nullptr},  {"PhysicalDrive0", nullptr}, {"\\\\.\\LPT1", nullptr},
      {"LPT1:x", nullptr}, {"", nullptr},          {"LPT", nullptr},
  };
  for (const Case& c : cases) {
    port.calls.clear();
    // Marking the port open shows that an accepted name closes it before opening, while a refused
    // name leaves it untouched.
    port.open = true;
    memset(BufferAt(5), 0, kBufferBytes);
    memcpy(BufferAt(5) + 20, c.text.c_str(), c.text.size() + 1);
    // Word 9 picks buffer 5, and word 11 the offset 20 where the name starts.
    Run({kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 5, 0, 20});
    if (c.opened) {
      EXPECT_EQ(port.calls, std::string("close;open ") + c.opened + ";") << c.text;
      EXPECT_EQ(words[kWordSucceeded], 1) << c.text;
      EXPECT_EQ(words[kWordResult], kOpenModeWriteOnly) << c.text;
      EXPECT_EQ(words[kWordSystemError], 0) << c.text;
    } else {
      EXPECT_EQ(port.calls, "") << c.text;
      EXPECT_EQ(words[kWordSucceeded], 0) << c.text;
      EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidName)) << c.text;
      EXPECT_EQ(words[kWordResult], kOpenNameNotFound) << c.text;
    }
  }
}

TEST_F(PortCommandsTest, OpenFailuresAndTimeOutFailuresAreReported) {
  memcpy(BufferAt(0), "LPT2:", 6);
  port.open = false;
  port.open_fails = true;
  // The fake's failure comes back as kOpenDeviceFailed with the device error 5.
  Run({kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 0});
  EXPECT_EQ(words[kWordSucceeded], 0);
  EXPECT_EQ(words[kWordResult], kOpenDeviceFailed);
  EXPECT_EQ(words[kWordSystemError], 5);

  port.open_fails = false;
  // An open that succeeds but returns error 1 still reports succeeded 0, while the port stays open
  // and the result word carries the mode.
  port.timeouts_error = 1;
  Run({kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 0});
  EXPECT_TRUE(port.open);
  EXPECT_EQ(words[kWordSucceeded], 0);
  EXPECT_EQ(words[kWordResult], kOpenModeWriteOnly);
  EXPECT_EQ(words[kWordSystemError], 1);
}

TEST_F(PortCommandsTest, AnUnterminatedNameAtTheEndOfTheViewIsRefused) {
  // The name fills the last four bytes of the view (offset 508 of buffer 384), so a search for its
  // NUL would leave the view.
  uint8_t* last = view.data() + view.size() - 4;
  memcpy(last, "LPT1", 4);  // no room for the NUL
  Run({kCommandOpen, 0, 0, 0, 0, 0, 0, 0, -1, 384, 0, 508});
  EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidName));
  EXPECT_EQ(port.calls, "");
}

TEST_F(PortCommandsTest, TransfersWithoutAnOpenPortFailWithInvalidHandle) {
  // With no port open, read, write and control are all refused with kErrorInvalidHandle before any
  // port call.
  port.open = false;
  Run({kCommandRead, 10, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidHandle));
  Run({kCommandWrite, 0, 1, 0, 0, 0, 0, 0, -1, 0});
  EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidHandle));
  Run({kCommandControl, 0, 0, 0, 1, 0, 0, 0, -1, -1});
  EXPECT_EQ(words[kWordSystemError], static_cast<int32_t>(kErrorInvalidHandle));
  EXPECT_EQ(port.calls, "");
}

}  // namespace
}  // namespace zp::porthelper
