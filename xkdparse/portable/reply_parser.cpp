#include "xkdparse/portable/reply_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "xkdparse/portable/paper_sizes.h"
#include "contracts/portable/property_ids.h"
#include "xkdparse/portable/reply_scan.h"
#include "xkdparse/portable/variable_table.h"

namespace zp {
namespace {

constexpr size_t kListLimit = 64;  // items of a tray or language list, font names

constexpr uint32_t kModel521 = 521;
constexpr uint32_t kModel561 = 561;
constexpr uint32_t kModel562 = 562;

enum SectionKind {
  kEchoes,
  kConfiguration,
  kMemory,
  kStatus,
  kFonts,
  kCalibration,
  kIdentification,
  kNotifications,
  kVariables,
  kInquiries,
  kDefaults,
  kSectionKinds
};

struct SectionHeader {
  std::string_view text;
  SectionKind kind;
};

// Matched as prefixes of the text at an "@".
constexpr SectionHeader kSectionHeaders[] = {
    {"@PJL INFO CONFIG\r\n", kConfiguration},
    {"@PJL INFO VARIABLES\r\n", kVariables},
    {"@PJL INFO STATUS\r\n", kStatus},
    {"@PJL INFO ID\r\n", kIdentification},
    {"@PJL INFO MEMORY\r\n", kMemory},
    {"@PJL INFO FONT\r\n", kFonts},
    {"@PJL INFO CALIBRATION\r\n", kCalibration},
    {"@PJL DINQUIRE ", kInquiries},
    {"@PJL USTATUS", kNotifications},
    {"@PJL ECHO", kEchoes},
    {"@PJL DEFAULT ", kDefaults},
};

constexpr std::string_view kVariablesHeader = "@PJL INFO VARIABLES\r\n";

// The section texts of one call. The variables section lives in the converter state.
struct Sections {
  std::array<std::string, kSectionKinds> text;
  std::array<bool, kSectionKinds> present{};
};

size_t FormFeedOrEnd(std::string_view text, size_t from) {
  const size_t ff = text.find('\f', from < text.size() ? from : text.size());
  return ff == std::string_view::npos ? text.size() : ff;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Collects the lists of one call in emission order.
class Emitter {
 public:
  explicit Emitter(std::vector<MailItem>& items) : items_(items) {}

  void Number(uint32_t id, uint32_t value) {
    MailItem& item = Add(id, kValueNumber);
    item.numbers.push_back(value);
  }
  void Text(uint32_t id, std::string value) {
    MailItem& item = Add(id, kValueText);
    item.texts.push_back(std::move(value));
  }
  void Texts(uint32_t id, const std::vector<std::string>& values) {
    Add(id, kValueText).texts = values;
  }

 private:
  MailItem& Add(uint32_t id, uint16_t type) {
    MailItem& item = items_.emplace_back();
    item.id = id;
    item.type = type;
    return item;
  }
  std::vector<MailItem>& items_;
};

class SectionRules {
 public:
  SectionRules(Emitter& out, uint32_t model) : out_(out), model_(model) {}

  // Echoes: resets, the variables block markers and echo lines.
  void Echoes(std::string_view s, bool& block_start, bool& block_end) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (KeywordAt(s, i, "@PJL ECHO RESET\r\n")) {
        out_.Number(prop::kDeviceReset, 0);
      } else if (KeywordAt(s, i, "@PJL ECHO VARIABLES START")) {
        block_start = true;
      } else if (KeywordAt(s, i, "@PJL ECHO VARIABLES END")) {
        block_end = true;
      } else if (KeywordAt(s, i, "@PJL ECHO")) {
        // The echoed text starts at the line's eleventh character; a bare "@PJL ECHO"
        // line has none.
        const size_t after = i + 9;
        const bool bare = after >= s.size() || s[after] == '\r' || s[after] == '\n' ||
                          s[after] == '\f';
        out_.Text(prop::kEcho, bare ? std::string() : ReplyLineText(s, after + 1));
      }
    }
  }

  // Configuration: tray and language lists, flash ROM and memory sizes.
  void Configuration(std::string_view s) {
    bool flash_rom = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\t' || s[i] == '[') {  // list items and value ranges
        const size_t eol = s.find('\n', i);
        if (eol == std::string_view::npos) break;
        i = eol;
      } else if (KeywordAt(s, i, "IN TRAY")) {
        const std::vector<std::string> items = ItemList(s, i);
        uint32_t cassettes = 0;
        for (const std::string& item : items) cassettes += Contains(item, "CASSETTE") ? 1 : 0;
        out_.Texts(prop::kInTrays1, items);
        out_.Number(prop::kCassetteCount, cassettes);
        out_.Texts(prop::kInTrays2, items);
        out_.Texts(prop::kInTrays3, items);
      } else if (KeywordAt(s, i, "OUT TRAY")) {
        const std::vector<std::string> items = ItemList(s, i);
        bool bin = false;
        bool stapler = false;  // a stapler item at or after a bin item
        for (const std::string& item : items) {
          bin = bin || Contains(item, "BIN");
          stapler = stapler || (bin && Contains(item, "STAPLE"));
        }
        out_.Texts(prop::kOutTrays1, items);
        out_.Texts(prop::kOutTrays2, items);
        out_.Texts(prop::kOutTrays3, items);
        out_.Texts(prop::kOutTrays4, items);
        out_.Number(prop::kStapler, stapler ? 1 : 2);
      } else if (KeywordAt(s, i, "LANGUAGES")) {
        out_.Texts(prop::kLanguages, ItemList(s, i));
      } else if (KeywordAt(s, i, "FLASHROM")) {
        out_.Number(prop::kConfigFlashRomKb, ReplyNumber(ReplyValue(s, i)) / 1024);
        flash_rom = true;
      } else if (KeywordAt(s, i, "MEMORY")) {
        const uint32_t bytes = ReplyNumber(ReplyValue(s, i));
        out_.Number(prop::kConfigMemoryBytes, bytes);
        out_.Number(prop::kConfigMemoryKb, bytes / 1024);
      }
    }
    if (!flash_rom) out_.Number(prop::kConfigFlashRomKb, 0);
  }

  // Memory report: total memory and flash ROM.
  void Memory(std::string_view s) {
    bool flash_rom = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (KeywordAt(s, i, "TOTAL")) {
        const uint32_t bytes = ReplyNumber(ReplyValue(s, i));
        out_.Number(prop::kTotalMemoryBytes, bytes);
        out_.Number(prop::kMemoryTotalKb, bytes / 1024);
      } else if (KeywordAt(s, i, "FLASHROM")) {
        out_.Number(prop::kMemoryFlashRomKb, ReplyNumber(ReplyValue(s, i)) / 1024);
        flash_rom = true;
      }
    }
    if (!flash_rom) out_.Number(prop::kMemoryFlashRomKb, 0);
  }

  // Status: code, panel display, online state; s ends where the rules stop.
  void Status(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
      if (KeywordAt(s, i, "XKD CODE")) {
        const std::string value = ReplyValue(s, i);
        const uint32_t code = ReplyNumber(value);
        out_.Number(prop::kStatusCode, code);
        const int32_t signed_code = static_cast<int32_t>(code);
        if (signed_code >= 30000) {
          out_.Number(prop::kErrorCount, 1);
        } else if (signed_code >= 10000) {
          out_.Number(prop::kErrorCount, 0);
        }
        out_.Text(prop::kStatusCodeText, value);
      } else if (KeywordAt(s, i, "DISPLAY")) {
        out_.Text(prop::kPanelDisplay, ReplyQuoted(s, i));
      } else if (KeywordAt(s, i, "ONLINE")) {
        const std::string value = ReplyValue(s, i);
        const uint32_t state = value.starts_with("TRUE") ? 3 : value.starts_with("FALSE") ? 4 : 5;
        out_.Number(prop::kOnlineState, state);
      }
    }
  }

  // Font names, emitted as one list at the end.
  void Fonts(std::string_view s) {
    std::vector<std::string> names;
    for (size_t i = 0; i < s.size() && names.size() < kListLimit; ++i) {
      if (KeywordAt(s, i, "FONTNAME")) names.push_back(ReplyQuoted(s, i + 8));
    }
    out_.Texts(prop::kFontIds, names);
  }

  // Toner data: the keywords count up to `to`, their DATA value may lie up to the end.
  void Calibration(std::string_view s, size_t from, size_t to) {
    static constexpr struct {
      std::string_view colour;
      uint32_t id;
    } kColours[] = {{"YELLOW", prop::kTonerYellow},
                    {"MAGENTA", prop::kTonerMagenta},
                    {"CYAN", prop::kTonerCyan},
                    {"BLACK", prop::kTonerBlack}};
    for (size_t i = from; i < to; ++i) {
      for (const auto& c : kColours) {
        if (!KeywordAt(s.substr(0, to), i, c.colour)) continue;
        const size_t data = s.find("DATA", i);
        out_.Text(c.id, data == std::string_view::npos ? std::string() : ReplyValue(s, data));
      }
    }
  }

  void Identification(std::string_view s) {
    bool found = false;
    const std::string product = ReplyQuoted(s, 0, &found);
    if (!found) return;
    out_.Text(prop::kProduct, product);
    out_.Text(prop::kMachine, product);
  }

  // Unsolicited status: each notification's rules run from its header to its form feed,
  // or to the next notification when its form feed is missing (else a run of headers
  // without form feeds would parse the text after them once per header).
  void Notifications(std::string_view s) {
    constexpr std::string_view kNotification = "@PJL USTATUS ";
    for (size_t i = 0; i < s.size(); ++i) {
      if (!KeywordAt(s, i, kNotification)) continue;
      const size_t next = s.find(kNotification, i + 1);
      const std::string_view to_ff = s.substr(0, std::min(FormFeedOrEnd(s, i), next));
      if (KeywordAt(s, i, "@PJL USTATUS DEVICE") || KeywordAt(s, i, "@PJL USTATUS TIMED")) {
        Status(to_ff, i);
      } else if (KeywordAt(s, i, "@PJL USTATUS JOB")) {
        Job(to_ff, i);
      } else if (KeywordAt(s, i, "@PJL USTATUS PAGE")) {
        out_.Text(prop::kPageCount, ReplyValue(s, i));
      } else if (KeywordAt(s, i, "@PJL USTATUS CALIBRATION")) {
        Calibration(s, i, to_ff.size());
      } else if (KeywordAt(s, i, "@PJL USTATUS INTRAYSIZE")) {
        TraySizes(to_ff, i);
      } else if (KeywordAt(s, i, "@PJL USTATUS INTRAYVOL")) {
        TrayVolumes(to_ff, i);
      }
    }
  }

  // "@PJL DEFAULT NAME=VALUE" answers: known names give their id with the value as text.
  void Defaults(std::string_view s) {
    constexpr std::string_view kDefault = "@PJL DEFAULT ";
    for (size_t i = 0; i < s.size(); ++i) {
      if (!KeywordAt(s, i, kDefault)) continue;
      const std::string_view name = VariableName(s, i + kDefault.size());
      const XkdVariable* row = FindVariableByName(name.data(), static_cast<unsigned>(name.size()));
      if (row != nullptr && !name.empty()) out_.Text(row->id, ReplyValue(s, i));
    }
  }

  // "@PJL DINQUIRE NAME=VALUE" answers, by the variable rule.
  void Inquiries(std::string_view s) {
    constexpr std::string_view kInquire = "@PJL DINQUIRE ";
    for (size_t i = 0; i < s.size(); ++i) {
      if (KeywordAt(s, i, kInquire)) Variable(s, i + kInquire.size());
    }
  }

  // The variables block: after the INFO VARIABLES header every line that is not a list
  // of allowed values (a tab line) up to the form feed; text before the header, or a
  // buffer without it, line by line up to the form feed.
  void Variables(std::string_view s) {
    const size_t header = s.find(kVariablesHeader);
    if (header == std::string_view::npos) {
      VariableLines(s.substr(0, FormFeedOrEnd(s, 0)), 0);
      return;
    }
    VariableLines(s.substr(0, std::min(header, FormFeedOrEnd(s, 0))), 0);
    const size_t body = header + kVariablesHeader.size();
    VariableLines(s.substr(0, FormFeedOrEnd(s, body)), body);
  }

 private:
  // Items: the lines after the keyword's line that begin with a tab, each its first word.
  // The list ends at the first line that does not begin with a tab (a "[" line, the next
  // keyword's line) or after 64 items; lines that begin with two tabs are skipped.
  static std::vector<std::string> ItemList(std::string_view s, size_t keyword) {
    std::vector<std::string> items;
    size_t line = s.find('\n', keyword);
    while (line != std::string_view::npos && items.size() < kListLimit) {
      ++line;
      if (line >= s.size() || s[line] != '\t') break;
      if (line + 1 >= s.size() || s[line + 1] != '\t') items.push_back(ReplyValue(s, line));
      line = s.find('\n', line);
    }
    return items;
  }

  void Job(std::string_view s, size_t from) {
    std::vector<size_t> consumed;  // NAME positions taken by a START or END
    auto named = [&](size_t at, uint32_t id) {
      const size_t name = s.find("NAME", at);
      if (name == std::string_view::npos) {
        out_.Text(id, std::string());
        return;
      }
      consumed.push_back(name);
      out_.Text(id, ReplyQuoted(s, name));
    };
    for (size_t i = from; i < s.size(); ++i) {
      if (KeywordAt(s, i, "START")) {
        named(i, prop::kJobStarted);
      } else if (KeywordAt(s, i, "END")) {
        named(i, prop::kJobEnded);
      } else if (KeywordAt(s, i, "NAME")) {
        bool taken = false;
        for (size_t c : consumed) taken = taken || c == i;
        if (!taken) out_.Text(prop::kJobNameLine, ReplyValue(s, i));
      } else if (KeywordAt(s, i, "PAGES")) {
        out_.Text(prop::kJobPages, ReplyValue(s, i));
      }
    }
  }

  void TraySizes(std::string_view s, size_t from) {
    static constexpr std::string_view kTrays[] = {"TRAY", "CASSETTE1", "CASSETTE2", "CASSETTE3"};
    for (size_t i = from; i < s.size(); ++i) {
      for (uint32_t tray = 0; tray < std::size(kTrays); ++tray) {
        if (!KeywordAt(s, i, kTrays[tray])) continue;
        const std::string value = ReplyValue(s, i);
        const PaperSize paper = PaperSizeFromName(value.c_str());
        out_.Number(prop::kTrayPaperSize + tray, paper.code);
        if (paper.rotation == kPaperRotated)
          out_.Number(prop::kTrayRotation + tray, kPaperRotated);
      }
    }
  }

  void TrayVolumes(std::string_view s, size_t from) {
    static constexpr std::string_view kCassettes[] = {"CASSETTE1", "CASSETTE2", "CASSETTE3"};
    for (size_t i = from; i < s.size(); ++i) {
      for (uint32_t cassette = 0; cassette < std::size(kCassettes); ++cassette) {
        if (KeywordAt(s, i, kCassettes[cassette]))
          out_.Number(prop::kCassette1Volume + cassette, ReplyNumber(ReplyValue(s, i)));
      }
    }
  }

  // A variable's name: from pos up to a carriage return or "=" (or the line end).
  static std::string_view VariableName(std::string_view s, size_t pos) {
    size_t end = pos;
    while (end < s.size() && s[end] != '\r' && s[end] != '=' && s[end] != '\n' && s[end] != '\f')
      ++end;
    return pos < s.size() ? s.substr(pos, end - pos) : std::string_view();
  }

  void VariableLines(std::string_view s, size_t from) {
    for (size_t line = from; line < s.size();) {
      if (s[line] != '\t') Variable(s, line);
      const size_t eol = s.find('\n', line);
      if (eol == std::string_view::npos) break;
      line = eol + 1;
    }
  }

  // The variable rule: NAME=VALUE at pos, looked up by name.
  void Variable(std::string_view s, size_t pos) {
    const std::string_view name = VariableName(s, pos);
    if (name.empty()) return;
    const XkdVariable* row = FindVariableByName(name.data(), static_cast<unsigned>(name.size()));
    if (row == nullptr) return;
    const uint32_t id = row->id;
    const bool spaces_end = id < prop::kTrayName || id > prop::kCassette3Name;
    const std::string value = ReplyValue(s, pos, spaces_end);
    const PaperSize paper = PaperSizeFromName(value.c_str());
    const bool rotated = paper.rotation == kPaperRotated;

    if (prop::IsCassettePaperSize(id)) {
      if (value.empty()) return;
      out_.Number(id, paper.code);
      if (id == prop::kCassette1PaperSize && model_ == kModel521)
        out_.Text(prop::kCassette1SizeName, value);
      if (rotated)
        out_.Number(prop::kCassette1Rotation + (id - prop::kCassette1PaperSize), kPaperRotated);
    } else if (id == prop::kTrayPaperSizeName) {
      if (value.empty()) return;
      out_.Number(prop::kTrayPaperSize, paper.code);
      out_.Text(id, value);
      if (rotated) out_.Number(prop::kTrayRotation, kPaperRotated);
    } else if (id == prop::kEnvTraySizeName) {
      if (!value.empty()) out_.Number(prop::kEnvelopePaperSize, paper.code);
      out_.Text(id, value);
    } else if (prop::IsTrayVolume(id)) {
      if (!value.empty()) out_.Number(id, ReplyNumber(value));
    } else if (id == prop::kDupKey || id == prop::kN201LineFix || id == prop::kEscpLineFix) {
      const uint32_t flag_id = id == prop::kDupKey        ? prop::kDuplexUnit
                               : id == prop::kN201LineFix ? prop::kEmulationN201
                                                          : prop::kEmulationEscp;
      out_.Number(flag_id, !value.empty() && value[0] != '?' ? 1 : 2);
      out_.Text(id, value);
    } else {
      out_.Text(id, value);
      // Models 561 and 562 are asked DEFAULT-SIZE under this name: the answer also goes
      // to the id that was asked for.
      if (id == prop::kDefaultPaperSize && (model_ == kModel561 || model_ == kModel562))
        out_.Text(prop::kDefaultSize, value);
    }
  }

  Emitter& out_;
  uint32_t model_;
};

// Splits the reply into the texts of its sections, each started by its keyword and ended
// by a form feed. False when a section outgrows its buffer.
bool SplitSections(std::string_view text, XkdConverterState& state, Sections& sections,
                   size_t& last_form_feed) {
  int current = -1;
  auto append = [&](char c) {
    std::string& buffer = current == kVariables ? state.variables : sections.text[current];
    sections.present[current] = true;
    buffer.push_back(c);
    return buffer.size() < kXkdSectionBuffer;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '@') {
      for (const SectionHeader& h : kSectionHeaders) {
        if (KeywordAt(text, i, h.text)) {
          current = h.kind;
          break;
        }
      }
    }
    if (c == '\f') {
      if (current >= 0 && !append(c)) return false;
      current = -1;
      last_form_feed = i;
      continue;
    }
    if (current < 0 && state.variables_pending) current = kVariables;
    if (current >= 0 && !append(c)) return false;
  }
  return true;
}

}  // namespace

uint32_t ParseXkdReply(const char* text, uint32_t length, uint32_t option,
                       XkdConverterState& state, ParsedReply& reply) {
  reply = ParsedReply();
  if (text == nullptr || length == 0) return kXkdParseBadArgument;
  // The text ends at its first NUL, which must lie at or before length.
  const size_t walk = strnlen(text, length);
  if (walk == length && length < kXkdSectionBuffer && text[length] != '\0') return kXkdParseFailed;

  if (!state.variables_pending) state.variables.clear();
  const size_t variables_before = state.variables.size();
  Sections sections;
  size_t last_form_feed = 0;
  if (!SplitSections(std::string_view(text, walk), state, sections, last_form_feed)) {
    state.variables.resize(variables_before);
    return kXkdParseFailed;
  }

  Emitter out(reply.items);
  SectionRules rules(out, option & 0xFFFFu);
  auto present = [&](SectionKind k) { return sections.present[k]; };
  auto section = [&](SectionKind k) { return std::string_view(sections.text[k]); };
  bool block_start = false;
  bool block_end = false;
  if (present(kEchoes)) rules.Echoes(section(kEchoes), block_start, block_end);
  if (present(kConfiguration)) rules.Configuration(section(kConfiguration));
  if (present(kMemory)) rules.Memory(section(kMemory));
  if (present(kStatus)) rules.Status(section(kStatus), 0);
  if (present(kFonts)) rules.Fonts(section(kFonts));
  if (present(kCalibration)) {
    const std::string_view s = section(kCalibration);
    rules.Calibration(s, 0, FormFeedOrEnd(s, 0));
  }
  if (present(kIdentification)) rules.Identification(section(kIdentification));
  if (present(kNotifications)) rules.Notifications(section(kNotifications));
  if (block_start) {
    out.Text(prop::kVariablesBlock, "START");
    state.variables_pending = true;
  }
  if (block_end) {
    rules.Variables(state.variables);
    state.variables.clear();
  }
  if (present(kInquiries)) rules.Inquiries(section(kInquiries));
  if (block_end) {
    out.Text(prop::kVariablesBlock, "END");
    state.variables_pending = false;
  }
  if (present(kDefaults)) rules.Defaults(section(kDefaults));

  reply.unconsumed = static_cast<uint32_t>(length - 1 - last_form_feed);
  return kXkdParseDone;
}

}  // namespace zp
