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

int32_t UnpackAgentRequest(const uint8_t* data, size_t length, QNAgentRequest& request) {
  constexpr size_t kHeader = sizeof(PTMessageHeader);
  if (data == nullptr || length < 4) return kAgentMalformedMessage;
  if (LoadLe32(data) != kMessageMarker) return kAgentNotAgentMessage;
  if (length < kHeader) return kAgentMalformedMessage;

  PTMessageHeader header{};
  header.marker = LoadLe32(data);
  header.code = LoadLe32(data + 4);
  header.id1 = LoadLe32(data + 8);
  header.id2 = LoadLe32(data + 12);
  std::memcpy(header.text, data + 16, sizeof(header.text));
  header.param = LoadLe32(data + 48);
  header.result = LoadLe32(data + 52);
  header.list_count = LoadLe32(data + 56);
  if (std::memchr(header.text, 0, sizeof(header.text)) == nullptr) return kAgentMalformedMessage;

  // The lists are checked and unpacked by the transport's own rules, over a private copy
  // that the request keeps (its text and byte-string values point into it).
  std::vector<uint8_t> copy(data, data + length);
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
