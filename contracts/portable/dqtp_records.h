// The records that callers of the control-protocol library exchange with it: addresses,
// bind timing, request and reply records of the sixteen operations, the event report and
// the registration entry, and the result codes.
//
// Records are in host byte order and naturally aligned; variable parts of a decoded reply
// live in its DqtpMemoryBlock and the record's pointers point into that block. On 32-bit
// Windows the records have the sizes the agent relies on (static_assert at the end); in
// the 64-bit build pointer-sized fields grow and callers use sizeof.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define DQTP_STDCALL __stdcall
#else
#define DQTP_STDCALL
#endif

namespace dqtp {

// Results of every export and of every callback.
enum Result : uint16_t {
  kResultSuccess = 1,
  kResultNotRunning = 2,      // manager not running (Initialize: already running)
  kResultNoResources = 6,     // no event, thread, memory, end point, or encoding failed
  kResultWrongManager = 10,   // foreign manager thread id, unknown or closing end point
  kResultBadArgument = 11,    // null argument, type mismatch, no transport, no registration
  kResultNoEndPoint = 19,     // end point not listed, not active, or closing
  kResultTimeout = 20,        // no reply in time, or the end point was unbound meanwhile
  kResultDisconnected = 21,   // end point disconnected, or the first transmission failed
};

// Address types.
enum AddressType : uint16_t {
  kAddressUdp = 2,
  kAddressIpx = 3,
  kAddress1284 = 6,
  kAddressLocalReceiver = 10,  // only inside event registrations: a callback and its context
};

// 24 bytes: type, 2 reserved bytes, 20 bytes laid out by type (see the accessors in
// dqtp_address.h). For type 10 the callback and the context are pointer-sized and stored
// one behind the other from offset 4.
struct DqtpAddress {
  uint16_t type;
  uint16_t reserved;
  uint8_t data[20];
};
static_assert(sizeof(DqtpAddress) == 24, "DqtpAddress is 24 bytes");

struct DqtpBindTiming {
  uint32_t response_timeout_ms;
  uint32_t transmissions;  // only the low 8 bits are used
};

struct DqtpTarget {
  uint32_t word0;
  uint32_t word1;
};

// Memory block flags.
enum BlockFlag : uint8_t {
  kBlockAllocated = 1,
  kBlockMayGrow = 2,
  kBlockGrown = 4,
  kBlockHeldForCallback = 8,
};

struct DqtpMemoryBlock {
  void* pointer;
  uint16_t size;
  uint8_t flags;
};

struct DqtpOctets {
  uint8_t length;
  uint8_t* bytes;  // null when length is 0
};

// Decoded value of value row 13 (attributes 4, 6, 10, 11 and 1017-1019): a word and an
// octet string whose length byte follows the word directly, then the octets' pointer.
struct DqtpPackedOctetsValue {
  uint16_t word;
  uint8_t length;
  uint8_t* bytes;  // null when length is 0
};
static_assert(offsetof(DqtpPackedOctetsValue, length) == 2, "the length follows the word");

// A value in list form: the count (u8 or u16 by the value row) and the element array.
struct DqtpList8 {
  uint8_t count;
  void* items;
};
struct DqtpList16 {
  uint16_t count;
  void* items;
};

// The callback of asynchronous operations and event registrations. The reply record and
// its memory block belong to the library and are freed when the callback returns.
typedef void(DQTP_STDCALL* DqtpCallback)(uintptr_t user_data, uint16_t result, void* reply);

// ---- request records --------------------------------------------------------------------
struct DqtpEchoRequest {
  const uint8_t* bytes;
  uint16_t length;
};
struct DqtpAttributeValue {  // Set
  uint32_t object;
  uint16_t attribute;
  const void* value;  // the value in list form (a DqtpList8/16 for rows with a list form)
};
struct DqtpAttributeRequest {  // Get
  uint32_t object;
  uint16_t attribute;
};
// The listing requests (List, ListAttributes, ListObjects, ListObjectAttributes) open with
// the same three fields, which the library moves without interpreting them:
//   start      where the listing starts; the agent asks from the beginning (0). The
//              printer answers it back in the reply.
//   list_size  the most the caller takes in one answer: the agent passes 512 over the
//              network and 1024 over IEEE 1284.4 (0 in ListAttributes).
//   mode       the listing mode; the agent passes 1. List, ListAttributes and ListObjects
//              answer it back in the reply.
// Fields named reserved are 0 in every request the agent sends, and in every reply the
// simulated printer sends; nobody reads them.
struct DqtpListRequest {  // List: the values of one list attribute
  uint16_t start;
  uint16_t list_size;
  uint8_t mode;
  uint32_t object;
  uint16_t attribute;
  uint16_t reserved;
};
struct DqtpListAttributesRequest {  // ListAttributes: some attributes of one object
  uint16_t start;
  uint16_t list_size;
  uint8_t mode;
  uint32_t object;
  uint16_t count;
  const uint16_t* attributes;
};
struct DqtpListObjectsRequest {  // ListObjects: the objects of one class
  uint16_t start;
  uint16_t list_size;
  uint8_t mode;
  uint16_t object_class;  // 201 the printer's jobs
  uint16_t reserved;
};
struct DqtpListChange {  // AppendToList
  uint8_t kind;  // 3: a value in single form follows (the agent sends nothing else)
  uint32_t object;
  uint16_t attribute;
  uint16_t reserved;
  const void* value;  // the value in single form
};
struct DqtpListRemoval {  // DeleteFromList
  uint8_t kind;         // 1 nothing, 2 the u16 at pointer, 3 the value in single form
  uint32_t object;
  uint16_t attribute;
  const void* pointer;
};
struct DqtpMethodRequest {
  uint32_t object;
  uint16_t method;
  const void* parameters;
  uint16_t parameter_length;
};
struct DqtpWordByte {  // Continue, Reset
  uint32_t word;
  uint8_t byte;
};
struct DqtpListObjectAttributesRequest {  // some attributes of every object of a class
  uint16_t start;
  uint16_t list_size;
  uint8_t mode;
  uint16_t object_class;  // 201 the printer's jobs; 1003 the font list
  uint16_t count;
  const uint16_t* attributes;
};

// ---- reply records ----------------------------------------------------------------------
struct DqtpEchoReply {
  uint8_t first;
  uint8_t* bytes;
  uint32_t length;
  DqtpMemoryBlock block;
};
struct DqtpAttributeReply {  // Get, Set
  uint32_t object;
  uint16_t attribute;
  void* value;
  DqtpMemoryBlock block;
};
struct DqtpListReply {
  uint16_t start;
  uint8_t mode;
  uint32_t object;
  uint16_t attribute;
  uint16_t reserved0;
  uint16_t reserved1;
  uint16_t count;
  void** values;  // count pointers to values in single form
  DqtpMemoryBlock block;
};
struct DqtpAttributeEntry {
  uint16_t attribute;
  void* value;
};
struct DqtpAttributeListReply {
  uint16_t start;
  uint8_t mode;
  uint32_t object;
  uint16_t count;
  DqtpAttributeEntry* entries;
  DqtpMemoryBlock block;
};
struct DqtpObjectListReply {
  uint16_t start;
  uint8_t mode;
  uint16_t object_class;
  uint16_t reserved0;
  uint16_t reserved1;
  uint16_t count;
  uint32_t* objects;
  DqtpMemoryBlock block;
};
struct DqtpListChangeReply {  // AppendToList, DeleteFromList
  uint32_t object;
  uint16_t attribute;
  uint16_t reserved;
};
struct DqtpMethodReply {
  uint32_t object;
  uint16_t method;
  void* results;
  uint16_t result_length;
  DqtpMemoryBlock block;
};
struct DqtpWordReply {  // CancelJob, Enable, Disable
  uint32_t word;
};
struct DqtpWordWordReply {  // Continue
  uint32_t word0;
  uint32_t word1;
};
struct DqtpWordByteReply {  // Reset
  uint32_t word;
  uint8_t byte;
};
struct DqtpObjectAttributeEntry {
  uint32_t object;
  uint16_t attribute;
  void* value;
};
struct DqtpObjectAttributeReply {
  uint16_t start;
  uint16_t list_size;
  uint16_t count;
  DqtpObjectAttributeEntry* entries;
  DqtpMemoryBlock block;
};

struct DqtpEventEntry {
  uint16_t event;
  uint8_t body_length;  // unrounded size of the decoded body
  void* body;
};
struct DqtpEventReport {
  uint32_t object;
  uint8_t count;
  DqtpEventEntry* entries;
  DqtpMemoryBlock block;
};

// Event bodies.
struct DqtpJobEventBody {  // events 2, 3
  uint32_t word;
  uint8_t byte;
  DqtpOctets text;
};
struct DqtpEvent11Body {
  uint32_t word0;
  uint8_t byte;
  uint32_t word1;
  DqtpOctets text;
};
struct DqtpEvent16Body {
  uint32_t words[3];
  uint16_t shorts[5];
  DqtpOctets text;
};
struct DqtpEvent26Body {
  uint8_t byte;
  uint32_t word;
  DqtpOctets text;
};

// Decoded values of value rows 16 and 20 (attribute 0x7EE, and 126 the printer's status:
// its first byte is the power state, 5 when the printer is powered, and its octets the
// status octets) and of row 24 (attribute 1013, the error table).
struct DqtpByteByteOctets {
  uint8_t state;
  uint8_t reserved;
  DqtpOctets octets;
};
struct DqtpErrorEntry {
  uint16_t index;
  uint32_t code;
  DqtpOctets octets;
};

// Event registration entry (attribute 2).
struct DqtpRegistrationEntry {
  uint16_t count;
  uint16_t* events;
  uint32_t notify_kind;  // 7: the network address follows
  DqtpAddress address;
  uint32_t final_word;
};

// Bodies of value rows 17 and 18 (the trays, attributes 2085 and 2086): kind 1 or kind 2,
// kept in one record. The agent reads only a tray entry's paper-size word (kind1.paper_size
// or kind2.first[0]); the other fields are moved without being read and are named by their
// place.
enum DqtpBodyKindByte : uint8_t {
  kDqtpBodyKind1 = 1,
  kDqtpBodyKind2 = 2,
};
struct DqtpBodyKind1 {
  uint16_t paper_size;
  uint32_t value0;
  uint32_t value1;
  uint8_t flag;
  uint32_t words[4];
};
struct DqtpBodyKind2 {
  uint32_t first[3];
  uint32_t second[3];
  uint8_t flag;
  uint32_t words[4];
};
union DqtpBody {
  DqtpBodyKind1 kind1;
  DqtpBodyKind2 kind2;
};

// Decoded elements of the tray attributes, as the library lays them out (value rows 17, 18
// and 15). The library moves them without interpreting them; the field names are those of
// the printer's object model (sim/dqtp/object-model.md), which the agent reads.
struct DqtpTrayEntry {  // attribute 2085, one per input tray
  uint8_t kind;         // 10 the manual tray
  DqtpOctets name;      // "CASSETTE1" to "CASSETTE6" for the cassettes
  uint8_t body_kind;    // a DqtpBodyKindByte
  DqtpBody body;        // the paper-size word: kind1.paper_size, or kind2.first[0]
  uint8_t volume_state; // 1 paper in, 2 empty, 3 unknown (read when the percentage is unknown)
  DqtpOctets media;     // the media kinds the tray takes, one byte each (6 envelopes)
  uint8_t feed;         // 1 to 4
  uint8_t percentage;   // paper left, 0 to 100; 255 unknown
};
struct DqtpTrayCapacity {  // attribute 2086, in the order of the trays of 2085
  uint8_t kind;
  uint16_t capacity;  // sheets
  uint8_t body_kind;
  uint8_t body_count;
  DqtpBody* bodies;
};
struct DqtpOutputTrayEntry {  // attribute 2088, one per output tray
  uint8_t kind;
  DqtpOctets name;
  uint8_t state;
  uint16_t capacity;
  uint8_t face;
  DqtpOctets text;
  uint8_t volume;  // 0 to 100; 255 unknown
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DqtpRegistrationEntry) == 40, "32-bit registration entry is 40 bytes");
static_assert(sizeof(DqtpEventEntry) == 8, "32-bit event entry is 8 bytes");
static_assert(sizeof(DqtpMemoryBlock) == 8);
static_assert(sizeof(DqtpAttributeReply) == 20);
#endif

}  // namespace dqtp
