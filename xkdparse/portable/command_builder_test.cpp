/*
 * Checks the job-language command builder against exact expected texts: settings, inquiries,
 * prints, refused values, the command length limit and the arguments. Lists assembles property
 * lists whose values and texts it owns. Build runs one BuildXkdCommands call with a fresh state
 * and returns the text. Framed adds the opening and closing sequences that a successful build
 * writes unless it reboots. The last test shares one converter state between the reply parser and
 * the builder, to check that a build ends a pending variables block.
 */
#include "xkdparse/portable/command_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xkdparse/portable/reply_parser.h"

namespace zp {
namespace {

// These are written out here rather than taken from the builder, so a change to either sequence
// fails the tests.
const std::string kOpen = "\x1b%-12345X@PJL XKDMODE\r\n";
const std::string kClose = "\x1b%-12345X";

// Lists for a test: ids with one value (text or number) or none.
class Lists {
 public:
  // An inquiry gets no value, so Build gives its list a count of 0 and a null value pointer.
  Lists& Ask(uint32_t id) { return Push(id, std::nullopt); }
  Lists& Text(uint32_t id, std::string text) {
    // Each text sits in its own heap string, so the pointer stored in the value stays valid when
    // texts_ grows; a short string held directly in the vector could move with it.
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    const std::string& t = *texts_.back();
    // Converter convention: length without the NUL.
    return Push(id, PropertyValue{kValueText, static_cast<uint16_t>(t.size()),
                                  reinterpret_cast<uintptr_t>(t.c_str())});
  }
  // The length is 4 and the type defaults to kValueNumber; the builder takes a number of any type
  // up to 2.
  Lists& Number(uint32_t id, uint32_t n, uint16_t type = kValueNumber) {
    return Push(id, PropertyValue{type, 4, n});
  }
  Lists& Value(uint32_t id, PropertyValue v) { return Push(id, v); }

  std::string Build(uint32_t option = 0, uint32_t* result = nullptr) {
    std::vector<PropertyList> lists;
    for (size_t i = 0; i < ids_.size(); ++i) {
      // Values sit behind unique pointers, so their addresses stay fixed while lists refers to
      // them.
      PropertyValue* v = values_[i] ? values_[i].get() : nullptr;
      // The builder reads only the id, the count and the values pointer; the second field is left
      // 0.
      lists.push_back({ids_[i], 0, v ? 1u : 0u, v});
    }
    // A new state for each build, so no variables block carries over between cases.
    XkdConverterState state;
    std::string text;
    const uint32_t r = BuildXkdCommands(lists.data(), static_cast<uint32_t>(lists.size()), option,
                                        state, text);
    if (result) *result = r;
    return text;
  }

 private:
  Lists& Push(uint32_t id, std::optional<PropertyValue> v) {
    ids_.push_back(id);
    values_.push_back(v ? std::make_unique<PropertyValue>(*v) : nullptr);
    return *this;
  }
  std::vector<uint32_t> ids_;
  std::vector<std::unique_ptr<PropertyValue>> values_;
  std::vector<std::unique_ptr<std::string>> texts_;
};

std::string Framed(const std::string& body) { return kOpen + body + kClose; }

TEST(XkdCommandBuilder, SettingsAndInquiries) {
  struct Case {
    const char* name;
    Lists lists;
    uint32_t option;
    std::string text;
  };
  using std::string_literals::operator""s;
  // Ten INFO ids give six lines, one per group, in the order each group's first id appears. The
  // word 0x30303036 is read low byte first as 0x36 0x30 0x30 0x30, which gives 6000, and a type-0
  // word 0x35 gives 5. In the last case no list gives a command: a low id outside the value table,
  // unknown ids, a byte value, and print names that differ from the table, even only in case.
  Case cases[] = {
      {"variables block and echo",
       std::move(Lists().Ask(257).Text(208, "GET PROP END")), 0,
       Framed("@PJL ECHO VARIABLES START\r\n@PJL INFO VARIABLES\r\n@PJL ECHO VARIABLES END\r\n"
              "@PJL ECHO GET PROP END\r\n")},
      {"variables block for model 524 asks the tray names; written once",
       std::move(Lists().Ask(257).Ask(257)), 524,
       Framed("@PJL ECHO VARIABLES START\r\n@PJL INFO VARIABLES\r\n@PJL DINQUIRE TRAY-NAME\r\n"
              "@PJL DINQUIRE CASSETTE1-NAME\r\n@PJL DINQUIRE CASSETTE2-NAME\r\n"
              "@PJL DINQUIRE CASSETTE3-NAME\r\n@PJL ECHO VARIABLES END\r\n")},
      {"INFO requests are written once",
       std::move(Lists().Ask(0x10003).Ask(0x10004).Ask(0x10040).Ask(0x30010).Ask(0x20006)
                     .Ask(0x10001).Ask(0x10008).Ask(0x30050).Ask(267).Ask(0x10002)),
       0,
       Framed("@PJL INFO STATUS\r\n@PJL INFO CONFIG\r\n@PJL INFO ID\r\n@PJL INFO MEMORY\r\n"
              "@PJL INFO FONT\r\n@PJL INFO CALIBRATION\r\n")},
      {"fixed inquiry lines",
       std::move(Lists().Ask(207).Ask(208).Ask(209).Ask(210).Ask(211).Ask(213).Ask(224)
                     .Ask(0x20002).Ask(0x20003).Ask(0x50001).Ask(0x20001)),
       0,
       Framed("@PJL USTATUSOFF\r\n@PJL ECHO\r\n@PJL RESET\r\n@PJL INITIALIZE\r\n@PJL JOB\r\n"
              "@PJL EOJ\r\n@PJL DINQUIRE TRAY-PAPER-SIZE\r\n@PJL DINQUIRE LPARM:N201 LINE-FIX\r\n"
              "@PJL DINQUIRE LPARM:ESCP LINE-FIX\r\n@PJL ECHO RESET\r\n@PJL DINQUIRE DUPKEY\r\n")},
      {"cassette size names, model 0", std::move(Lists().Ask(0xE1).Ask(0xE3)), 0,
       Framed("@PJL DINQUIRE CASSETTE1-SIZE\r\n@PJL DINQUIRE CASSETTE3-SIZE\r\n")},
      {"cassette size names, model 517", std::move(Lists().Ask(0xE1).Ask(0xE3)), 517,
       Framed("@PJL DINQUIRE UPPER-CASSETTE-SIZE\r\n@PJL DINQUIRE LOWER-CASSETTE-SIZE\r\n")},
      {"DEFAULT-SIZE for model 561", std::move(Lists().Ask(0x4001D)), 561,
       Framed("@PJL DINQUIRE DEFAULT-PAPER-SIZE\r\n")},
      {"DEFAULT-SIZE for other models", std::move(Lists().Ask(0x4001D)), 0,
       Framed("@PJL DINQUIRE DEFAULT-SIZE\r\n")},
      {"FEED-DIRECTION without a name for model 520 (high option bits ignored)",
       std::move(Lists().Ask(0x4001F)), 0x70000 | 520, Framed("@PJL DINQUIRE \r\n")},
      {"reboot leaves out the closing sequence",
       std::move(Lists().Number(0x50001, 4).Ask(0x10003)), 0,
       kOpen + "@PJL REBOOT\r\n@PJL INFO STATUS\r\n"},
      {"reset, initialise twice for model 562, other values nothing",
       std::move(Lists().Number(0x50001, 5).Number(0x50001, 6).Number(0x50001, 7)), 562,
       Framed("@PJL RESET\r\n@PJL INITIALIZE\r\n@PJL INITIALIZE\r\n")},
      {"status notification settings and job names",
       std::move(Lists().Text(200, "ON").Text(201, "ON").Text(203, "30").Text(212, "report")
                     .Text(214, "report").Text(206, "OFF")),
       0,
       Framed("@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS TIMED=30\r\n"
              "@PJL JOB NAME=report\r\n@PJL EOJ NAME=report\r\n@PJL USTATUS INTRAYVOL=OFF\r\n")},
      {"defaults; the tray names are quoted",
       std::move(Lists().Text(0x40010, "2").Text(0x40037, "MANUAL FEED").Text(0x4003A, "LOWER")),
       0,
       Framed("@PJL DEFAULT COPIES=2\r\n@PJL DEFAULT TRAY-NAME=\"MANUAL FEED\"\r\n"
              "@PJL DEFAULT CASSETTE3-NAME=\"LOWER\"\r\n")},
      {"number values give the bytes of their word up to a zero byte",
       std::move(Lists().Number(0x40010, 0x00003431).Number(0x40017, 0x30303036, 2)
                     .Number(0x40020, 0x35, 0)),
       0,
       Framed("@PJL DEFAULT COPIES=14\r\n@PJL DEFAULT RESOLUTION=6000\r\n"
              "@PJL DEFAULT TIMEOUT=5\r\n")},
      {"paper-size rows, unknown ids, byte values and unknown prints give nothing",
       std::move(Lists().Text(0xE1, "A4").Text(0xF0, "250").Ask(0x99999).Text(0x99999, "x")
                     .Value(0x40010, PropertyValue{kValueBytes, 1, 0}).Text(0x10043, "NOSUCH")
                     .Text(0x10043, "common:test print")),
       0, Framed("")},
  };
  for (Case& c : cases) {
    // 99 is not a result code, so a call that never stored its result fails the check.
    uint32_t result = 99;
    EXPECT_EQ(c.lists.Build(c.option, &result), c.text) << c.name;
    EXPECT_EQ(result, kXkdBuildDone) << c.name;
  }
}

TEST(XkdCommandBuilder, Prints) {
  using namespace std::string_literals;
  // The prefix shared by the ZEMS prints except the test print, which enters the language without
  // the startup macro setting.
  const std::string zems = "@PJL SET LPARM:ZEMS STARTUP-MACRO=0\r\n@PJL ENTER LANGUAGE=ZEMS\r\n\x1b%@";
  const struct {
    const char* name;
    std::string command;
  } prints[] = {
      {"COMMON:TEST PRINT", "@PJL ENTER LANGUAGE=UTILITY\r\nP;1:"},
      {"COMMON:STATUS PRINT", "@PJL ENTER LANGUAGE=UTILITY\r\nP;2:"},
      {"COMMON:FONT LISTS", "@PJL ENTER LANGUAGE=UTILITY\r\nP;3:"},
      {"COMMON:SELF TEST", "@PJL SELFTEST"},
      {"ZEMS:STATUS-PRINT", zems + "\x1b[1000'x"},
      {"ZEMS:OVERLAY-PRINT", zems + "\x1b[1100'x"},
      {"ZEMS:OVERLAY-LISTS", zems + "\x1b[1050'x"},
      {"ZEMS:FONT-LISTS", zems + "\x1b[1020'x"},
      {"ZEMS:MACRO-LISTS", zems + "\x1b[1040'x"},
      {"ZEMS:COLOR-SAMPLE", zems + "\x1b[1200'x"},
      {"ZEMS:FORM-LISTS", zems + "\x1b[1060'x"},
      {"ZEMS:TEST-PRINT", "@PJL ENTER LANGUAGE=ZEMS\r\n\x1b[1000'x"},
      {"N201:STATUS-PRINT", "@PJL ENTER LANGUAGE=N201\r\n\x1b??@S"},
      {"N201:OVERLAY-PRINT", "@PJL ENTER LANGUAGE=N201\r\n\x1b??@O"},
      {"ESCP:STATUS-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n\x1b\x7c\x20\x00\x02\x40\x53"s},
      {"ESCP:OVERLAY-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n\x1b\x7c\x20\x00\x02\x40\x4f"s},
      {"ESCP:TEST-PRINT", "@PJL ENTER LANGUAGE=ESCP\r\n\x1b\x5c\x20\x00\x02\x40\x53"s},
      {"W41TESTPRINT", "@PJL ENTER LANGUAGE=UTILITY\r\nP;1:"},
  };
  // Each print is one list whose text is the print's name, and its command is its two parts joined
  // with one line end after them.
  for (const auto& p : prints) {
    EXPECT_EQ(Lists().Text(0x10043, p.name).Build(), Framed(p.command + "\r\n")) << p.name;
  }
  // The zero byte goes to its own place: a 0xFF in an earlier value stays, and a second
  // ESCP print has its zero byte too.
  const std::string text = Lists()
                               .Text(208, "\xff\x81")
                               .Text(0x10043, "ESCP:TEST-PRINT")
                               .Text(0x10043, "ESCP:STATUS-PRINT")
                               .Build();
  // The s suffix keeps the literal's zero bytes; without it the std::string would end at the first
  // one.
  EXPECT_EQ(text, Framed("@PJL ECHO \xff\x81\r\n"
                         "@PJL ENTER LANGUAGE=ESCP\r\n\x1b\x5c\x20\x00\x02\x40\x53\r\n"
                         "@PJL ENTER LANGUAGE=ESCP\r\n\x1b\x7c\x20\x00\x02\x40\x53\r\n"s));
}

TEST(XkdCommandBuilder, RefusesValuesThatWouldEndTheLineOrTheQuotes) {
  // Each value holds a line end, an escape, a 0x7F or a tab. Every one is refused for echo, a
  // device notification, a job name, a default number and a quoted tray name, which leaves only
  // the framing.
  const char* const bad[] = {"ON\r\n@PJL FSDELETE NAME=\"0:\\x\"", "a\nb", "\x1b%-12345X", "x\x7f",
                             "tab\there"};
  for (const char* value : bad) {
    EXPECT_EQ(Lists().Text(208, value).Text(200, value).Text(212, value).Text(0x40010, value)
                  .Text(0x40037, value).Build(),
              Framed(""))
        << value;
  }
  // A number whose bytes hold a line end is refused the same way.
  EXPECT_EQ(Lists().Number(0x40010, 0x0A0D3131).Build(), Framed(""));
  // A double quote is refused only where the value is quoted.
  EXPECT_EQ(Lists().Text(0x40037, "A\"B").Text(208, "say \"hi\"").Build(),
            Framed("@PJL ECHO say \"hi\"\r\n"));
  // Double-byte text (code page 932) passes.
  EXPECT_EQ(Lists().Text(0x40038, "\x8f\xe3\x92\x69").Build(),
            Framed("@PJL DEFAULT CASSETTE1-NAME=\"\x8f\xe3\x92\x69\"\r\n"));
}

TEST(XkdCommandBuilder, CommandLengthAndTextConventions) {
  // "@PJL ECHO " + 499 characters + line end is 511: written; one more is left out.
  const std::string fits(499, 'e');
  EXPECT_EQ(Lists().Text(208, fits).Build(), Framed("@PJL ECHO " + fits + "\r\n"));
  EXPECT_EQ(Lists().Text(208, fits + "e").Build(), Framed(""));

  // A transport text counts its NUL in its length; a text without a NUL inside its
  // record gives no command.
  const char text[] = "ON\0XYZ";
  // The length 3 counts the NUL at index 2. strnlen reads at most 4 bytes and stops at 2, so only
  // ON is written and XYZ is never read.
  EXPECT_EQ(Lists().Value(200, PropertyValue{kValueText, 3, reinterpret_cast<uintptr_t>(text)})
                .Build(),
            Framed("@PJL USTATUS DEVICE=ON\r\n"));
  const char unterminated[] = {'O', 'N', 'X', 'Y'};
  // The length is 2 and there is no NUL in the first 3 bytes: strnlen returns 3, more than the
  // length, so the value is refused.
  EXPECT_EQ(Lists().Value(200, PropertyValue{kValueText, 2,
                                             reinterpret_cast<uintptr_t>(unterminated)}).Build(),
            Framed(""));
  // A text value whose pointer word is 0 gives no command either.
  EXPECT_EQ(Lists().Value(200, PropertyValue{kValueText, 2, 0}).Build(), Framed(""));
}

TEST(XkdCommandBuilder, ArgumentsAndThePendingFlag) {
  XkdConverterState state;
  std::string text = "old";
  // An inquiry list with no values; the builder does not read its second field.
  PropertyList list{0x10003, 16, 0, nullptr};
  // A null list pointer and a zero count are both refused, and each call clears the text first.
  EXPECT_EQ(BuildXkdCommands(nullptr, 1, 0, state, text), kXkdBuildBadArgument);
  EXPECT_EQ(BuildXkdCommands(&list, 0, 0, state, text), kXkdBuildBadArgument);
  EXPECT_TRUE(text.empty());

  // A builder call ends a pending variables block: text outside sections is then dropped
  // instead of being collected as variables.
  ParsedReply reply;
  const char start[] = "@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=1\r\n";
  // The reply opens a variables block and ends before its end echo, so the state is left pending.
  ASSERT_EQ(ParseXkdReply(start, sizeof(start) - 1, 0, state, reply), 0u);
  ASSERT_TRUE(state.variables_pending);
  // A build with the same state clears the flag, whatever its lists ask.
  ASSERT_EQ(BuildXkdCommands(&list, 1, 0, state, text), kXkdBuildDone);
  EXPECT_FALSE(state.variables_pending);
  const char more[] = "RESOLUTION=600\r\n\f@PJL ECHO VARIABLES END\r\n\f";
  ASSERT_EQ(ParseXkdReply(more, sizeof(more) - 1, 0, state, reply), 0u);
  // Only the end echo comes back, as item 257 with the text END; RESOLUTION=600 from the rest of
  // the block gives no item.
  ASSERT_EQ(reply.items.size(), 1u);
  EXPECT_EQ(reply.items[0].id, 257u);
  EXPECT_EQ(reply.items[0].texts[0], "END");
}

}  // namespace
}  // namespace zp
