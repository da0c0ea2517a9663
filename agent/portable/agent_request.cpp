#include "agent/portable/agent_request.h"

#include <cstring>
#include <utility>
#include <vector>

#include "contracts/portable/request_codes.h"
#include "contracts/portable/property_codec.h"

namespace zp {

const PropertyValue* QNAgentRequest::Value(uint32_t n) const {
  if (lists.empty() || lists[0].values == nullptr || n >= lists[0].count) return nullptr;
  return &lists[0].values[n];
}

namespace {

// The place of each field in a forwarded request's first list (-1: the code has none).
struct FieldPlaces {
  uint32_t code;
  int8_t place[6];  // by QNAgentRequest::Field: level, data, command, first, count, job
};
constexpr FieldPlaces kFieldPlaces[] = {
    {QNRQ_GET_PRINTER, {0, -1, -1, -1, -1, -1}},
    {QNRQ_SET_PRINTER, {0, 1, 2, -1, -1, -1}},
    {QNRQ_ENUM_JOBS, {2, -1, -1, 0, 1, -1}},
    {QNRQ_GET_JOB, {1, -1, -1, -1, -1, 0}},
    {QNRQ_SET_JOB, {1, 2, 3, -1, -1, 0}},
};

const FieldPlaces* PlacesOf(uint32_t code) {
  for (const FieldPlaces& places : kFieldPlaces)
    if (places.code == code) return &places;
  return nullptr;
}

}  // namespace

const PropertyValue* QNAgentRequest::FieldValue(Field field) const {
  const FieldPlaces* places = PlacesOf(header.code);
  const int place = places ? places->place[static_cast<int>(field)] : -1;
  return place < 0 ? nullptr : Value(static_cast<uint32_t>(place));
}

bool QNAgentRequest::HasItsFields() const {
  const FieldPlaces* places = PlacesOf(header.code);
  if (!places) return true;
  for (int field = 0; field < 6; ++field) {
    if (places->place[field] < 0) continue;
    const PropertyValue* v = Value(static_cast<uint32_t>(places->place[field]));
    if (v == nullptr) return false;
    const bool bytes = static_cast<Field>(field) == Field::kData;
    if (bytes ? v->type != kValueBytes : IsDataValue(v->type)) return false;
  }
  return true;
}

uint32_t QNAgentRequest::Number(Field field) const {
  const PropertyValue* v = FieldValue(field);
  return v && !IsDataValue(v->type) ? static_cast<uint32_t>(v->value) : 0;
}

const uint8_t* QNAgentRequest::JobData() const {
  const PropertyValue* v = FieldValue(Field::kData);
  return v && v->type == kValueBytes && v->length ? ValueBytes(*v) : nullptr;
}

uint32_t QNAgentRequest::JobDataLength() const {
  return JobData() ? FieldValue(Field::kData)->length : 0;
}

int32_t UnpackAgentRequest(const uint8_t* data, size_t length, QNAgentRequest& request) {
  constexpr size_t kHeader = sizeof(PTMessageHeader);
  if (data == nullptr || length < 4) return kAgentMalformedMessage;
  // Everything is read from a private copy that the request keeps (its text and byte-string
  // values point into it), so bytes the sender changes meanwhile are never read twice.
  std::vector<uint8_t> copy(data, data + length);
  if (LoadLe32(copy.data()) != kMessageMarker) return kAgentNotAgentMessage;
  if (length < kHeader) return kAgentMalformedMessage;

  const PTMessageHeader header = LoadMessageHeader(copy.data());
  // A text without its NUL is refused, not cut as the header's copy of it is.
  if (std::memchr(copy.data() + offsetof(PTMessageHeader, text), 0, sizeof(header.text)) == nullptr)
    return kAgentMalformedMessage;

  // The lists are checked and unpacked by the transport's own rules.
  UnpackedLists unpacked;
  if (!UnpackLists(copy.data(), copy.size(), kHeader, header.list_count, &unpacked))
    return kAgentMalformedMessage;
  request.header = header;
  request.message = std::move(copy);
  request.lists = std::move(unpacked.lists);
  request.values = std::move(unpacked.values);
  return 0;
}

}  // namespace zp
