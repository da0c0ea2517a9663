// Transport messages in LocalAlloc blocks, property values outside messages, and the three
// send wrappers through which every sender of the system emits messages. Blocks returned
// here are freed with FreeLocalBlock.
#pragma once

#include <cstdint>

#include "transport/portable/message_codec.h"
#include "transport/portable/socket_core.h"

extern "C" {

// Lists part size: 16 per list + 8 per value + text and byte-string data.
uint32_t PT_MessageListSize(uint32_t list_count, const zp::PropertyList* lists);

// Packs header (its list count tells how many lists) and lists into one zeroed LocalAlloc
// block; *size receives 60 + the lists part, or 0xFFFF when the lists part reaches 0x10000
// bytes (result null). Null also without memory.
void* PT_BuildMessage(const zp::PTMessageHeader* header, const zp::PropertyList* lists,
                      uint32_t* size);

// 0 when the message is well-formed, else -1.
int PT_ValidateMessage(const void* message, uint32_t length);

// Validates the received message and unpacks it into out: a copy of the header and
// in-memory lists whose text and byte-string values point into message (valid while both
// live). The received bytes are never changed. 0, or -1106 for a malformed message.
int32_t PT_UnpackMessage(const void* message, uint32_t length, zp::UnpackedMessage* out);

// One block: the value record and its data (type 3 copies the text, length strlen + 1;
// type 4 copies length bytes; other types store data as the number, length 4).
zp::PropertyValue* PT_AllocPropertyValue(uint16_t type, uint16_t length, uintptr_t data);
// One block of count records and their data; count 0 → null with last error 0, no memory →
// null with last error 14.
zp::PropertyValue* PT_AllocPropertyValues(uint32_t count, const zp::PropertyValue* values);
// As PT_AllocPropertyValues from count triples (type, length, data); pass type and length
// as unsigned int and data as uintptr_t (a pointer or the number).
zp::PropertyValue* PT_AllocPropertyValuesFromArgs(uint32_t count, ...);

// Deep copy into one block (pointers, not offsets); *bytes receives its size, 0 on failure.
zp::PropertyList* PT_CopyPropertyLists(const zp::PropertyList* lists, uint32_t count,
                                       uint32_t* bytes);
// 0 equal, 1 different.
int PT_ComparePropertyLists(uint32_t count, const zp::PropertyList* a, const zp::PropertyList* b);

// Builds the request (result word 0) and sends it: its sequence number, or 0 with the
// error as the last error (14 when the message cannot be built).
uint32_t PT_RequestMessage(zp::PTSocket* socket, const zp::PTAddress* destination, uint32_t code,
                           uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                           uint32_t list_count, const zp::PropertyList* lists,
                           zp::PTReplyCallback callback, void* context);
// Reply to request number sequence: code | 0x20000000, param = sequence, result 0; the
// status travels in the frame. 0 or negative (-14 when the message cannot be built).
int32_t PT_ReplyMessage(zp::PTSocket* socket, const zp::PTAddress* destination,
                        uint32_t request_code, uint32_t id1, uint32_t id2, const char* text,
                        uint32_t sequence, int32_t status, uint32_t list_count,
                        const zp::PropertyList* lists);
// Notification: code | 0x40000000, or exactly 0x40000001 when param is nonzero.
int32_t PT_NotifyMessage(zp::PTSocket* socket, const zp::PTAddress* destination, uint32_t code,
                         uint32_t id1, uint32_t id2, const char* text, uint32_t param,
                         uint32_t result, uint32_t list_count, const zp::PropertyList* lists);

}  // extern "C"
