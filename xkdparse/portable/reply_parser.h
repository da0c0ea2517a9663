// Job-language reply parser: turns the text a printer on a local port answered into
// property lists (ids of property_ids.h). The text is split into reply sections by their
// "@PJL ..." header lines, each section is parsed by its own rules, and an unfinished
// variables block is kept in the converter state for the next call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/portable/property_list.h"
#include "xkdparse/portable/converter_state.h"

namespace zp {

// One emitted list: all its values have one type, numbers or texts (at most 255
// characters each). A list may have no values (an empty tray or font list).
struct MailItem {
  uint32_t id = 0;
  uint16_t type = kValueNumber;  // kValueNumber or kValueText
  std::vector<uint32_t> numbers;
  std::vector<std::string> texts;
};

struct ParsedReply {
  std::vector<MailItem> items;  // in the order they were emitted
  // Characters after the last form feed: length - 1 - its position (position 0 when the
  // text has none, so a text without a form feed gives length - 1).
  uint32_t unconsumed = 0;
};

enum XkdParseResult : uint32_t {
  kXkdParseDone = 0,
  kXkdParseBadArgument = 1,  // no text, or a length of 0
  kXkdParseFailed = 4,       // no NUL at or before length, or a section of 10240 characters
};

// Sections hold at most this many characters minus one per call.
inline constexpr size_t kXkdSectionBuffer = 10240;

// Parses text[0..length). The text ends at its first NUL, which must lie at or before
// length (text[length] is read only when no NUL comes earlier; the search stops after
// 10240 characters). option is the printer's model code; its low 16 bits are used. On a
// failure reply is empty and a pending variables block keeps only what earlier calls
// collected.
uint32_t ParseXkdReply(const char* text, uint32_t length, uint32_t option,
                       XkdConverterState& state, ParsedReply& reply);

}  // namespace zp
