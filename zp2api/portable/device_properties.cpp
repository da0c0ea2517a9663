/*
 * Chooses which printer properties to ask for and turns the answer lists into an installed-options
 * text and new status values. The options text is assembled from library string frames whose %d
 * and %s slots are filled in order. The status values keep the old code and error count when the
 * answer lacks them, and keep the spooler pause flag only from the old flags.
 */
#include "zp2api/portable/device_properties.h"

#include "base/portable/text_routines.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/status_codes.h"
#include "zp2api/portable/property_values.h"
#include "zp2api/portable/spooler_printer.h"

namespace zp {
namespace {

inline constexpr uint32_t kStapleMode = 0x40018;

// The property ids asked in each read when the plugin supports them. Order matters, because
// PropertyIdsToAsk checks which id comes last.
constexpr uint32_t kAskedIds[] = {
    prop::kProduct,         prop::kStatusCode,     prop::kErrorCount,     prop::kOnlineState,
    prop::kSecondStatusCode, prop::kClientId200A1, prop::kDuplexUnit,     prop::kConfigMemoryKb,
    kStapleMode,            prop::kEnvTraySizeName, prop::kInTrays1,      225, 226, 227, 228, 229, 230};

// A value names an installed unit when it is not empty and does not begin with "?".
bool NamesUnit(const std::string& text) { return !text.empty() && text[0] != '?'; }

// A name that starts with CASSETTE (case ignored), or one of three fixed cassette names.
bool NamesCassette(const std::string& text) {
  if (!NamesUnit(text)) return false;
  if (text.size() >= 8 && EqualTextIgnoreCase(text.c_str(), 8, "CASSETTE")) return true;
  for (const char* name : {"UPPER-CASSETTE", "MIDDLE-CASSETTE", "LOWER-CASSETTE"})
    if (EqualNamesIgnoreCase(text.c_str(), name)) return true;
  return false;
}

void AppendPart(std::string& text, const std::string& part) {
  if (!text.empty()) text += " / ";
  text += part;
}

}  // namespace

std::vector<uint32_t> PropertyIdsToAsk(PrinterPluginQueries& plugin, const std::string& printer) {
  std::vector<uint32_t> ids;
  for (uint32_t id : kAskedIds)
    if (plugin.PropertySupport(printer, id) != 0) ids.push_back(id);
  // kInTrays1 ends up last only when none of the ids listed after it are supported, and in that
  // case it is not asked.
  if (!ids.empty() && ids.back() == prop::kInTrays1) ids.pop_back();
  return ids;
}

// Each %d or %s takes the next value as text. Slots with no value left become empty, extra values
// are ignored, and any other % stays as it is. Example: "Cassette %d: %s" with {"2", "A4"} gives
// "Cassette 2: A4".
std::string FillFrame(const std::string& frame, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == '%' && i + 1 < frame.size() && (frame[i + 1] == 'd' || frame[i + 1] == 's')) {
      if (next < values.size()) out += values[next++];
      ++i;
      continue;
    }
    out += frame[i];
  }
  return out;
}

std::string BuildOptionsText(const PropertyList* lists, uint32_t count,
                             PrinterPluginQueries& plugin, const std::string& printer,
                             LibraryStrings& strings) {
  std::string text;
  auto add = [&](uint32_t string_id) {
    if (std::optional<std::string> part = strings.Load(string_id)) AppendPart(text, *part);
  };
  uint32_t memory_kb = FindNumber(lists, count, prop::kConfigMemoryKb).value_or(0);
  // Memory comes in kB and the plugin is given whole MB, so 3072 kB gives 3.
  if (plugin.KindMailBox(printer, static_cast<int>(memory_kb / 1024)) != 0) add(kStringMailbox);
  if (FindNumber(lists, count, prop::kDuplexUnit) == 1u) add(kStringDuplexUnit);
  if (NamesUnit(FindText(lists, count, kStapleMode).value_or(""))) add(kStringStaplerStacker);
  if (NamesUnit(FindText(lists, count, prop::kEnvTraySizeName).value_or("")))
    add(kStringEnvelopeFeeder);

  std::optional<std::string> entry_frame = strings.Load(kStringCassetteEntry);
  std::string entries;
  uint32_t cassette = 0;
  for (const std::string& input : FindTexts(lists, count, prop::kInTrays1)) {
    // Only six cassettes have a paper property; a seventh would ask another property.
    if (!NamesCassette(input) || cassette >= 6) continue;
    // The counter advances only for inputs named as cassettes, so the nth cassette input reads the
    // nth paper property and is shown as number n.
    uint32_t paper_id = prop::kCassette1PaperSize + cassette++;
    if (plugin.PropertySupport(printer, paper_id) != 1 || !entry_frame) continue;
    std::string paper = plugin.PaperName(printer, FindNumber(lists, count, paper_id).value_or(0));
    if (paper.empty()) continue;
    if (!entries.empty()) entries += ", ";
    entries += FillFrame(*entry_frame, {std::to_string(cassette), paper});
  }
  if (!entries.empty()) {
    if (std::optional<std::string> frame = strings.Load(kStringOptionCassettes))
      AppendPart(text, FillFrame(*frame, {entries}));
  }
  // The finished text is cut by Cp932FitLength to at most kOptionsTextMax.
  text.resize(Cp932FitLength(text.data(), text.size(), kOptionsTextMax));
  return text;
}

StatusValues StatusFromAnswer(const PropertyList* lists, uint32_t count, const StatusValues& old) {
  StatusValues fresh;
  // A missing code or error count keeps the old value; a missing online state counts as 0.
  fresh.code = FindStatusCode(lists, count).value_or(old.code);
  fresh.error_count = FindNumber(lists, count, prop::kErrorCount).value_or(old.error_count);
  uint32_t online = FindNumber(lists, count, prop::kOnlineState).value_or(0);
  // The pause flag is taken only from the old flags, never from the mapped code.
  fresh.flags = (MapStatusCode(fresh.code, online) & ~kSpoolerPaused) | (old.flags & kSpoolerPaused);
  return fresh;
}

// Only these two result values mean the property read is tried again.
bool PropertyReadRetries(int result) { return result == -1121 || result == -1053; }

}  // namespace zp
