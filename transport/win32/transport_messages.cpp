/*
 * Exposes C entry points that size, pack, validate and unpack transport messages and property
 * values, with every returned block coming from LocalAlloc. BuildBlock is the shared packing path:
 * it sizes the lists part, rejects an oversized one, allocates a zeroed block and checks that
 * packing filled exactly that many bytes. The request, reply and notify wrappers make a header
 * with MakeMessageHeader, build the block, pass it to PT_SendRequest, PT_SendReply or
 * PT_SendNotify, and free it as soon as that call returns.
 */
#include "transport/win32/transport_messages.h"

#include <windows.h>

#include <cstdarg>
#include <vector>

#include "transport/win32/transport_sockets.h"

using namespace zp;

namespace {

// A zeroed LocalAlloc block holding the built message, or null (*size as for
// PT_BuildMessage).
uint8_t* BuildBlock(const PTMessageHeader& header, uint32_t list_count, const PropertyList* lists,
                    uint32_t* size) {
  if (size) *size = 0;
  // With no lists array the count is forced to 0, so neither sizing nor packing reads through a
  // null pointer.
  if (lists == nullptr) list_count = 0;
  const uint64_t part = MessageListSize(list_count, lists);
  // The size check runs before allocating; *size becomes 0xFFFF only here, which tells a too-large
  // message apart from an allocation failure, where *size stays 0.
  if (part >= kPackedListsLimit) {
    if (size) *size = 0xFFFF;
    return nullptr;
  }
  const size_t total = kMessageHeaderSize + static_cast<size_t>(part);
  auto* block = static_cast<uint8_t*>(LocalAlloc(LPTR, total));
  if (block == nullptr) return nullptr;
  // Packing must write exactly total bytes; any other count means sizing and packing disagree, so
  // the block is freed rather than returned part-filled.
  if (BuildMessageInto(header, list_count, lists, block, total) != total) {
    LocalFree(block);
    return nullptr;
  }
  if (size) *size = static_cast<uint32_t>(total);
  return block;
}

// Builds the message and hands it to send: its result, or -14 when it cannot be built.
template <class Send>
int32_t SendBuilt(const PTMessageHeader& header, uint32_t list_count, const PropertyList* lists,
                  Send send) {
  // The block is freed right after send returns, so send must be done with the bytes by then.
  uint32_t size = 0;
  uint8_t* block = BuildBlock(header, list_count, lists, &size);
  if (block == nullptr) return -kErrorOutOfMemory;
  const int32_t result = send(block, size);
  LocalFree(block);
  return result;
}

}  // namespace

extern "C" {

uint32_t PT_MessageListSize(uint32_t list_count, const PropertyList* lists) {
  const uint64_t size = MessageListSize(list_count, lists);
  // Clamps the 64-bit size: for example 0x100000010 is reported as 0xFFFFFFFF rather than wrapping
  // to 0x10.
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

void* PT_BuildMessage(const PTMessageHeader* header, const PropertyList* lists, uint32_t* size) {
  if (header == nullptr) {
    if (size) *size = 0;
    return nullptr;
  }
  return BuildBlock(*header, header->list_count, lists, size);
}

int PT_ValidateMessage(const void* message, uint32_t length) {
  return ValidateMessage(static_cast<const uint8_t*>(message), length);
}

int32_t PT_UnpackMessage(const void* message, uint32_t length, UnpackedMessage* out) {
  // A null out is reported with the malformed-message error because there is nowhere to unpack
  // into.
  if (out == nullptr) return -kErrorMalformedMessage;
  return UnpackMessage(static_cast<const uint8_t*>(message), length, out);
}

PropertyValue* PT_AllocPropertyValue(uint16_t type, uint16_t length, uintptr_t data) {
  const PropertyValue value{type, length, data};
  return PT_AllocPropertyValues(1, &value);
}

PropertyValue* PT_AllocPropertyValues(uint32_t count, const PropertyValue* values) {
  if (count == 0 || values == nullptr) {
    // Last error 0 marks empty input, apart from out of memory.
    SetLastError(0);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(LocalAlloc(LPTR, PropertyValuesBlockSize(count, values)));
  if (block == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  // Records and their data share one block, so a single free releases both.
  CopyPropertyValuesInto(count, values, block);
  return reinterpret_cast<PropertyValue*>(block);
}

PropertyValue* PT_AllocPropertyValuesFromArgs(uint32_t count, ...) {
  std::vector<PropertyValue> values(count);
  va_list args;
  va_start(args, count);
  for (uint32_t i = 0; i < count; ++i) {
    // Variadic arguments narrower than int arrive promoted, so type and length are read as
    // unsigned int and then narrowed; reading them as uint16_t would not match what the caller
    // pushed.
    values[i].type = static_cast<uint16_t>(va_arg(args, unsigned int));
    values[i].length = static_cast<uint16_t>(va_arg(args, unsigned int));
    values[i].value = va_arg(args, uintptr_t);
  }
  va_end(args);
  return PT_AllocPropertyValues(count, values.data());
}

PropertyList* PT_CopyPropertyLists(const PropertyList* lists, uint32_t count, uint32_t* bytes) {
  if (bytes) *bytes = 0;
  const size_t size = PropertyListsBlockSize(lists, count);
  // A zero size yields null with *bytes left at 0.
  if (size == 0) return nullptr;
  auto* block = static_cast<uint8_t*>(LocalAlloc(LPTR, size));
  if (block == nullptr) return nullptr;
  CopyPropertyListsInto(lists, count, block);
  if (bytes) *bytes = static_cast<uint32_t>(size);
  return reinterpret_cast<PropertyList*>(block);
}

int PT_ComparePropertyLists(uint32_t count, const PropertyList* a, const PropertyList* b) {
  return ComparePropertyLists(count, a, b);
}

uint32_t PT_RequestMessage(PTSocket* socket, const PTAddress* destination, uint32_t code,
                           uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                           uint32_t list_count, const PropertyList* lists,
                           PTReplyCallback callback, void* context) {
  uint32_t size = 0;
  uint8_t* block = BuildBlock(MakeMessageHeader(code, id1, id2, text, param, 0, list_count),
                              list_count, lists, &size);
  if (block == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return 0;
  }
  // The socket's error is saved before LocalFree and restored after it, so the caller still sees
  // the send's last error.
  const uint32_t sequence = PT_SendRequest(socket, destination, block, size, callback, context);
  const DWORD error = GetLastError();
  LocalFree(block);
  SetLastError(error);
  return sequence;
}

int32_t PT_ReplyMessage(PTSocket* socket, const PTAddress* destination, uint32_t request_code,
                        uint32_t id1, uint32_t id2, const char* text, uint32_t sequence,
                        int32_t status, uint32_t list_count, const PropertyList* lists) {
  return SendBuilt(
      MakeMessageHeader(request_code | kReplyCodeBit, id1, id2, text, sequence, 0, list_count),
      list_count, lists, [&](const void* message, uint32_t size) {
        return PT_SendReply(socket, destination, sequence, status, 0, message, size);
      });
}

int32_t PT_NotifyMessage(PTSocket* socket, const PTAddress* destination, uint32_t code,
                         uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                         uint32_t result, uint32_t list_count, const PropertyList* lists) {
  return SendBuilt(
      MakeMessageHeader(NotificationCode(code, param), id1, id2, text, param, result, list_count),
      list_count, lists, [&](const void* message, uint32_t size) {
        return PT_SendNotify(socket, destination, message, size);
      });
}

}  // extern "C"
