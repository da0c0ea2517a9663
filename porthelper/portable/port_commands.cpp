/*
 * Executes one command of the copied block against the raw port. Each command's index, offset and
 * length become a span of the view through BufferSpan, and only a span that fits reaches the port.
 * Each handler writes success and the system error through Report, after ExecuteCommand has
 * cleared the transferred and result words. Open reads the port name from a private copy and
 * checks it with ParallelPortName before any open port is closed.
 */
#include "porthelper/portable/port_commands.h"

#include <cstring>

#include "base/portable/shared_memory_copy.h"

namespace zp::porthelper {
namespace {

// A span of the mapped view named by a buffer index, an offset inside that buffer and a
// length; null when the index names no buffer.
struct Span {
  uint8_t* data = nullptr;
  uint32_t length = 0;
};

// kNoBuffer: the index names no buffer; kInvalid: a buffer is named but its offset or length does
// not fit.
enum class SpanCheck { kNoBuffer, kValid, kInvalid };

SpanCheck BufferSpan(uint8_t* view, size_t view_bytes, int32_t index, int32_t offset,
                     int32_t length, Span* span) {
  // The index is tested first, so an index outside 0 to 384 means no buffer whatever offset and
  // length hold.
  if (index < 0 || index >= kBufferCount) return SpanCheck::kNoBuffer;
  // Negative values are refused before any conversion to size_t.
  if (offset < 0 || static_cast<size_t>(offset) >= kBufferBytes || length < 0)
    return SpanCheck::kInvalid;
  // A view longer than the mapping counts only up to kPortMappingBytes.
  const size_t end_of_data = view_bytes < kPortMappingBytes ? view_bytes : kPortMappingBytes;
  // Example: index 2, offset 10 gives 0x10000 + 1024 + 10 = 0x1040A; the span may run on into the
  // buffers after its own.
  const size_t start = kBufferAreaOffset + static_cast<size_t>(index) * kBufferBytes + offset;
  // start > end_of_data is tested first so the subtraction cannot wrap, and comparing length with
  // the remainder avoids overflowing a sum. Example: view_bytes 0x10200 and index 1 give start
  // 0x10200, equal to the end, so only length 0 passes.
  if (start > end_of_data || static_cast<size_t>(length) > end_of_data - start)
    return SpanCheck::kInvalid;
  span->data = view + start;
  span->length = static_cast<uint32_t>(length);
  return SpanCheck::kValid;
}

void Report(int32_t* words, bool succeeded, uint32_t error) {
  words[kWordSucceeded] = succeeded ? 1 : 0;
  // On success the error word is cleared whatever error holds.
  words[kWordSystemError] = succeeded ? 0 : static_cast<int32_t>(error);
}

void Read(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port) {
  Span buffer;
  const SpanCheck check = BufferSpan(view, view_bytes, words[kWordReadBuffer], 0,
                                     words[kWordReadLength], &buffer);
  // Only a read that names no buffer also sets kResultNoReadBuffer; a span that does not fit
  // reports the bare parameter error.
  if (check == SpanCheck::kNoBuffer) {
    words[kWordResult] = kResultNoReadBuffer;
    return Report(words, false, kErrorInvalidParameter);
  }
  if (check == SpanCheck::kInvalid) return Report(words, false, kErrorInvalidParameter);
  // Tested after the span, so bad parameters are reported even when no port is open.
  if (!port.IsOpen()) return Report(words, false, kErrorInvalidHandle);
  uint32_t count = 0, error = 0;
  const bool ok = port.Read(buffer.data, buffer.length, &count, &error);
  // The count is stored even when the read failed.
  words[kWordTransferred] = static_cast<int32_t>(count);
  Report(words, ok, error);
}

void Write(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port) {
  Span data;
  // Write has no no-buffer case: an index naming no buffer fails like a span that does not fit.
  if (BufferSpan(view, view_bytes, words[kWordWriteBuffer], words[kWordWriteOffset],
                 words[kWordWriteLength], &data) != SpanCheck::kValid)
    return Report(words, false, kErrorInvalidParameter);
  if (!port.IsOpen()) return Report(words, false, kErrorInvalidHandle);
  uint32_t count = 0, error = 0;
  const bool ok = port.Write(data.data, data.length, &count, &error);
  words[kWordTransferred] = static_cast<int32_t>(count);
  Report(words, ok, error);
}

// Input from the buffer of word 8 (word 2 bytes), output to the buffer of word 9 at the
// offset of word 11 (word 1 bytes); a side without a buffer passes none and must have
// length 0.
void Control(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port) {
  Span in, out;
  // The input takes the write length and the output the read length, the opposite of Read and
  // Write.
  const SpanCheck in_check = BufferSpan(view, view_bytes, words[kWordReadBuffer], 0,
                                        words[kWordWriteLength], &in);
  const SpanCheck out_check = BufferSpan(view, view_bytes, words[kWordWriteBuffer],
                                         words[kWordWriteOffset], words[kWordReadLength], &out);
  // A side without a buffer keeps Span's defaults, so the port gets null data with length 0.
  const bool in_ok = in_check == SpanCheck::kValid ||
                     (in_check == SpanCheck::kNoBuffer && words[kWordWriteLength] == 0);
  const bool out_ok = out_check == SpanCheck::kValid ||
                      (out_check == SpanCheck::kNoBuffer && words[kWordReadLength] == 0);
  if (!in_ok || !out_ok) return Report(words, false, kErrorInvalidParameter);
  if (!port.IsOpen()) return Report(words, false, kErrorInvalidHandle);
  uint32_t count = 0, error = 0;
  const bool ok = port.Control(static_cast<uint32_t>(words[kWordControlCode]), in.data,
                               in.length, out.data, out.length, &count, &error);
  words[kWordTransferred] = static_cast<int32_t>(count);
  Report(words, ok, error);
}

// One port at a time: a port still open is closed before another opens.
void Open(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port) {
  Span text;
  std::string name;
  // Length 0 checks only that buffer and offset place the name's first byte inside the view.
  if (BufferSpan(view, view_bytes, words[kWordWriteBuffer], words[kWordWriteOffset], 0,
                 &text) != SpanCheck::kValid) {
    words[kWordResult] = kOpenNameNotFound;
    return Report(words, false, kErrorInvalidParameter);
  }
  const size_t end_of_data = view_bytes < kPortMappingBytes ? view_bytes : kPortMappingBytes;
  // The bytes from the name's start to the end of the view; when that is 0, ParallelPortName
  // refuses the name.
  const size_t available = static_cast<size_t>(view + end_of_data - text.data);
  // The name is read from a private copy: the longest name, its ':' and its NUL, or what
  // the view holds when that is less (a longer text is no port name either way).
  char copy[6];
  const size_t copied = available < sizeof copy ? available : sizeof copy;
  CopyFromShared(copy, text.data, copied);
  if (!ParallelPortName(copy, copied, &name)) {
    words[kWordResult] = kOpenNameNotFound;
    return Report(words, false, kErrorInvalidName);
  }
  uint32_t error = 0;
  // Any open port is closed first; resetting error discards that close's error.
  if (port.IsOpen()) port.Close(&error);
  int32_t mode = 0, result = 0;
  error = 0;
  if (port.Open(name, &mode, &result, &error)) {
    words[kWordResult] = mode;
    // An open that returns true with a nonzero error reports failure while still storing the mode.
    return Report(words, error == 0, error);
  }
  words[kWordResult] = result;
  Report(words, false, error);
}

void Close(int32_t* words, RawPort& port) {
  uint32_t error = 0;
  // Closing with no port open succeeds without a call.
  const bool ok = port.IsOpen() ? port.Close(&error) : true;
  Report(words, ok, error);
}

}  // namespace

bool ParallelPortName(const char* text, size_t available, std::string* name) {
  // strnlen stops at available, so a text without a NUL in range gives length == available.
  const size_t length = strnlen(text, available);
  if (length == available) return false;  // not terminated inside the view
  size_t n = length;
  // Example: "lpt3:" has length 5 with ':' last, so n becomes 4 and the name is "LPT3".
  if (n == 5 && text[4] == ':') n = 4;
  if (n != 4) return false;
  // Only ASCII a to z are folded; the digit must be 1 to 9, so "LPT0" is refused.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (upper(text[0]) != 'L' || upper(text[1]) != 'P' || upper(text[2]) != 'T' ||
      text[3] < '1' || text[3] > '9')
    return false;
  *name = std::string("LPT") + text[3];
  return true;
}

CommandOutcome ExecuteCommand(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port) {
  // Acknowledge, Quit and unknown commands return at once with the block untouched; only the six
  // port commands get their transferred and result words reset.
  const int32_t command = words[kWordCommand];
  switch (command) {
    case kCommandAcknowledge: return CommandOutcome::kAcknowledge;
    case kCommandQuit: return CommandOutcome::kQuit;
    case kCommandRead: case kCommandWrite: case kCommandWriteToo: case kCommandControl:
    case kCommandOpen: case kCommandClose:
      break;
    default: return CommandOutcome::kDone;
  }
  words[kWordTransferred] = 0;
  words[kWordResult] = 0;
  switch (command) {
    case kCommandRead: Read(words, view, view_bytes, port); break;
    case kCommandWrite: case kCommandWriteToo: Write(words, view, view_bytes, port); break;
    case kCommandControl: Control(words, view, view_bytes, port); break;
    case kCommandOpen: Open(words, view, view_bytes, port); break;
    case kCommandClose: Close(words, port); break;
  }
  return CommandOutcome::kDone;
}

}  // namespace zp::porthelper
