/*
 * Splits the port text into blocks that each end with a form feed, converts each block through the
 * parser and hands its lists to a callback. The two pickers then filter those lists. ConvertBlocks
 * scans text_ from the front and erases only what it has consumed, so a partial block waits for
 * the next Append. XkdStatusPairs keeps its held code across calls, and XkdReadEchoes keeps
 * started_ and ended_ across blocks, so both must see the blocks in the order they arrived.
 */
#include "agent/portable/xkd_reply_buffer.h"

#include <algorithm>

#include "base/portable/text_routines.h"
#include "contracts/portable/property_ids.h"

namespace zp {

void XkdReplyBuffer::Append(const char* data, size_t n) {
  // Bytes beyond Room() are dropped, so text_ never exceeds kCapacity. For example, with 65000
  // bytes held, a 4095-byte read adds only 536.
  text_.append(data, std::min(n, Room()));
}

bool XkdReplyBuffer::ConvertBlocks(XkdParser& parser, uint32_t option, bool stop_at_rejected,
                                   const std::function<void(const PropertyList*, uint32_t)>& take) {
  size_t start = 0;
  bool clean = true;
  for (;;) {
    const size_t end = text_.find('\f', start);
    if (end == std::string::npos) break;
    // The length includes the form feed. For the text "AB\fC", end is 2 and length is 3, and "C"
    // stays in the buffer.
    const size_t length = end + 1 - start;
    const size_t block_start = start;
    start = end + 1;
    // Longer than any reply: noise on the port, dropped without ending the reading.
    if (length >= kBlockLimit) continue;
    // The copy's c_str() supplies the NUL at block[length] that ParseText expects.
    const std::string block = text_.substr(block_start, length);  // ends with its NUL
    PropertyList* lists = nullptr;
    uint32_t count = 0;
    if (parser.ParseText(block.c_str(), static_cast<uint32_t>(length), option, &lists, &count) ==
        0) {
      take(lists, count);
      // The lists are freed right after take returns, so take must copy anything it keeps.
      parser.FreeLists(lists, count);
      continue;
    }
    clean = false;
    // start already points past the rejected block, so the erase below drops that block and keeps
    // only the text behind it.
    if (stop_at_rejected) break;
  }
  text_.erase(0, start);
  return clean;
}

void XkdStatusPairs::Take(const PropertyList* lists, uint32_t count) {
  for (uint32_t i = 0; lists && i < count; ++i) {
    const PropertyList& list = lists[i];
    // A list is skipped when it has no values or when its first value is data rather than a
    // number.
    if (!list.values || list.count == 0 || IsDataValue(list.values[0].type)) continue;
    const uint32_t value = static_cast<uint32_t>(list.values[0].value);
    if (list.id == prop::kStatusCode) {
      held_ = value;
    } else if (list.id == prop::kOnlineState && value != 0 && held_ != 0) {
      has_pair_ = true;
      code_ = held_;
      online_ = value;
    }
  }
}

namespace {

// Whether the list is an echo of the text (in any case).
bool IsEchoOf(const PropertyList& list, const std::string& text) {
  // Only a text value matches, and the comparison ignores case.
  return list.id == prop::kEcho && list.count > 0 && list.values &&
         list.values[0].type == kValueText && list.values[0].value &&
         EqualNamesIgnoreCase(ValueText(list.values[0]), text.c_str());
}

}  // namespace

XkdReadEchoes::XkdReadEchoes(const std::string& tag)
    : start_("GET PROP START " + tag), end_("GET PROP END " + tag) {}

void XkdReadEchoes::Take(const PropertyList* lists, uint32_t count,
                         const std::function<void(const PropertyList&)>& keep) {
  // Blocks after the one that carried the end echo are no longer the read's.
  if (ended_) return;
  for (uint32_t i = 0; lists && i < count; ++i) {
    // The echo lists themselves never reach keep, and a repeated start echo simply sets started_
    // again.
    if (IsEchoOf(lists[i], start_)) {
      started_ = true;
    } else if (IsEchoOf(lists[i], end_)) {
      ended_ = true;
    } else if (started_) {
      keep(lists[i]);
    }
  }
}

}  // namespace zp
