/*
 * Checks ParseXkdReply through its rendered output: Render turns the emitted lists into one
 * comparable line, and Parse runs one call and returns its result, that line and the unconsumed
 * count. The golden replies cover each section kind, each with a fresh converter state. The
 * remaining tests cover the 255-character and 64-entry caps, the section limit and argument
 * checks, and the unconsumed count. The last test spreads a variables block over several calls and
 * reuses one state on purpose, so the pending block carries from call to call.
 */
#include "xkdparse/portable/reply_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zp {
namespace {

// Lists as one line: "id=value" with the id in hex, numbers in decimal, texts quoted and
// lists of several texts (or none) in brackets.
std::string Render(const std::vector<MailItem>& items) {
  // Each item renders as "id=value", joined by single spaces; id 0x10003 with number 10001 gives
  // "0x10003=10001". Several numbers in one item would follow each other with no separator.
  std::string out;
  for (const MailItem& item : items) {
    char id[16];
    std::snprintf(id, sizeof(id), "%#x=", item.id);
    if (!out.empty()) out += ' ';
    out += id;
    if (item.type == kValueNumber) {
      for (uint32_t n : item.numbers) out += std::to_string(n);
      continue;
    }
    // Only a list of exactly one text goes unbracketed, so an empty font list shows as "[]" and
    // three trays show as ["TRAY","CASSETTE1","CASSETTE2"].
    const bool bracket = item.texts.size() != 1;
    if (bracket) out += '[';
    for (size_t i = 0; i < item.texts.size(); ++i) out += (i ? ",\"" : "\"") + item.texts[i] + '"';
    if (bracket) out += ']';
  }
  return out;
}

// The result code, the rendered lists and the unconsumed count of one call.
struct ParseRun {
  uint32_t result;
  std::string lists;
  uint32_t unconsumed;
};

// Passes text.size() as length, so text[length] is the string's own terminating NUL and the
// parser's NUL check finds it. option defaults to 0, the value the golden cases use for models
// with no special rule.
ParseRun Parse(const std::string& text, XkdConverterState& state, uint32_t option = 0) {
  ParsedReply reply;
  const uint32_t result =
      ParseXkdReply(text.c_str(), static_cast<uint32_t>(text.size()), option, state, reply);
  return {result, Render(reply.items), reply.unconsumed};
}

// One golden reply: name labels failures, option is passed to the parser as the model code, and
// lists is the expected Render output.
struct Case {
  const char* name;
  std::string text;
  uint32_t option;
  std::string lists;
};

TEST(XkdReplyParser, GoldenReplies) {
  // The expected lists carry derived values. TOTAL=8390000 gives 8193 and FLASHROM=2097152 gives
  // 2048, both divided by 1024 and rounded down. Status code 9999 gets no error-count list, 10001
  // gives 0, and 30000 or 40010 give 1. Sections of one kind are gathered, so the second STATUS
  // section's list joins the first one's lists ahead of the ID lists. Option 0x10000 | 562 behaves
  // as 562, because only the low 16 bits are used.
  const Case cases[] = {
      {"status", "@PJL INFO STATUS\r\nXKD CODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f", 0,
       "0x10003=10001 0x10004=0 0x30070=\"10001\" 0x30040=\"READY\" 0x10040=3"},
      {"code below 10000 has no error count",
       "@PJL INFO STATUS\r\nXKD CODE=9999\r\nONLINE=FALSE\r\n\f", 0,
       "0x10003=9999 0x30070=\"9999\" 0x10040=4"},
      {"code 30000 counts as an error", "@PJL INFO STATUS\r\nXKD CODE=30000\r\nONLINE=?\r\n\f", 0,
       "0x10003=30000 0x10004=1 0x30070=\"30000\" 0x10040=5"},
      {"two sections of one kind are parsed as one",
       "@PJL INFO STATUS\r\nXKD CODE=10001\r\n\f@PJL INFO ID\r\n\"VLP-T42\"\r\n\f"
       "@PJL INFO STATUS\r\nONLINE=TRUE\r\n\f",
       0, "0x10003=10001 0x10004=0 0x30070=\"10001\" 0x10040=3 0x10001=\"VLP-T42\" 0x10002=\"VLP-T42\""},
      {"configuration",
       "@PJL INFO CONFIG\r\nIN TRAYS [3 ENUMERATED]\r\n\tTRAY\r\n\tCASSETTE1 A4\r\n\tCASSETTE2\r\n"
       "OUT TRAYS [3 ENUMERATED]\r\n\tUPPER\r\n\tBIN1\r\n\tSTAPLER\r\n"
       "LANGUAGES [2 ENUMERATED]\r\n\tZEMS\r\n\t\tsub-item\r\n\tESCP\r\nMEMORY=4194304\r\n\f",
       0,
       "0x30010=[\"TRAY\",\"CASSETTE1\",\"CASSETTE2\"] 0x21001=2 "
       "0x30015=[\"TRAY\",\"CASSETTE1\",\"CASSETTE2\"] 0x30016=[\"TRAY\",\"CASSETTE1\",\"CASSETTE2\"] "
       "0x30020=[\"UPPER\",\"BIN1\",\"STAPLER\"] 0x30025=[\"UPPER\",\"BIN1\",\"STAPLER\"] "
       "0x30030=[\"UPPER\",\"BIN1\",\"STAPLER\"] 0x30035=[\"UPPER\",\"BIN1\",\"STAPLER\"] 0x21003=1 "
       "0x30060=[\"ZEMS\",\"ESCP\"] 0x10c=4194304 0x20006=4096 0x20004=0"},
      {"stapler before the bin does not count, an empty list has no values",
       "@PJL INFO CONFIG\r\nOUT TRAYS\r\n\tSTAPLER\r\n\tBIN\r\nIN TRAYS [0]\r\nFLASHROM=2047\r\n\f", 0,
       "0x30020=[\"STAPLER\",\"BIN\"] 0x30025=[\"STAPLER\",\"BIN\"] 0x30030=[\"STAPLER\",\"BIN\"] "
       "0x30035=[\"STAPLER\",\"BIN\"] 0x21003=2 0x30010=[] 0x21001=0 0x30015=[] 0x30016=[] "
       "0x20004=1"},
      {"memory", "@PJL INFO MEMORY\r\nTOTAL=8390000\r\nFLASHROM=2097152\r\n\f", 0,
       "0x10d=8390000 0x10008=8193 0x20005=2048"},
      {"memory without flash ROM", "@PJL INFO MEMORY\r\nTOTAL=1024\r\n\f", 0,
       "0x10d=1024 0x10008=1 0x20005=0"},
      {"fonts", "@PJL INFO FONT\r\nFONTNAME=\"Mincho\"\r\nFONTNAME=\"Gothic\"\r\n\f", 0,
       "0x30050=[\"Mincho\",\"Gothic\"]"},
      {"no fonts", "@PJL INFO FONT\r\n\f", 0, "0x30050=[]"},
      {"calibration",
       "@PJL INFO CALIBRATION\r\nYELLOW DATA=11,12\r\nMAGENTA DATA=21\r\nCYAN\r\nBLACK DATA=41\r\n\f",
       0, "0xdc=\"11,12\" 0xdd=\"21\" 0xde=\"41\" 0xdf=\"41\""},
      {"calibration without data", "@PJL INFO CALIBRATION\r\nBLACK\r\n\f", 0, "0xdf=\"\""},
      {"identification without a quoted text", "@PJL INFO ID\r\n?\r\n\f", 0, ""},
      {"device status notification",
       "@PJL USTATUS DEVICE\r\nXKD CODE=40010\r\nDISPLAY=\"PAPER JAM\"\r\nONLINE=FALSE\r\n\f", 0,
       "0x10003=40010 0x10004=1 0x30070=\"40010\" 0x30040=\"PAPER JAM\" 0x10040=4"},
      {"a notification without its form feed ends at the next one",
       "@PJL USTATUS DEVICE\r\nXKD CODE=10001\r\n@PJL USTATUS DEVICE\r\nXKD CODE=10002\r\n\f", 0,
       "0x10003=10001 0x10004=0 0x30070=\"10001\" 0x10003=10002 0x10004=0 0x30070=\"10002\""},
      {"job notifications",
       "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"report 1\"\r\n\f"
       "@PJL USTATUS JOB\r\nEND\r\nNAME=\"report 1\"\r\nPAGES=3\r\n\f"
       "@PJL USTATUS JOB\r\nNAME=\"other\"\r\n\f@PJL USTATUS JOB\r\nSTART\r\n\f",
       0, "0xd7=\"report 1\" 0xd8=\"report 1\" 0xda=\"3\" 0xd9=\"other\" 0xd7=\"\""},
      {"page notification", "@PJL USTATUS PAGE\r\n12\r\n\f", 0, "0xdb=\"12\""},
      {"tray size notification: TRAY inside INTRAYSIZE takes the next line",
       "@PJL USTATUS INTRAYSIZE\r\nTRAY=A4R\r\n\f", 0, "0xe0=0 0xe0=2 0x104=3"},
      {"cassette sizes and volumes",
       "@PJL USTATUS INTRAYSIZE\r\nCASSETTE2=B5\r\n\f@PJL USTATUS INTRAYVOL\r\nCASSETTE3=250\r\n\f",
       0, "0xe0=0 0xe2=7 0xf2=250"},
      {"calibration notification", "@PJL USTATUS CALIBRATION\r\nCYAN DATA=5\r\n\f", 0,
       "0xde=\"5\""},
      {"echoes", "@PJL ECHO RESET\r\n\f@PJL ECHO\r\n\f@PJL ECHO GET PROP END\r\n\f", 0,
       "0x50001=0 0xd0=\"\" 0xd0=\"GET PROP END\""},
      {"default answers", "@PJL DEFAULT COPIES=3\r\n@PJL DEFAULT NOSUCH=1\r\n"
       "@PJL DEFAULT LPARM:ZEMS ZOOM=100\r\n\f", 0, "0x40010=\"3\" 0x40101=\"100\""},
      {"inquiry answers by the variable rule",
       "@PJL DINQUIRE CASSETTE1-SIZE=A4R\r\n@PJL DINQUIRE TRAY-PAPER-SIZE=B5\r\n"
       "@PJL DINQUIRE ENVTRAY-SIZE=\r\n@PJL DINQUIRE ENVTRAY-SIZE=ENVELOPE\r\n"
       "@PJL DINQUIRE DUPKEY=?\r\n@PJL DINQUIRE LPARM:ESCP LINE-FIX=ON\r\n"
       "@PJL DINQUIRE CASSETTE2-VOLUME=500\r\n@PJL DINQUIRE TRAY-NAME=\"MY TRAY\"\r\n"
       "@PJL DINQUIRE UPPER-CASSETTE-SIZE=POSTCARD\r\n@PJL DINQUIRE COPIES\r\n1\r\n\f",
       0,
       "0xe1=2 0x105=3 0xe0=7 0x4000b=\"B5\" 0x4000c=\"\" 0xe7=26 0x4000c=\"ENVELOPE\" "
       "0x20001=2 0x4001a=\"?\" 0x20003=1 0x40314=\"ON\" 0xf1=500 0x40037=\"MY TRAY\" 0xe1=14 "
       "0x40010=\"1\""},
      {"model 521 repeats cassette 1's paper name", "@PJL DINQUIRE CASSETTE1-SIZE=A4\r\n\f", 521,
       "0xe1=2 0x4000d=\"A4\""},
      {"models 561 and 562 answer DEFAULT-SIZE under DEFAULT-PAPER-SIZE",
       "@PJL DINQUIRE DEFAULT-PAPER-SIZE=A4\r\n\f", 0x10000 | 562,
       "0x40046=\"A4\" 0x4001d=\"A4\""},
      {"other models keep DEFAULT-PAPER-SIZE alone", "@PJL DINQUIRE DEFAULT-PAPER-SIZE=A4\r\n\f",
       0, "0x40046=\"A4\""},
      {"a whole variables block in one text",
       "@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\n"
       "TRAY-NAME=MANUAL FEED\r\nCASSETTE1-VOLUME=250\r\n\f@PJL DINQUIRE RESOLUTION=600\r\n\f"
       "@PJL ECHO VARIABLES END\r\n\f@PJL DEFAULT TIMEOUT=15\r\n\f",
       0,
       "0x101=\"START\" 0x40010=\"1\" 0x40037=\"MANUAL FEED\" 0xf0=250 0x40017=\"600\" "
       "0x101=\"END\" 0x40020=\"15\""},
      {"unknown headers and text outside sections give nothing",
       "@PJL INFO PAGECOUNT\r\nXKD CODE=10001\r\n\f@PJL OPMSG\r\nnoise\f", 0, ""},
  };
  // Each case gets its own state, so a pending variables block from one reply cannot leak into the
  // next.
  for (const Case& c : cases) {
    XkdConverterState state;
    const ParseRun run = Parse(c.text, state, c.option);
    EXPECT_EQ(run.result, kXkdParseDone) << c.name;
    EXPECT_EQ(run.lists, c.lists) << c.name;
  }
}

// The 300-character echo and display texts come back cut to 255 characters, and of 65 font names
// or languages only the first 64 are listed.
TEST(XkdReplyParser, TextsAreCutAt255AndListsAt64) {
  XkdConverterState state;
  const std::string long_text(300, 'x');
  ParseRun run = Parse("@PJL ECHO " + long_text + "\r\n\f", state);
  EXPECT_EQ(run.lists, "0xd0=\"" + std::string(255, 'x') + "\"");
  run = Parse("@PJL INFO STATUS\r\nDISPLAY=\"" + long_text + "\"\r\n\f", state);
  EXPECT_EQ(run.lists, "0x30040=\"" + std::string(255, 'x') + "\"");

  // The font and language texts end without a form feed; the section still runs to the end of the
  // text and is parsed.
  std::string fonts = "@PJL INFO FONT\r\n";
  for (int i = 0; i < 65; ++i) fonts += "FONTNAME=\"F" + std::to_string(i) + "\"\r\n";
  ParsedReply reply;
  ASSERT_EQ(ParseXkdReply(fonts.c_str(), static_cast<uint32_t>(fonts.size()), 0, state, reply), 0u);
  ASSERT_EQ(reply.items.size(), 1u);
  EXPECT_EQ(reply.items[0].texts.size(), 64u);
  EXPECT_EQ(reply.items[0].texts.back(), "F63");

  std::string trays = "@PJL INFO CONFIG\r\nLANGUAGES\r\n";
  for (int i = 0; i < 65; ++i) trays += "\tL" + std::to_string(i) + "\r\n";
  // reply is reused from the font call, so the check on items[0] holds only if each call replaces
  // the earlier items rather than adding to them.
  ASSERT_EQ(ParseXkdReply(trays.c_str(), static_cast<uint32_t>(trays.size()), 0, state, reply), 0u);
  ASSERT_EQ(reply.items[0].id, 0x30060u);
  EXPECT_EQ(reply.items[0].texts.size(), 64u);
}

// Checks the per-section character limit from both sides, and the argument checks that fail before
// any parsing.
TEST(XkdReplyParser, SectionLimitAndTextChecks) {
  XkdConverterState state;
  // A section of 10239 characters is parsed; one of 10240 fails the call.
  const std::string head = "@PJL INFO STATUS\r\nXKD CODE=10001\r\n";
  // head, the padding and the form feed make exactly 10239 characters, one below
  // kXkdSectionBuffer: the largest section that still fits.
  const std::string fits = head + std::string(10239 - head.size() - 1, ' ') + "\f";
  ASSERT_EQ(fits.size(), 10239u);
  EXPECT_EQ(Parse(fits, state).result, kXkdParseDone);
  EXPECT_EQ(Parse(fits, state).lists, "0x10003=10001 0x10004=0 0x30070=\"10001\"");
  // One more space makes 10240 characters, and the whole call fails with no lists, not even the
  // status lists already read in that section.
  const ParseRun over = Parse(head + std::string(10240 - head.size() - 1, ' ') + "\f", state);
  EXPECT_EQ(over.result, kXkdParseFailed);
  EXPECT_EQ(over.lists, "");
  // Text outside any section does not count against a section.
  EXPECT_EQ(Parse(std::string(20000, ' ') + "\f", state).result, kXkdParseDone);

  // A null text and a length of 0 are both rejected as bad arguments before any character is read.
  ParsedReply reply;
  EXPECT_EQ(ParseXkdReply(nullptr, 5, 0, state, reply), kXkdParseBadArgument);
  EXPECT_EQ(ParseXkdReply("abc", 0, 0, state, reply), kXkdParseBadArgument);
  // No element of this array is NUL, so with length 7 the search ends at text[7] without finding
  // one and the call fails.
  const char no_nul[8] = {'@', 'P', 'J', 'L', '\f', 'x', 'y', 'z'};
  EXPECT_EQ(ParseXkdReply(no_nul, 7, 0, state, reply), kXkdParseFailed);  // text[7] is 'z'
  // A NUL before length ends the text.
  const char early_nul[] = "@PJL INFO ID\r\n\"A\"\r\n\f\0@PJL INFO ID\r\n\"B\"\r\n\f";
  // sizeof - 1 spans both halves, but the embedded zero ends the text after the first ID section,
  // so only "A" is reported.
  ASSERT_EQ(ParseXkdReply(early_nul, sizeof(early_nul) - 1, 0, state, reply), kXkdParseDone);
  EXPECT_EQ(Render(reply.items), "0x10001=\"A\" 0x10002=\"A\"");
}

// unconsumed is length - 1 - the position of the last form feed. The first text gives 20 - 1 - 19
// = 0, "\f@PJL" gives 5 - 1 - 0 = 4 (the same value a text with no form feed gives), and
// "ab\fcd\fefg" gives 9 - 1 - 5 = 3.
TEST(XkdReplyParser, UnconsumedCount) {
  XkdConverterState state;
  EXPECT_EQ(Parse("@PJL INFO ID\r\n\"A\"\r\n\f", state).unconsumed, 0u);
  EXPECT_EQ(Parse("@PJL INFO ID\r\n\"A\"\r\n", state).unconsumed, 18u);  // no form feed: length - 1
  EXPECT_EQ(Parse("\f@PJL", state).unconsumed, 4u);
  EXPECT_EQ(Parse("ab\fcd\fefg", state).unconsumed, 3u);
}

// The variables block across calls: START, then the variables while it is pending, then
// END; the command builder's clearing of the pending flag is tested with the builder.
TEST(XkdReplyParser, VariablesBlockAcrossCalls) {
  // One state runs through every call, so the pending block and its collected variables carry
  // over.
  XkdConverterState state;
  // The variables section has no form feed yet: START is emitted at once, COPIES=2 is held in the
  // state, and the block stays pending.
  ParseRun run = Parse("@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=2\r\n", state);
  EXPECT_EQ(run.lists, "0x101=\"START\"");
  EXPECT_TRUE(state.variables_pending);

  // While pending, text outside any section continues the variables.
  run = Parse("RESOLUTION=600\r\n\tsome value\r\nNOSUCH=1\r\n\f", state);
  // The continuation emits nothing, because COPIES and RESOLUTION are reported only at END; the
  // tab-indented line and the unknown NOSUCH add no list.
  EXPECT_EQ(run.lists, "");
  EXPECT_TRUE(state.variables_pending);

  run = Parse("@PJL ECHO VARIABLES END\r\n\f@PJL ECHO GET PROP END\r\n\f", state);
  // The GET PROP END echo follows VARIABLES END in the text, yet its list comes ahead of the
  // collected variables, which in turn precede END's own list.
  EXPECT_EQ(run.lists,
            "0xd0=\"GET PROP END\" 0x40010=\"2\" 0x40017=\"600\" 0x101=\"END\"");
  EXPECT_FALSE(state.variables_pending);
  EXPECT_TRUE(state.variables.empty());

  // A buffer left without the block pending is dropped by the next call.
  run = Parse("@PJL INFO VARIABLES\r\nCOPIES=9\r\n\f", state);
  // Without a pending block, the INFO VARIABLES section yields nothing now, and its COPIES=9 is
  // gone by the next call, so END reports only itself.
  EXPECT_EQ(run.lists, "");
  run = Parse("@PJL ECHO VARIABLES END\r\n\f", state);
  EXPECT_EQ(run.lists, "0x101=\"END\"");

  // A failed call keeps what earlier calls collected.
  Parse("@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=4\r\n", state);
  // While the block is pending, text outside any section continues the variables, so these 10240
  // characters count as one section and hit the limit. The failure drops only this call's part, so
  // COPIES=4 from the call before still arrives with END.
  EXPECT_EQ(Parse(std::string(10240, 'x'), state).result, kXkdParseFailed);
  run = Parse("@PJL ECHO VARIABLES END\r\n\f", state);
  EXPECT_EQ(run.lists, "0x40010=\"4\" 0x101=\"END\"");
}

}  // namespace
}  // namespace zp
