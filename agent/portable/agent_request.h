// One request received on the agent's service end-point, and its unpacking.
//
// The request keeps a private copy of the received message; its header is read out and
// its property lists are rebuilt as in-memory PropertyList/PropertyValue records whose data
// pointers point into that copy. Every offset, length and count from the wire is checked
// against the message before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "agent/portable/agent_endpoint.h"
#include "contracts/portable/message_types.h"
#include "contracts/portable/property_list.h"

namespace zp {

struct QNAgentRequest {
  QNAgentRequest() = default;
  QNAgentRequest(const QNAgentRequest&) = delete;  // the lists point into `message`
  QNAgentRequest& operator=(const QNAgentRequest&) = delete;

  uint32_t context = 0;                    // the service callback's context word
  std::shared_ptr<AgentEndpoint> socket;   // the end-point the request came on
  PTAddress sender{};                      // replies and subscriptions go here
  uint32_t sequence = 0;                   // transport sequence number; the reply quotes it
  uint32_t received = 0;                   // tick at receipt
  PTMessageHeader header{};                // the message header; text ends with a NUL
  std::vector<PropertyList> lists;         // the message's lists, pointing into `message`
  std::vector<PropertyValue> values;       // storage of every list's values
  std::vector<uint8_t> message;            // private copy of the received bytes

  // The header text, or null when it is empty.
  const char* Text() const { return header.text[0] ? header.text : nullptr; }
  uint32_t ListCount() const { return static_cast<uint32_t>(lists.size()); }
  const PropertyList* Lists() const { return lists.empty() ? nullptr : lists.data(); }
  // Value n of the first list, or null.
  const PropertyValue* Value(uint32_t n) const;

  // The values a forwarded request carries by their place in its first list:
  //   QNRQ_GET_PRINTER  level
  //   QNRQ_SET_PRINTER  level, printer data, command
  //   QNRQ_ENUM_JOBS    first job, job count, level
  //   QNRQ_GET_JOB      job, level
  //   QNRQ_SET_JOB      job, level, job data, command
  // Printer data requests carry their property lists only.
  enum class Field { kLevel, kData, kCommand, kFirst, kCount, kJob };
  // The field's value; null when the request's code has no such field or the request lacks
  // it.
  const PropertyValue* FieldValue(Field field) const;
  // Whether the request carries every field its code has, each a number but the data, which
  // are bytes. The dispatcher forwards no request without.
  bool HasItsFields() const;
  // A field's number (0 when the request lacks it).
  uint32_t Number(Field field) const;
  uint32_t Level() const { return Number(Field::kLevel); }
  uint32_t Command() const { return Number(Field::kCommand); }
  uint32_t FirstJob() const { return Number(Field::kFirst); }
  uint32_t JobCount() const { return Number(Field::kCount); }
  uint32_t Job() const { return Number(Field::kJob); }
  // The job data's bytes and their count (none: null, 0).
  const uint8_t* JobData() const;
  uint32_t JobDataLength() const;
};

// Fills `request` from the received bytes: 0, -1828 when the message does not begin with
// the marker 0x2000, -1106 when it is malformed (lengths, offsets or counts outside the
// message, a text without its NUL, a header text without its NUL, a list with values but
// no value offset, or contents that do not sum to the message length exactly).
int32_t UnpackAgentRequest(const uint8_t* data, size_t length, QNAgentRequest& request);

}  // namespace zp
