// Builder -> simulated job-language printer (sim/xkd/xkd_printer.py) -> parser: what the
// builder asks must come back under the ids that were asked for. Native build only (the
// simulator is a Python program run through the shell).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "xkdparse/portable/command_builder.h"
#include "xkdparse/portable/reply_parser.h"

namespace zp {
namespace {

// One request of a round trip: RoundTrip turns it into a property list carrying the text as its
// single value, or into an empty list that asks for the id's current value.
struct Request {
  uint32_t id;
  const char* text;  // nullptr: an inquiry
};

// The printer's answer to the command text.
std::string AskPrinter(const std::string& commands, const std::string& printer_args) {
  // The command text reaches the simulator through a temporary file redirected to its standard
  // input; without the file the answer stays empty, which RoundTrip reports as a failure.
  char path[] = "/tmp/xkd_roundtrip_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, commands.data(), commands.size()) ==
                       static_cast<ssize_t>(commands.size());
  close(fd);
  std::string answer;
  if (written) {
    const std::string command =
        std::string("python3 ") + ZP_SIM_XKD_PRINTER + " " + printer_args + " < " + path;
    // The pclose deleter closes the pipe on every return; a failed popen gives a null pointer, the
    // read loop never runs and the answer is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) answer.append(buffer, n);
  }
  unlink(path);
  return answer;
}

// Builds the requests, lets the printer answer and parses the answer: the last list of
// each id, its values joined by "|".
std::map<uint32_t, std::string> RoundTrip(const std::vector<Request>& requests, uint32_t model,
                                          const std::string& printer_args = "") {
  std::vector<std::unique_ptr<PropertyValue>> values;
  std::vector<PropertyList> lists;
  for (const Request& r : requests) {
    PropertyValue* v = nullptr;
    if (r.text != nullptr) {
      // The length counts the terminating NUL, so "GET PROP END" (12 characters) gives 13; the
      // value holds only the text's address, so the string must outlive the build.
      values.push_back(std::make_unique<PropertyValue>(PropertyValue{
          kValueText, static_cast<uint16_t>(std::strlen(r.text) + 1),
          reinterpret_cast<uintptr_t>(r.text)}));
      // Each value sits behind its own unique_ptr, so the address kept here stays valid while the
      // vector grows.
      v = values.back().get();
    }
    // A value count of 1 with the text, or 0 and a null pointer for an inquiry.
    lists.push_back({r.id, 0, v ? 1u : 0u, v});
  }
  // The same state goes to the builder and then to the parser, since the parser keeps an
  // unfinished variables block in it between calls.
  XkdConverterState state;
  std::string commands;
  EXPECT_EQ(BuildXkdCommands(lists.data(), static_cast<uint32_t>(lists.size()), model, state,
                             commands),
            kXkdBuildDone);
  const std::string answer = AskPrinter(commands, printer_args);
  EXPECT_FALSE(answer.empty());
  ParsedReply reply;
  EXPECT_EQ(ParseXkdReply(answer.c_str(), static_cast<uint32_t>(answer.size()), model, state,
                          reply),
            kXkdParseDone);
  std::map<uint32_t, std::string> answers;
  for (const MailItem& item : reply.items) {
    std::string joined;
    if (item.type == kValueText) {
      // Texts join in emission order, e.g. the tray list TRAY, CASSETTE1, CASSETTE2 becomes
      // "TRAY|CASSETTE1|CASSETTE2".
      for (const std::string& t : item.texts) joined += (joined.empty() ? "" : "|") + t;
    } else {
      for (uint32_t n : item.numbers) joined += (joined.empty() ? "" : "|") + std::to_string(n);
    }
    answers[item.id] = joined;
  }
  return answers;
}

TEST(XkdConverterRoundTrip, PropertyReadComesBackUnderTheAskedIds) {
  auto a = RoundTrip({{0x10003, nullptr}, {0x10040, nullptr}, {0x30040, nullptr},
                      {0x10001, nullptr}, {0x30010, nullptr}, {0x21003, nullptr},
                      {0x10008, nullptr}, {0x30050, nullptr}, {267, nullptr}, {257, nullptr},
                      {0x40010, nullptr}, {0x40037, nullptr}, {0xE1, nullptr}, {224, nullptr},
                      {208, "GET PROP END"}},
                     0, "--status-code 40010 --display 'PAPER JAM' --offline");
  // Several ids checked below were never in the request list; the parser emits them alongside the
  // asked ones.
  EXPECT_EQ(a[0x10003], "40010");
  EXPECT_EQ(a[0x10004], "1");
  EXPECT_EQ(a[0x10040], "4");
  EXPECT_EQ(a[0x30040], "PAPER JAM");
  EXPECT_EQ(a[0x10001], "VLP-T42");
  EXPECT_EQ(a[0x30010], "TRAY|CASSETTE1|CASSETTE2");
  EXPECT_EQ(a[0x21001], "2");
  EXPECT_EQ(a[0x21003], "1");
  EXPECT_EQ(a[0x10008], "8192");
  EXPECT_EQ(a[0x20005], "2048");
  EXPECT_EQ(a[0x30050], "Mincho|Gothic");
  EXPECT_EQ(a[220], "80");
  EXPECT_EQ(a[223], "50");
  EXPECT_EQ(a[257], "END");
  EXPECT_EQ(a[0x40010], "1");
  EXPECT_EQ(a[0x40037], "MANUAL FEED");
  EXPECT_EQ(a[0xE1], "7");   // B5
  EXPECT_EQ(a[224], "2");    // A4R
  EXPECT_EQ(a[260], "3");
  EXPECT_EQ(a[0x20001], "1");
  EXPECT_EQ(a[208], "GET PROP END");
}

TEST(XkdConverterRoundTrip, SettingsAreReadBack) {
  // The settings come before the inquiries in one command text, so the read-back shows the values
  // just written.
  auto a = RoundTrip({{0x40037, "OFFICE TRAY 2"}, {0x40010, "3"}, {0x40037, nullptr},
                      {0x40010, nullptr}, {208, "GET PROP END"}},
                     0);
  EXPECT_EQ(a[0x40037], "OFFICE TRAY 2");
  EXPECT_EQ(a[0x40010], "3");
}

TEST(XkdConverterRoundTrip, ModelDependentNamesAnswerTheAskedIds) {
  // Model 561 knows DEFAULT-SIZE as DEFAULT-PAPER-SIZE.
  auto a = RoundTrip({{0x4001D, nullptr}}, 561, "--variable DEFAULT-PAPER-SIZE=B5");
  EXPECT_EQ(a[0x4001D], "B5");
  // Model 517 knows its cassettes by position.
  a = RoundTrip({{0xE1, nullptr}, {0xE3, nullptr}}, 517,
                "--variable UPPER-CASSETTE-SIZE=A4R --variable LOWER-CASSETTE-SIZE=LETTER");
  // A4R parses as code 2 (A4) with rotation 3, which is checked under 261; LETTER gives 13.
  EXPECT_EQ(a[0xE1], "2");
  EXPECT_EQ(a[261], "3");
  EXPECT_EQ(a[0xE3], "13");
}

}  // namespace
}  // namespace zp
