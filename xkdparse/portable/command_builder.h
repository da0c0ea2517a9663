// Job-language command builder: turns property lists into one job-language text for a
// printer on a local port. A list with a value becomes a setting or an action, a list
// without values an inquiry; the text is framed by the universal exit sequence and the
// job-language mode line.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/portable/property_list.h"
#include "xkdparse/portable/converter_state.h"

namespace zp {

enum XkdBuildResult : uint32_t {
  kXkdBuildDone = 0,
  kXkdBuildBadArgument = 1,  // no lists, or a count of 0
  kXkdBuildNoMemory = 2,
};

// One command, value included, is at most this long; a longer one is left out.
inline constexpr size_t kXkdCommandLimit = 511;

// Builds the text for lists[0..count) into text (which may hold 0x00 bytes: the escape
// sequences of the ESCP prints carry one). option is the printer's model code; its low 16
// bits are used. Clears the state's variables-pending flag, so that a new request starts
// a new variables block.
//
// Values that would end a command line or a quoted value (a byte below 0x20 or 0x7F, a
// double quote in a quoted value) are refused: their list gives no command.
uint32_t BuildXkdCommands(const PropertyList* lists, uint32_t count, uint32_t option,
                          XkdConverterState& state, std::string& text);

}  // namespace zp
