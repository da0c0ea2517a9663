// Records that callers of the SNMP MIB access library (the agent among them) fill and that
// its callbacks receive, the definition-module table layout, and the library's result codes.
//
// The records hold pointers, so their sizes differ between the 32-bit shipping build and
// the 64-bit test build; the 32-bit sizes are pinned below for the i686 tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/device_address.h"

namespace zp {

// (module id << 16) | object number.
using MibObjectHandle = uint32_t;
using MibModuleId = uint16_t;
inline constexpr MibObjectHandle kNoObjectHandle = 0xFFFFFFFFu;

// Printer addresses are the agent's DeviceAddressPair (kind, then two 16-byte socket
// addresses); for family 2 the data are the port (big-endian) and the IPv4 address.
inline constexpr uint16_t kAddressKindUdp = kAddressUdp;
inline constexpr uint16_t kAddressKindIpx = kAddressIpx;

// ASN.1 tags of values.
enum MibTag : uint8_t {
  kTagBoolean = 0x01,
  kTagInteger = 0x02,
  kTagOctetString = 0x04,
  kTagNull = 0x05,
  kTagObjectId = 0x06,
  kTagSequence = 0x30,
  kTagIpAddress = 0x40,
  kTagCounter = 0x41,
  kTagGauge = 0x42,
  kTagTimeTicks = 0x43,
  kTagOpaque = 0x44,
};

// PDU tags.
enum SnmpPdu : uint8_t {
  kPduGetRequest = 0xA0,
  kPduGetNextRequest = 0xA1,
  kPduGetResponse = 0xA2,
  kPduSetRequest = 0xA3,
  kPduTrap = 0xA4,
};

// A typed value: tag, byte count, then the bytes. INTEGER, Counter, Gauge and TimeTicks are
// 4-byte little-endian numbers; an OBJECT IDENTIFIER value is the u32 MibObjectHandle of
// the object it names. An empty value has type 0, length 0 and four zero bytes. The bytes
// array is declared with its minimum of four; values are allocated with room for length.
struct MibValue {
  uint16_t type;
  uint16_t length;
  uint8_t bytes[4];
};
inline constexpr size_t kMibValueHeaderSize = offsetof(MibValue, bytes);
// The value's bytes, all `length` of them (the array is declared with its minimum only).
inline const uint8_t* ValueBytes(const MibValue* v) {
  return reinterpret_cast<const uint8_t*>(v) + kMibValueHeaderSize;
}
inline uint8_t* ValueBytes(MibValue* v) { return reinterpret_cast<uint8_t*>(v) + kMibValueHeaderSize; }

struct MibVarEntry {
  MibObjectHandle handle;
  MibValue* value;
};

inline constexpr uint16_t kMaxIndexValues = 8;

struct MibRowEntry {
  MibObjectHandle handle;
  MibValue* value;
  uint16_t index_count;
  MibValue* index[kMaxIndexValues];
};

// Response time-out (values below 3000 ms count as 3000) and retries.
struct MibTimeout {
  uint32_t milliseconds;
  uint16_t retries;
};

// Callbacks. Entries and values belong to the library and are freed when the callback
// returns. The context is the caller's, passed through unchanged.
using MibResponseCallback = void (*)(const DeviceAddressPair* from, uint32_t session,
                                     int32_t result, uint16_t community, uint16_t count,
                                     MibVarEntry* entries, uintptr_t context);
using MibRowCallback = void (*)(const DeviceAddressPair* from, uint32_t session, int32_t result,
                                uint16_t community, uint16_t count, MibRowEntry* rows,
                                uintptr_t context);
using MibTrapCallback = void (*)(const DeviceAddressPair* from, int32_t status, uint16_t community,
                                 MibObjectHandle enterprise, int32_t generic, int32_t specific,
                                 uint32_t time_stamp, uint16_t count, MibRowEntry* bindings,
                                 uintptr_t context);
using MibJobNotifyCallback = void (*)(const DeviceAddressPair* from, uint16_t count,
                                      uint32_t not_end, MibVarEntry* entries, uintptr_t context);

// Definition-module table, exported by every module through RyGetMIBInfo. Identifiers are
// u16 sub-identifiers after the module's base.
struct MibObjectRecord {
  const uint16_t* suffix;
  uint16_t suffix_length;
  uint8_t tag;   // value tag; 0 for a table (with an index list) or an identifier value
  uint8_t zero;
  uint32_t size;  // value size; for a table the number of index objects
  const uint32_t* index_list;  // a table's index objects as MibObjectHandles, else null
};

struct MibHandleIndex {
  uint32_t handle;  // handle of record i
  uint32_t record;  // record of object number i
};

struct MibModuleTable {
  const uint16_t* base;
  uint16_t base_length;
  MibModuleId module_id;
  const MibObjectRecord* records;  // count records, then one all-zero record
  const MibHandleIndex* handle_index;
  uint32_t count;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MibObjectRecord) == 16);
static_assert(sizeof(MibHandleIndex) == 8);
static_assert(sizeof(MibModuleTable) == 20);
static_assert(sizeof(MibVarEntry) == 8);
static_assert(sizeof(MibRowEntry) == 44);
#endif

// Result codes (0 is success).
enum MibResult : int32_t {
  kMibOk = 0,
  kMibNotRunning = static_cast<int32_t>(0x80000000u),
  kMibNoRecord = static_cast<int32_t>(0x80020001u),
  kMibProtocolUnsupported = static_cast<int32_t>(0x80020002u),
  kMibFamilyUnsupported = static_cast<int32_t>(0x80020003u),
  kMibNoSocketRecord = static_cast<int32_t>(0x80020004u),
  kMibEncodeFailed = static_cast<int32_t>(0x80030000u),
  kMibNoSession = static_cast<int32_t>(0x80031000u),
  kMibNoRequestSlot = static_cast<int32_t>(0x80031001u),
  kMibQueueFull = static_cast<int32_t>(0x80031002u),
  kMibStillAtMaximum = static_cast<int32_t>(0x80031003u),
  kMibSessionsStartedTwice = static_cast<int32_t>(0x80031004u),
  kMibNullPointer = static_cast<int32_t>(0x80031005u),
  kMibError = static_cast<int32_t>(0x80040000u),
  kMibNoSuchName = static_cast<int32_t>(0x80040002u),
  kMibUnexpectedAnswer = static_cast<int32_t>(0x800400FCu),
  kMibTimedOut = static_cast<int32_t>(0x800400FFu),
  kMibHasRequestTable = static_cast<int32_t>(0x80042001u),
  kMibCloseNoSession = static_cast<int32_t>(0x80042003u),
  kMibSessionNotOpen = static_cast<int32_t>(0x80042004u),
  kMibSessionZero = static_cast<int32_t>(0x80042006u),
  kMibTooManyMessages = static_cast<int32_t>(0x80043002u),
  kMibRequestIdBusy = static_cast<int32_t>(0x80043003u),
  kMibTooManyRequests = static_cast<int32_t>(0x80043004u),
  kMibTooManySessions = static_cast<int32_t>(0x80043005u),
  kMibBadCommunityIndex = static_cast<int32_t>(0x80043007u),
  kMibCountZero = static_cast<int32_t>(0x80043009u),
  kMibTooManyWalks = static_cast<int32_t>(0x8004300Au),
  kMibNoWalkRecord = static_cast<int32_t>(0x8004300Cu),
  kMibUnknownCommunity = static_cast<int32_t>(0x8004300Du),
  kMibNullCallback = static_cast<int32_t>(0x8004300Eu),
  kMibValueNotConvertible = static_cast<int32_t>(0x8004300Fu),
  kMibWalkNoObject = static_cast<int32_t>(0x80043010u),
  kMibWalkAnyPeer = static_cast<int32_t>(0x80043012u),
  kMibNoMemory = static_cast<int32_t>(0x80044001u),
  kMibUnknownHandle = static_cast<int32_t>(0x80046001u),
  kMibOutsideModules = static_cast<int32_t>(0x80046002u),
  kMibCommunityTooLong = static_cast<int32_t>(0x80047001u),
  kMibCommunityTableFull = static_cast<int32_t>(0x80047002u),
  kMibJobNotifySetupFailed = static_cast<int32_t>(0x80600100u),
};

// Status the session layer hands its response handler for a time-out.
inline constexpr int32_t kSessionTimeoutStatus = static_cast<int32_t>(0xFFFFFF01u);

}  // namespace zp
