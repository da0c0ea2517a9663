// The device properties the manager engine asks of a monitored printer's agent, and what
// it makes of the answer: the status values and the options text (duplex unit, mailbox,
// stapler stacker, envelope feeder, option cassettes and their paper).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/portable/property_list.h"
#include "zp2api/portable/printer_plugin_queries.h"

namespace zp {

// Strings of the library's string table that make up the options text.
enum OptionsString : uint32_t {
  kStringDuplexUnit = 10,
  kStringMailbox = 11,
  kStringStaplerStacker = 12,
  kStringEnvelopeFeeder = 13,
  kStringOptionCassettes = 14,  // frame with %s: the cassette entries
  kStringCassetteEntry = 15,    // frame with %d and %s: cassette number and paper
};

// The options text is stored cut to this many bytes (at a character boundary).
inline constexpr size_t kOptionsTextMax = 127;

// Ids to ask, in the fixed order, that the plug-in supports; a trailing paper-inputs id is
// dropped (paper inputs are asked only together with a cassette paper id).
std::vector<uint32_t> PropertyIdsToAsk(PrinterPluginQueries& plugin, const std::string& printer);

// The options text of an answer; a part whose string cannot be loaded is left out.
std::string BuildOptionsText(const PropertyList* lists, uint32_t count,
                             PrinterPluginQueries& plugin, const std::string& printer,
                             LibraryStrings& strings);

// frame with each "%d" and "%s" replaced by the next of values, in order; other text kept.
std::string FillFrame(const std::string& frame, const std::vector<std::string>& values);

// The status values of an answer applied to the record's, and whether they changed.
struct StatusValues {
  uint32_t flags = 0;
  uint32_t code = 0;
  uint32_t error_count = 0;
  bool operator==(const StatusValues&) const = default;
};
// flags come from MapStatusCode(code, online state or 0) with the old paused bit kept;
// code and error count default to the old ones.
StatusValues StatusFromAnswer(const PropertyList* lists, uint32_t count, const StatusValues& old);

// Whether a property read that failed with result is asked again later: the agent's
// time-outs (-1121, -1053).
bool PropertyReadRetries(int result);

}  // namespace zp
