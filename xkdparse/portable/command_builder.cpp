/*
 * Turns each property list into at most one job-language command and places the commands between
 * the opening sequence, which carries the mode line, and the closing exit sequence.
 * BuildXkdCommands clears the text, frames it and passes every list in order to one CommandWriter.
 * The writer builds each command in a scratch buffer and appends it only when it fits the command
 * limit, so an over-long or refused value leaves no partial line. The writer's INFO flags and
 * reboot mark last for one call, so each INFO line appears at most once per text and a reboot
 * drops the closing sequence.
 */
#include "xkdparse/portable/command_builder.h"

#include <cstring>
#include <string_view>

#include "contracts/portable/property_ids.h"
#include "xkdparse/portable/variable_table.h"

namespace zp {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kOpening = "\x1b%-12345X@PJL XKDMODE\r\n";
constexpr std::string_view kClosing = "\x1b%-12345X";

// Inquiry flags: an INFO request is written once per call.
enum InfoFlag : uint32_t {
  // The values are single bits, so one 32-bit mask in the writer records which requests were
  // written; several ids share one flag.
  kInfoId = 1,
  kInfoConfig = 2,
  kInfoMemory = 4,
  kInfoStatus = 8,
  kInfoFont = 0x10,
  kInfoVariables = 0x20,
  kInfoCalibration = 0x80,
};

constexpr std::string_view kUtilityEntry = "@PJL ENTER LANGUAGE=UTILITY\r\n";
constexpr std::string_view kZemsMacroEntry =
    "@PJL SET LPARM:ZEMS STARTUP-MACRO=0\r\n@PJL ENTER LANGUAGE=ZEMS\r\n\x1b%@";

// Line writes first, then second, then one line end, so a print is one command whose text may span
// two lines (an entry line carries its own CR LF).
struct Print {
  std::string_view name;
  std::string_view first;   // command text; the two parts are joined
  std::string_view second;
};

// The prints of 0x10043. The ESCP escape sequences carry a 0x00 byte for the printer.
constexpr Print kPrints[] = {
    {"COMMON:TEST PRINT", kUtilityEntry, "P;1:"},
    {"COMMON:STATUS PRINT", kUtilityEntry, "P;2:"},
    {"COMMON:FONT LISTS", kUtilityEntry, "P;3:"},
    {"COMMON:SELF TEST", "@PJL SELFTEST", ""},
    {"ZEMS:STATUS-PRINT", kZemsMacroEntry, "\x1b[1000'x"},
    {"ZEMS:OVERLAY-PRINT", kZemsMacroEntry, "\x1b[1100'x"},
    {"ZEMS:OVERLAY-LISTS", kZemsMacroEntry, "\x1b[1050'x"},
    {"ZEMS:FONT-LISTS", kZemsMacroEntry, "\x1b[1020'x"},
    {"ZEMS:MACRO-LISTS", kZemsMacroEntry, "\x1b[1040'x"},
    {"ZEMS:COLOR-SAMPLE", kZemsMacroEntry, "\x1b[1200'x"},
    {"ZEMS:FORM-LISTS", kZemsMacroEntry, "\x1b[1060'x"},
    {"ZEMS:TEST-PRINT", "@PJL ENTER LANGUAGE=ZEMS\r\n", "\x1b[1000'x"},
    {"N201:STATUS-PRINT", "@PJL ENTER LANGUAGE=N201\r\n", "\x1b??@S"},
    {"N201:OVERLAY-PRINT", "@PJL ENTER LANGUAGE=N201\r\n", "\x1b??@O"},
    {"ESCP:STATUS-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n", "\x1b\x7c\x20\x00\x02\x40\x53"sv},
    {"ESCP:OVERLAY-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n", "\x1b\x7c\x20\x00\x02\x40\x4f"sv},
    {"ESCP:TEST-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n", "\x1b\x5c\x20\x00\x02\x40\x53"sv},
    {"W41TESTPRINT", kUtilityEntry, "P;1:"},
};

// Maps a property id to a fixed command text; the tables are searched by linear scan.
struct Prefix {
  uint32_t id;
  std::string_view command;
};

// Settings of ids below 0x10000 that take the value text as it stands.
constexpr Prefix kValueCommands[] = {
    {prop::kNotifyDevice, "@PJL USTATUS DEVICE="},
    {prop::kNotifyJob, "@PJL USTATUS JOB="},
    {prop::kNotifyPage, "@PJL USTATUS PAGE="},
    {prop::kNotifyTimed, "@PJL USTATUS TIMED="},
    {prop::kNotifyCalibration, "@PJL USTATUS CALIBRATION="},
    {prop::kNotifyInTraySize, "@PJL USTATUS INTRAYSIZE="},
    {prop::kNotifyInTrayVolume, "@PJL USTATUS INTRAYVOL="},
    {prop::kJobName, "@PJL JOB NAME="},
    {prop::kEndOfJobName, "@PJL EOJ NAME="},
};

// Inquiries written as one fixed line each time they are asked.
constexpr Prefix kInquiryLines[] = {
    {prop::kNotifyAllOff, "@PJL USTATUSOFF"},
    {prop::kEcho, "@PJL ECHO"},
    {prop::kReset, "@PJL RESET"},
    {prop::kInitialize, "@PJL INITIALIZE"},
    {prop::kJob, "@PJL JOB"},
    {prop::kEndOfJob, "@PJL EOJ"},
    {prop::kTrayPaperSize, "@PJL DINQUIRE TRAY-PAPER-SIZE"},
    {prop::kEmulationN201, "@PJL DINQUIRE LPARM:N201 LINE-FIX"},
    {prop::kEmulationEscp, "@PJL DINQUIRE LPARM:ESCP LINE-FIX"},
    {prop::kDeviceReset, "@PJL ECHO RESET"},
};

// Ties an id to its INFO command and to the flag that keeps that command from being written twice
// in one text.
struct InfoRequest {
  uint32_t id;
  InfoFlag flag;
  std::string_view command;
};

// Ids of one group share a flag and a command, so asking two status ids still writes one INFO
// STATUS line.
constexpr InfoRequest kInfoRequests[] = {
    {prop::kCalibrationInquiry, kInfoCalibration, "@PJL INFO CALIBRATION"},
    {prop::kProduct, kInfoId, "@PJL INFO ID"},
    {prop::kMachine, kInfoId, "@PJL INFO ID"},
    {prop::kStatusCode, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kErrorCount, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kPowerStatus, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kOnlineState, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kPanelDisplay, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kStatusCodeText, kInfoStatus, "@PJL INFO STATUS"},
    {prop::kMemoryTotalKb, kInfoMemory, "@PJL INFO MEMORY"},
    {prop::kMemoryFlashRomKb, kInfoMemory, "@PJL INFO MEMORY"},
    {prop::kConfigFlashRomKb, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kConfigMemoryKb, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kStapler, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kInTrays1, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kInTrays2, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kInTrays3, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kOutTrays1, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kOutTrays2, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kOutTrays3, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kOutTrays4, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kLanguages, kInfoConfig, "@PJL INFO CONFIG"},
    {prop::kFontIds, kInfoFont, "@PJL INFO FONT"},
};

bool IsModel(uint32_t model, uint32_t low, uint32_t high) { return model >= low && model <= high; }

// The text a value gives a setting: a text's characters, or a number's bytes in memory
// order up to the first zero byte. False for other types and for texts without their
// NUL inside their record (length counts the NUL in transport lists, not in the
// converter's own).
bool ValueText(const PropertyValue& v, std::string& out) {
  if (v.type == kValueText) {
    const char* text = zp::ValueText(v);
    if (text == nullptr) return false;
    // strnlen reads at most length+1 bytes, so n == length+1 means there is no NUL there. A
    // transport text "ON" of length 3 gives n = 2; a converter text of length 2 has its NUL at
    // index 2 and also gives 2; the bytes "ONXY" with length 2 give 3 and are refused.
    const size_t n = strnlen(text, static_cast<size_t>(v.length) + 1);
    if (n > v.length) return false;
    out.assign(text, n);
    return true;
  }
  // Types up to 2 carry their number in the value word (the agent sends numbers as type 2).
  constexpr uint16_t kLastNumberType = 2;
  if (v.type > kLastNumberType) return false;
  // The word is read low byte first: 0x00003431 gives '1' then '4', so "14". A word of 0 gives an
  // empty text that still counts as a value.
  const uint32_t word = static_cast<uint32_t>(v.value);
  out.clear();
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    if (c == '\0') break;
    out.push_back(c);
  }
  return true;
}

// A client value may not end the command line (CR, LF, ESC, NUL, any control byte) nor,
// inside quotes, the quoted value.
bool IsSafeValue(std::string_view value, bool quoted) {
  for (const char ch : value) {
    // The cast keeps bytes from 0x80 up, such as double-byte text, from reading as negative and
    // being refused.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || (quoted && c == '"')) return false;
  }
  return true;
}

// Keeps the INFO flags and the reboot mark for one build, so one writer serves exactly one text.
class CommandWriter {
 public:
  CommandWriter(uint32_t model, std::string& text) : model_(model), text_(text) {}

  // A list with at least one value is a setting that uses only its first value; a list with no
  // count or a null values pointer is an inquiry.
  void Add(const PropertyList& list) {
    command_.clear();
    if (list.values != nullptr && list.count > 0) {
      Setting(list.id, list.values[0]);
    } else {
      Inquiry(list.id);
    }
    // The limit applies to the whole command, line ends included, and a longer command is dropped
    // whole. An id that wrote nothing leaves command_ empty and adds nothing.
    if (command_.size() <= kXkdCommandLimit) text_ += command_;
  }

  bool reboot() const { return reboot_; }

 private:
  // One command may call this several times (the variables block writes up to seven lines), and
  // the limit in Add covers their sum.
  void Line(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    command_.append(a).append(b).append(c).append(kLineEnd);
  }

  void Setting(uint32_t id, const PropertyValue& v) {
    // A device reset takes a numeric code: 4 reboots, 5 resets and 6 initialises (twice for models
    // 561 and 562). A data value or any other code writes nothing.
    if (id == prop::kDeviceReset) {
      if (IsDataValue(v.type)) return;
      switch (static_cast<uint32_t>(v.value)) {
        case 4:
          Line("@PJL REBOOT");
          reboot_ = true;
          break;
        case 5:
          Line("@PJL RESET");
          break;
        case 6:
          Line("@PJL INITIALIZE");
          if (model_ == 561 || model_ == 562) Line("@PJL INITIALIZE");
          break;
      }
      return;
    }
    std::string value;
    if (!ValueText(v, value)) return;
    // Print names are compared exactly, case included. Only the table's text is written, never the
    // client's value, so this match comes before the safety check.
    if (id == prop::kTestPrint) {
      for (const Print& p : kPrints) {
        if (p.name == value) Line(p.first, p.second);
      }
      return;
    }
    // Ids from kTrayName through kCassette3Name are written inside double quotes, so a double
    // quote in their value is refused as well.
    const bool quoted = id >= prop::kTrayName && id <= prop::kCassette3Name;
    if (!IsSafeValue(value, quoted)) return;
    // Echo is matched before the low-id table, which has no echo row, and its value follows
    // unquoted.
    if (id == prop::kEcho) {
      Line("@PJL ECHO ", value);
      return;
    }
    // Below 0x10000, only the ids in kValueCommands give a command; any other low id with a value
    // gives nothing.
    if (id < 0x10000) {
      for (const Prefix& p : kValueCommands) {
        if (p.id == id) Line(p.command, value);
      }
      return;
    }
    // Higher ids name a row of the variable table and become a DEFAULT setting; an id with no row
    // gives nothing.
    const XkdVariable* row = FindVariableById(id);
    if (row == nullptr) return;
    if (quoted) {
      Line("@PJL DEFAULT ", row->name, "=\"" + value + "\"");
    } else {
      Line("@PJL DEFAULT ", row->name, "=" + value);
    }
  }

  void Inquiry(uint32_t id) {
    // The fixed lines come first, so an echo or a device reset asked without a value writes its
    // own fixed line.
    for (const Prefix& p : kInquiryLines) {
      if (p.id == id) return Line(p.command);
    }
    if (id == prop::kVariablesBlock) {
      // The block is written once per text however often it is asked. Models 515 and 524 also get
      // the four tray and cassette name inquiries between the start and end echoes.
      if (Once(kInfoVariables)) {
        Line("@PJL ECHO VARIABLES START");
        Line("@PJL INFO VARIABLES");
        if (model_ == 515 || model_ == 524) {
          Line("@PJL DINQUIRE TRAY-NAME");
          Line("@PJL DINQUIRE CASSETTE1-NAME");
          Line("@PJL DINQUIRE CASSETTE2-NAME");
          Line("@PJL DINQUIRE CASSETTE3-NAME");
        }
        Line("@PJL ECHO VARIABLES END");
      }
      return;
    }
    // The first row with the id decides the outcome: its group flag lets only the first id of that
    // group write the line.
    for (const InfoRequest& r : kInfoRequests) {
      if (r.id == id) {
        if (Once(r.flag)) Line(r.command);
        return;
      }
    }
    const XkdVariable* row = FindVariableById(id);
    if (row != nullptr) Line("@PJL DINQUIRE ", InquiryName(id, row->name));
  }

  // Some models know a variable under another name, or answer it only when it is asked
  // without one.
  std::string_view InquiryName(uint32_t id, std::string_view name) const {
    static constexpr std::string_view kPositionNames[] = {
        "UPPER-CASSETTE-SIZE", "MIDDLE-CASSETTE-SIZE", "LOWER-CASSETTE-SIZE"};
    // For models 516 through 520, the offset from kCassette1PaperSize picks a position name, so
    // the first id gives UPPER-CASSETTE-SIZE and the third LOWER-CASSETTE-SIZE.
    if (id >= prop::kCassette1PaperSize && id <= prop::kCassette3PaperSize &&
        IsModel(model_, 516, 520))
      return kPositionNames[id - prop::kCassette1PaperSize];
    if (id == prop::kDefaultSize && (model_ == 561 || model_ == 562)) return "DEFAULT-PAPER-SIZE";
    // An empty name leaves "@PJL DINQUIRE " with nothing after it for these models.
    if (id == prop::kFeedDirection && (model_ == 518 || model_ == 520 || model_ == 521)) return "";
    return name;
  }

  // A test-and-set on the per-text mask: it is true only the first time a flag is asked.
  bool Once(InfoFlag flag) {
    if (info_written_ & flag) return false;
    info_written_ |= flag;
    return true;
  }

  const uint32_t model_;
  std::string& text_;
  std::string command_;
  uint32_t info_written_ = 0;
  bool reboot_ = false;
};

}  // namespace

uint32_t BuildXkdCommands(const PropertyList* lists, uint32_t count, uint32_t option,
                          XkdConverterState& state, std::string& text) {
  // The text is cleared before the argument check, so a refused call leaves an empty text rather
  // than the previous one.
  text.clear();
  if (lists == nullptr || count == 0) return kXkdBuildBadArgument;
  // Clearing the flag ends any variables block that an earlier reply left open in the shared
  // state.
  state.variables_pending = false;
  text.assign(kOpening);
  // Only the low 16 bits carry the model code: 0x70000 | 520 is treated as 520.
  CommandWriter writer(option & 0xFFFFu, text);
  for (uint32_t i = 0; i < count; ++i) writer.Add(lists[i]);
  if (!writer.reboot()) text.append(kClosing);
  return kXkdBuildDone;
}

}  // namespace zp
