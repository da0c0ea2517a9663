// How the control-protocol device turns the printer's answers into property values: the
// values a read puts into its list, the status octets, attribute values, the results of the
// variable and table-query methods, and the library's result codes as the agent's errors.
//
// Everything here reads decoded records that the library built from the printer's bytes;
// every length and offset is checked before use. No lock, no thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contracts/portable/dqtp_records.h"
#include "contracts/portable/property_list.h"

namespace zp {

// Library results as the agent's errors. Reads: 1 -> 0, 11 -> -87, 20 and 21 -> -1460, any
// other -> -30; writes the same with -29 for the others.
int32_t DqtpReadError(uint16_t result);
int32_t DqtpWriteError(uint16_t result);

// The device's link is lost: its end point is disconnected (21), or no longer there (19: the
// library closed it, for every caller that bound the address, at somebody's unbind). The
// device binds again, as its reconnect does.
inline bool DqtpLinkLost(uint16_t result) {
  return result == dqtp::kResultDisconnected || result == dqtp::kResultNoEndPoint;
}

// The values one read puts into its list; owns their data. Numbers are type 1 (length 4),
// texts type 3 (length = text length + 1), records type 4.
class DqtpListValues {
 public:
  void AddNumber(uint32_t number);
  void AddText(const char* text, size_t length);
  void AddText(const std::string& text) { AddText(text.data(), text.size()); }
  // An empty text is stored as "?".
  void AddTextOrUnknown(const uint8_t* bytes, size_t length);
  void AddRecord(const uint8_t* data, uint16_t length);
  // Drops every value and keeps one text "?": what a failed read leaves.
  void SetFailure();
  void Clear();
  size_t Count() const { return values_.size(); }
  const PropertyValue& operator[](size_t i) const { return values_[i]; }
  // Points the list at the values: count, values, size 16 + 8 * count + data bytes.
  void Fill(PropertyList* list);

 private:
  std::vector<PropertyValue> values_;
  std::vector<std::unique_ptr<uint8_t[]>> data_;
  uint32_t data_bytes_ = 0;
};

// The status octets of attribute 126 and of status events: byte 0 online flag, bytes 1-4
// the status code (big-endian), byte 5 the error count n, n 4-byte entries, then u8 m and m
// display lines of {length byte, characters}.
struct DqtpStatusOctets {
  uint32_t online_state = 0;  // 3 online, 4 offline
  uint32_t status_code = 0;
  uint32_t error_count = 0;
  std::vector<std::string> lines;
};
// False when the first six bytes are missing. The error entries and display lines are read
// as far as the octets hold them; a line cut short ends the lines.
bool ParseStatusOctets(const uint8_t* bytes, size_t length, DqtpStatusOctets* out);

// What an attribute answer tells the device beside the list's values.
struct DqtpAnswerFacts {
  bool status = false;  // a status answer (attribute 126) parsed into `octets`
  DqtpStatusOctets octets;
  bool error_count = false;  // the error table's size (property 0x10004)
  uint32_t errors = 0;
};

// Converts the decoded value of `attribute` for property `property` into `out`; a value
// it cannot convert leaves the failure value "?".
//
// The trays (attribute 2085, a list of dqtp::DqtpTrayEntry) give the tray count, the
// envelope feeder (6 when a tray takes media kind 6), the tray names, tray records
// (u16 flags, char[66] name, then u32 words from offset 68; host byte order) of 76 bytes
// for 0x30015 (paper size, feed) and 0x30016 (capacity, sheets left) and of 144 bytes for
// 0x30017 (paper size, feed, percentage), and per tray the paper size (0xE0 the manual
// tray, 0xE1-0xE6 cassettes 1-6), the percentage (0xF0-0xF5, unknown -2) and the feed
// (0x104, 0x105-0x10A); a property no tray answers gives "?". Feeds map 1 -> 3, 2 -> 4,
// 3 or 4 -> 1, other -> 2 (the cassettes' 0x105-0x10A: feed + 2).
// 0x30016 reads the capacities too (`capacities`: attribute 2086, a list of
// dqtp::DqtpTrayCapacity, or null when the printer did not give them): the capacity and
// the sheets left (percentage x capacity / 100; with the percentage unknown -3 paper in,
// 0 empty, -2 unknown), flags 0x31; without capacities the records hold flags 1 and names.
// The output trays (attribute 2088, dqtp::DqtpOutputTrayEntry) give 72-byte records
// {u16 3, char[66] name, u32 volume (unknown -2)} for 0x30020 and 66-byte records
// {u16 1, char[64] name} for 0x30025.
void ConvertAttributeValue(uint32_t property, uint16_t attribute, const void* value,
                           DqtpListValues* out, DqtpAnswerFacts* facts,
                           const void* capacities = nullptr);
// True for the property whose conversion wants the capacities of attribute 2086.
bool NeedsTrayCapacities(uint32_t property);

// Method 8208's result {u8, u8 L1, prefix, u8 L2, name, two bytes, u8 L3, value}: the value
// as one text, "?" when it is empty or the result is short.
void ConvertVariableResult(const uint8_t* bytes, size_t length, DqtpListValues* out);

// Method 8211's result: big-endian error word at 12, kind at 16, length at 20, data at 24.
// Kind 1: a text of length bytes ("?" on an error word or length 0); other kinds: the
// number at 24 ("?" on an error word), in kilobytes for property 0x10008. False when the
// result is too short (the failure value is left).
bool ConvertMethodResult(uint32_t property, const uint8_t* bytes, size_t length,
                         DqtpListValues* out);
// The number a table query answers (as ConvertMethodResult reads it); false when short or
// an error word is set.
bool MethodResultNumber(const uint8_t* bytes, size_t length, uint32_t* number);

}  // namespace zp
