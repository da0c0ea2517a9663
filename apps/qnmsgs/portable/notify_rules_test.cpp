/*
 * Table-driven checks of the server's name limits, switch key paths, dialog-answer mapping, switch
 * names and protocol order. Each table pairs inputs with the expected outcome, and failure
 * messages print the inputs so the failing row can be told apart.
 */
#include "apps/qnmsgs/portable/notify_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zp::qnmsgs {
namespace {

TEST(NotifyRules, NamesMustBePresentAndFitTheirFields) {
  // Names of exactly 209 and 23 bytes fit; one byte more does not.
  const std::string printer_209(209, 'p'), printer_210(210, 'p');
  const std::string user_23(23, 'u'), user_24(24, 'u');
  struct Case {
    const char* printer;
    const char* user;
    bool fits;
  } cases[] = {
      {"Printer", "alice", true},
      {printer_209.c_str(), user_23.c_str(), true},
      {printer_210.c_str(), "alice", false},
      {"Printer", user_24.c_str(), false},
      {"", "alice", false},
      {"Printer", "", false},
      {nullptr, "alice", false},
      {"Printer", nullptr, false},
  };
  // The message prints both name lengths, counting a null pointer as 0, to identify the failing
  // row.
  for (const Case& c : cases)
    EXPECT_EQ(NamesFit(c.printer, c.user), c.fits)
        << (c.printer ? std::string(c.printer).size() : 0) << " / "
        << (c.user ? std::string(c.user).size() : 0);
}

// The rows cover plain, connection-style and nested printers, a slash, dots and a double-byte name
// whose ANSI trail byte is 0x5C, plus refusals for empty, dot and dot-dot segments and a user
// holding a backslash.
TEST(NotifyRules, APrinterConnectionNestsItsKeysBelowTheUsersKey) {
  struct Case {
    std::u16string user, printer;
    // An empty optional means the pair must be refused.
    std::optional<std::u16string> path;
  } cases[] = {
      {u"alice", u"Printer", u"alice\\Printer"},
      {u"alice", u"\\\\srv\\prn", u"alice\\srv\\prn"},
      {u"alice", u"\\\\\\srv\\prn", u"alice\\srv\\prn"},  // any number of leading backslashes
      {u"alice", u"\\\\srv\\queue\\deep", u"alice\\srv\\queue\\deep"},
      {u"alice", u"a/b", u"alice\\a/b"},                 // '/' names no key
      {u"alice", u"...", u"alice\\..."},
      {u"alice", u"\u8868\u793a", u"alice\\\u8868\u793a"},  // its ANSI trail byte is 0x5C
      {u"alice", u"\\\\srv\\..\\x", std::nullopt},
      {u"alice", u"..\\..\\Install", std::nullopt},
      {u"alice", u"\\\\srv\\.", std::nullopt},
      {u"alice", u".", std::nullopt},
      {u"alice", u"\\\\srv\\\\prn", std::nullopt},
      {u"alice", u"\\\\srv\\", std::nullopt},
      {u"alice", u"\\\\", std::nullopt},
      {u"alice", u"", std::nullopt},
      {u"alice\\bob", u"Printer", std::nullopt},
      {u"..", u"Printer", std::nullopt},
      {u".", u"Printer", std::nullopt},
      {u"", u"Printer", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::u16string> path = SwitchKeyPath(c.user, c.printer);
    // Presence is compared first so a refused pair is never dereferenced; the printer is narrowed
    // char by char for the message, readable only for ASCII.
    EXPECT_EQ(path.has_value(), c.path.has_value())
        << std::string(c.printer.begin(), c.printer.end());
    if (path && c.path) {
      EXPECT_TRUE(*path == *c.path) << std::string(c.printer.begin(), c.printer.end());
    }
  }
}

TEST(NotifyRules, TheDialogsAnswerGivesTheResultAndTheSwitch) {
  struct Case {
    long kind, answer, result;
    bool stop_notifying;
  } cases[] = {
      {2, 1, 2, false},              // OK, also a dialog that answered itself
      {2, 2, 0x10002, false},        // Cancel
      {1, 0x10001, 1, true},         // OK with "do not tell me again"
      {1, 0x10002, 0x10001, true},   // Cancel with it
      {3, 0, 3, false},              // a kind the dialog library does not show
      {2, 5, 2, false},              // an unload error in place of the answer
  };
  // Rows cover each listed answer and two unlisted ones, 0 and 5, which keep the kind and the
  // switch.
  for (const Case& c : cases) {
    const AnswerOutcome outcome = MapDialogAnswer(c.kind, c.answer);
    EXPECT_EQ(outcome.result, c.result) << c.kind << "/" << c.answer;
    EXPECT_EQ(outcome.stop_notifying, c.stop_notifying) << c.kind << "/" << c.answer;
  }
  // What the call returns once the user was asked, or the library could not be had.
  struct Reply {
    long kind;
    // asked false stands for a library or export that could not be had; its value is the negated
    // error.
    DialogReply reply;
    long result;
    bool stop_notifying;
  } replies[] = {
      {2, {true, -1}, 2, false},              // an answer the dialog does not list
      {1, {true, 0x10002}, 0x10001, true},
      {2, {false, -126}, -126, false},         // no library
      {1, {false, -127}, -127, false},         // no export
  };
  for (const Reply& r : replies) {
    // An asked -1 is unlisted and maps to the kind, while an unasked -126 comes back unchanged.
    const AnswerOutcome outcome = OutcomeOfDialog(r.kind, r.reply);
    EXPECT_EQ(outcome.result, r.result) << r.reply.asked << "/" << r.reply.value;
    EXPECT_EQ(outcome.stop_notifying, r.stop_notifying) << r.reply.asked << "/" << r.reply.value;
  }
  EXPECT_STREQ(SwitchValueName(2), "DifferModelNotify");
  EXPECT_STREQ(SwitchValueName(1), "UnknownModelNotify");
  // Any kind other than 2, here 3, uses the unknown-model switch.
  EXPECT_STREQ(SwitchValueName(3), "UnknownModelNotify");
}

// Joins the sequence names with single spaces and no leading space.
std::string Names(const std::vector<ProtocolSequence>& sequences) {
  std::string text;
  for (const ProtocolSequence& s : sequences) text += std::string(text.empty() ? "" : " ") + s.name;
  return text;
}

TEST(NotifyRules, OnlyTheLocalProtocolUnlessTheNetworkIsAllowed) {
  // Without the network only ncalrpc is registered; with it, 0x0F leaves out nb_tcp and np.
  EXPECT_EQ(Names(ProtocolOrder(ServerProtocolMask(false))), "ncalrpc");
  EXPECT_EQ(Names(ProtocolOrder(ServerProtocolMask(true))),
            "ncacn_ip_tcp ncacn_nb_nb ncacn_spx ncalrpc");
  // 0x3F sets all six bits, showing the full probe order.
  EXPECT_EQ(Names(ProtocolOrder(0x3F)),
            "ncacn_ip_tcp ncacn_nb_nb ncacn_nb_tcp ncacn_np ncacn_spx ncalrpc");
}

}  // namespace
}  // namespace zp::qnmsgs
