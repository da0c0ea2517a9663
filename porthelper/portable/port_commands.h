// The command block through which the outside IEEE 1284.4 library drives the raw
// printer-port helper, and the helper's execution of one command.
//
// The port mapping holds the block of twelve signed 32-bit words at offset 0 and 385 data
// buffers of 512 bytes from offset 0x10000. A command names its buffers by index (another
// index means no buffer) and the helper writes its results back into the block. Every
// index, offset and length of the block is checked before use: an offset lies inside its
// buffer, a transfer may run on into the buffers that follow but never past the last
// buffer or the end of the mapped view, and a port name must be "LPT1" to "LPT9" (a
// trailing ':' allowed) ending inside the view. A command that fails a check makes no
// system call and reports ERROR_INVALID_PARAMETER (ERROR_INVALID_NAME for a port name)
// as its failure.
//
// The library can write the port mapping at any moment, so the helper reads it once
// (base/portable/shared_memory_copy.h): the caller copies the block into private words
// and a command runs on that copy, and a port name is read from a private copy of its
// bytes. The helper is single-threaded; the caller holds the block's lock only while it
// copies the block in and out, not while a command runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zp::porthelper {

inline constexpr size_t kCommandWords = 12;
inline constexpr size_t kCommandBlockBytes = kCommandWords * 4;
inline constexpr size_t kBufferAreaOffset = 0x10000;
inline constexpr size_t kBufferBytes = 512;
inline constexpr int32_t kBufferCount = 385;
inline constexpr size_t kPortMappingBytes = kBufferAreaOffset + kBufferCount * kBufferBytes;

// Words of the command block.
enum CommandWord : size_t {
  kWordCommand = 0,
  kWordReadLength = 1,      // also the output length of a device control
  kWordWriteLength = 2,     // also the input length of a device control
  kWordTransferred = 3,     // written by the helper
  kWordControlCode = 4,
  kWordSucceeded = 5,       // written by the helper: 1 or 0
  kWordResult = 6,          // written by the helper: open mode, kResultNoReadBuffer, ...
  kWordSystemError = 7,     // written by the helper: the failure's system error, else 0
  kWordReadBuffer = 8,      // also the input buffer of a device control
  kWordWriteBuffer = 9,     // port name, data to write, output buffer of a device control
  kWordClientOwned = 10,
  kWordWriteOffset = 11,    // byte offset inside the buffer of kWordWriteBuffer
};

enum Command : int32_t {
  kCommandAcknowledge = 0,
  kCommandRead = 2,
  kCommandWrite = 3,
  kCommandControl = 4,
  kCommandWriteToo = 5,
  kCommandOpen = 7,
  kCommandClose = 8,
  kCommandQuit = 9,
};

inline constexpr int32_t kResultNoReadBuffer = 7;
inline constexpr int32_t kOpenModeReadWrite = 0;
inline constexpr int32_t kOpenModeWriteOnly = 1;
inline constexpr int32_t kOpenNameNotFound = -100;  // the name's DOS device is unknown
inline constexpr int32_t kOpenDeviceFailed = -99;   // the device did not open

inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInvalidName = 123;

// The one port the helper has open, or none. Every call reports a failure's system error
// in *error. The helper never calls Read, Write or Control without an open port.
class RawPort {
 public:
  virtual ~RawPort() = default;
  virtual bool IsOpen() const = 0;
  // name: "LPT1" to "LPT9". Success: *mode kOpenModeReadWrite or kOpenModeWriteOnly.
  // Failure: *result kOpenNameNotFound or kOpenDeviceFailed. A port that opened but whose
  // time-outs could not be set stays open and reports that failure.
  virtual bool Open(const std::string& name, int32_t* mode, int32_t* result,
                    uint32_t* error) = 0;
  virtual bool Close(uint32_t* error) = 0;
  virtual bool Read(void* buffer, uint32_t size, uint32_t* count, uint32_t* error) = 0;
  virtual bool Write(const void* data, uint32_t size, uint32_t* count, uint32_t* error) = 0;
  virtual bool Control(uint32_t code, const void* in, uint32_t in_size, void* out,
                       uint32_t out_size, uint32_t* count, uint32_t* error) = 0;
};

enum class CommandOutcome {
  kDone,          // write the block back and signal "done"
  kAcknowledge,   // signal "done" at once, pause 1 ms, then as kDone
  kQuit,          // leave the loop
};

// Executes the command of words (a copy of the block) on port. view: the mapped port
// memory, view_bytes long (at most kPortMappingBytes of it are used).
CommandOutcome ExecuteCommand(int32_t* words, uint8_t* view, size_t view_bytes, RawPort& port);

// The port name of text (at most available bytes, NUL-terminated inside them): "LPT1" to
// "LPT9", letter case ignored, with or without one trailing ':'. False for anything else.
bool ParallelPortName(const char* text, size_t available, std::string* name);

}  // namespace zp::porthelper
