/*
 * Checks the portable text routines, the port-list resolver and the error-line formatter by their
 * results alone, with no system calls. Fixed inputs are compared against returned lengths,
 * pointers, flags and buffer contents. The resolver runs over a table of port lists against fixed
 * port records, and the error-line test finds the exact buffer size at which the line appears.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/portable/error_line.h"
#include "base/portable/printer_server.h"
#include "base/portable/text_routines.h"

namespace zp {
namespace {

TEST(TextRoutines, CopyUntilChar) {
  char buffer[16];
  // Filling with 'x' first shows that the NUL checked at buffer[3] is written by the call, not
  // left over.
  std::memset(buffer, 'x', sizeof(buffer));
  // The count returned is of the characters before c, and c itself is copied after them, so
  // "ab,cd" leaves "ab," and a NUL.
  EXPECT_EQ(CopyUntilChar(buffer, sizeof(buffer), "ab,cd", ','), 2u);
  EXPECT_EQ(std::string(buffer, 3), "ab,");
  EXPECT_EQ(buffer[3], '\0');

  // No c in the source: the whole source, then c.
  EXPECT_EQ(CopyUntilChar(buffer, sizeof(buffer), "abc", ','), 3u);
  EXPECT_STREQ(buffer, "abc,");

  // The destination bounds the copy: 4 bytes hold two characters, c and the NUL.
  char small[4];
  EXPECT_EQ(CopyUntilChar(small, sizeof(small), "abcdef", ','), 2u);
  EXPECT_STREQ(small, "ab,");
  EXPECT_EQ(CopyUntilChar(small, 1, "abc", ','), 0u);

  // c == 0 copies a whole text.
  EXPECT_EQ(CopyUntilChar(buffer, sizeof(buffer), "hello", '\0'), 5u);
  EXPECT_STREQ(buffer, "hello");
}

TEST(TextRoutines, LengthFindCompare) {
  EXPECT_EQ(LengthUntilChar("ab,cd", ','), 2u);
  EXPECT_EQ(LengthUntilChar("abcd", ','), 4u);
  EXPECT_EQ(LengthUntilChar(nullptr, ','), 0u);
  const char* text = "a,b";
  EXPECT_EQ(FindChar(text, ','), text + 1);
  EXPECT_EQ(FindChar(text, 'z'), nullptr);
  // Unlike strchr, searching for the NUL finds nothing: the terminator is not a match.
  EXPECT_EQ(FindChar(text, '\0'), nullptr);

  const char* same = "abc";
  // Each case pins only the result's sign. A null on either side compares negative, n == 0 and one
  // shared pointer compare equal, and the count stops at a common NUL ("abc" with n 10 gives 0).
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int sign;  // -1, 0, 1 of the result
  } cases[] = {
      {same, same, 3, 0},   {"abc", "abd", 0, 0},  {nullptr, "a", 1, -1},
      {"a", nullptr, 1, -1}, {"abc", "abd", 3, 1}, {"abd", "abc", 3, -1},
      {"abc", "abd", 2, 0}, {"ab", "abc", 3, 1},   {"abc", "abc", 10, 0},
  };
  for (const Case& c : cases) {
    int r = CompareTextN(c.a, c.b, c.n);
    // (r > 0) - (r < 0) reduces any result to -1, 0 or 1, so the cases need not know its
    // magnitude.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
  // The result is the second text's byte minus the first's at the first difference: 'd' - 'c' = 1,
  // positive although "abc" sorts first.
  EXPECT_EQ(CompareTextN("abc", "abd", 3), 'd' - 'c');
}

TEST(TextRoutines, Cp932BoundariesAndCaseFolding) {
  // "表" in code page 932 is 0x95 0x5C: its trail byte is a backslash.
  const char table[] = "\x95\x5C\x95\x5C";
  // Only whole characters fit: 3 bytes would split the second two-byte character after its lead
  // byte, so 2 is kept.
  EXPECT_EQ(Cp932FitLength(table, 4, 3), 2u);
  EXPECT_EQ(Cp932FitLength(table, 4, 4), 4u);
  EXPECT_EQ(Cp932FitLength("abc", 3, 2), 2u);
  char buffer[4];
  // A 4-byte buffer holds 3 bytes and the NUL, and cutting at a character boundary leaves the
  // first two-byte character, length 2.
  EXPECT_EQ(CopyTextCut(buffer, sizeof(buffer), table), 2u);
  EXPECT_STREQ(buffer, "\x95\x5C");

  EXPECT_TRUE(EqualTextIgnoreCase("lpt1:", 5, "LPT1:"));
  // Together with the next line this shows whole-text equality, not a prefix test: the other text
  // being longer or shorter than the n bytes compared gives false.
  EXPECT_FALSE(EqualTextIgnoreCase("lpt1", 4, "LPT1:"));
  EXPECT_FALSE(EqualTextIgnoreCase("lpt1:", 5, "LPT1"));
  // A trail byte 0x61 ('a') is not case-folded to 'A'.
  EXPECT_FALSE(EqualTextIgnoreCase("\x82\x61", 2, "\x82\x41"));
  EXPECT_TRUE(EqualTextIgnoreCase("\x82\x61", 2, "\x82\x61"));
  EXPECT_TRUE(EqualNamesIgnoreCase("Printer A", "PRINTER a"));
  EXPECT_FALSE(EqualNamesIgnoreCase("Printer", "Printer A"));
  EXPECT_FALSE(EqualNamesIgnoreCase(nullptr, "x"));
}

// One row of the resolver table: the port list, the buffer sizes handed in, and the flags and
// texts expected. A null server means neither buffer may be written.
struct ResolveCase {
  const char* name;
  const char* port_list;
  size_t server_size;
  size_t share_size;
  uint32_t flags;
  const char* server;  // expected when flags != 0
  const char* share;
};

// The type bits (network-attached, redirected or neither) decide whether a UNC-style description
// counts, as the rows below show.
const PortEntry kPorts[] = {
    {"LPT1:", 0x3, "Local Port"},
    {"NET1:", kPortTypeNetAttached | 0x1, "\\\\prnhost\\queue1"},
    {"REDIR:", kPortTypeRedirected, "\\\\redirhost\\q2"},
    {"NETPLAIN:", kPortTypeNetAttached, "Network port"},
    {"NETNODESC:", kPortTypeNetAttached, nullptr},
    {"LOCALUNC:", 0x1, "\\\\nothost\\nq"},
};

// A matching local port yields 0x40, the own name and an empty share even with a UNC port before
// or after it. Among UNC names the last one that fits wins. A server or share too long for its
// buffer counting the NUL is skipped, not cut: 15 characters fit 16 bytes, 16 do not.
const ResolveCase kResolveCases[] = {
    {"local then UNC: the local port decides", "LPT1:,\\\\srv\\share", 16, 80, 0x40, "OWNPC", ""},
    {"two UNC ports: the second one", "\\\\srv1\\s1,\\\\srv2\\s2", 16, 80, 0x10, "srv2", "s2"},
    {"UNC then local: the local port decides", "\\\\srv1\\s1,lpt1:", 16, 80, 0x40, "OWNPC", ""},
    {"network-attached port with UNC description", "NET1:", 16, 80, 0x10, "prnhost", "queue1"},
    {"redirected port with UNC description", "REDIR:", 16, 80, 0x10, "redirhost", "q2"},
    {"network-attached port with a plain description is local", "NETPLAIN:", 16, 80, 0x40,
     "OWNPC", ""},
    {"network-attached port without description is local", "NETNODESC:", 16, 80, 0x40, "OWNPC",
     ""},
    {"UNC description on a local port type is ignored", "LOCALUNC:", 16, 80, 0x40, "OWNPC", ""},
    {"unknown ports are skipped", "FILE:,NOPE:,LPT1:", 16, 80, 0x40, "OWNPC", ""},
    {"no port matches", "FILE:,NOPE:", 16, 80, 0, nullptr, nullptr},
    {"empty list", "", 16, 80, 0, nullptr, nullptr},
    {"blanks and empty names between commas", " ,, LPT1:", 16, 80, 0x40, "OWNPC", ""},
    // "表" (0x95 0x5C): its trail byte must not end the server.
    {"CP932 server whose trail byte is a backslash", "\\\\\x95\x5Chost\\q", 16, 80, 0x10,
     "\x95\x5Chost", "q"},
    {"server exactly fills its buffer less the NUL", "\\\\abcdefghijklmno\\q", 16, 80, 0x10,
     "abcdefghijklmno", "q"},
    {"server too long: not stored", "\\\\abcdefghijklmnop\\q", 16, 80, 0, nullptr, nullptr},
    {"share too long: not stored", "\\\\srv\\abcdefgh", 16, 8, 0, nullptr, nullptr},
    {"too long UNC after a fitting one keeps the first", "\\\\a\\b,\\\\abcdefghijklmnopqr\\q", 16,
     80, 0x10, "a", "b"},
    {"UNC without a share is not a UNC name", "\\\\srv", 16, 80, 0, nullptr, nullptr},
    {"UNC with an empty server is not a UNC name", "\\\\\\share", 16, 80, 0, nullptr, nullptr},
    {"UNC with an empty share", "\\\\srv\\", 16, 80, 0x10, "srv", ""},
    {"own name too long for the buffer", "LPT1:", 4, 80, 0, nullptr, nullptr},
};

TEST(ResolvePrinterServer, TableOfPortLists) {
  for (const ResolveCase& c : kResolveCases) {
    char server[64];
    char share[128];
    std::strcpy(server, "untouched");
    std::strcpy(share, "untouched");
    ServerShareBuffers out{server, c.server_size, 0, share, c.share_size, 0};
    uint32_t flags = ResolvePrinterServerFromPorts(c.port_list, kPorts, std::size(kPorts),
                                                   "OWNPC", out);
    EXPECT_EQ(flags, c.flags) << c.name;
    if (c.server) {
      EXPECT_STREQ(server, c.server) << c.name;
      EXPECT_STREQ(share, c.share) << c.name;
      EXPECT_EQ(out.server_length, std::strlen(c.server)) << c.name;
      EXPECT_EQ(out.share_length, std::strlen(c.share)) << c.name;
    } else {
      EXPECT_STREQ(server, "untouched") << c.name;
      EXPECT_STREQ(share, "untouched") << c.name;
    }
  }
}

TEST(FormatErrorLine, BufferSizeBoundary) {
  const char* text = "Access is denied.\r\n";  // 19 characters as the system returns it
  const size_t raw = std::strlen(text);
  char buffer[64];
  // Worked: raw is 19, so 32 bytes give the empty text although "Access is denied. (5)" needs only
  // 22. The bound is the raw length plus 14, whatever the number's width.
  EXPECT_STREQ(FormatErrorLine(text, 5, buffer, raw + 13), "");
  // At 33 bytes the line appears, with the trailing "\r\n" removed before " (5)" is added.
  EXPECT_STREQ(FormatErrorLine(text, 5, buffer, raw + 14), "Access is denied. (5)");
  // The widest number still fits at the boundary once the line end is cut.
  EXPECT_STREQ(FormatErrorLine(text, INT32_MIN, buffer, raw + 14),
               "Access is denied. (-2147483648)");
  EXPECT_STREQ(FormatErrorLine(nullptr, 5, buffer, sizeof(buffer)), "");
  EXPECT_STREQ(FormatErrorLine("", 5, buffer, sizeof(buffer)), "");
  // A text without a line end loses nothing; a lone "\n" is cut alone.
  EXPECT_STREQ(FormatErrorLine("No line end", 2, buffer, sizeof(buffer)), "No line end (2)");
  EXPECT_STREQ(FormatErrorLine("x\n", 2, buffer, sizeof(buffer)), "x (2)");
  // Without the line end the widest line would need one byte more than +14.
  EXPECT_STREQ(FormatErrorLine("abc", INT32_MIN, buffer, 3 + 14), "");
}

}  // namespace
}  // namespace zp
