// XkdParse.dll as the agent uses it: loaded at run time, both exports bound by name, the
// returned global blocks freed with the agent's routines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "contracts/win32/global_property_lists.h"
#include "contracts/win32/xkdparse_exports.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

// Loads the built XkdParse.dll once for the whole suite and binds both exports by their contract
// names. All tests share the module, so the variables state inside it persists from test to test.
class XkdParseDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dll_ = LoadLibraryA(test::ProgramPath("XkdParse.dll").c_str());
    ASSERT_NE(dll_, nullptr) << GetLastError();
    parse_ = reinterpret_cast<XkdGetMailDataFn>(GetProcAddress(dll_, kXkdGetMailDataName));
    build_ = reinterpret_cast<XkdGetXkdDataFn>(GetProcAddress(dll_, kXkdGetXkdDataName));
  }
  static void TearDownTestSuite() { FreeLibrary(dll_); }

  // Both bindings are checked before every test, so a missing export fails each test instead of
  // being called through a null pointer.
  void SetUp() override {
    ASSERT_NE(parse_, nullptr);
    ASSERT_NE(build_, nullptr);
  }

  struct Parsed {
    // 99 marks an output the export never wrote.
    uint32_t result = 99;
    uint32_t unconsumed = 99;
    uint32_t count = 99;
    PropertyList* lists = nullptr;
  };
  static Parsed Parse(const std::string& text, uint32_t option = 0) {
    Parsed p;
    p.result = parse_(static_cast<uint32_t>(text.size()), text.c_str(), &p.unconsumed, &p.count,
                      &p.lists, option);
    return p;
  }
  static std::string Build(const PropertyList* lists, uint32_t count) {
    uint32_t length = 0;
    char* text = nullptr;
    // Builds with option 0, expects result 0, and frees the returned text with the agent's
    // routine, which is expected to report 1.
    EXPECT_EQ(build_(count, lists, &length, &text, 0), 0u);
    std::string built(text, length);
    EXPECT_EQ(GlobalFreeLocked(text), 1);
    return built;
  }

  static HMODULE dll_;
  static XkdGetMailDataFn parse_;
  static XkdGetXkdDataFn build_;
};

HMODULE XkdParseDll::dll_ = nullptr;
XkdGetMailDataFn XkdParseDll::parse_ = nullptr;
XkdGetXkdDataFn XkdParseDll::build_ = nullptr;

// GlobalHandle maps a pointer to the first byte of a global block back to its handle, so a
// non-null result shows the memory came from the global heap.
bool IsGlobalBlock(const void* p) { return p != nullptr && GlobalHandle(p) != nullptr; }

TEST_F(XkdParseDll, RepliesComeBackAsGlobalLists) {
  Parsed p = Parse(
      "@PJL INFO STATUS\r\nXKD CODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"
      "@PJL INFO CONFIG\r\nIN TRAYS [0 ENUMERATED]\r\nMEMORY=2048\r\n\f");
  ASSERT_EQ(p.result, 0u);
  EXPECT_EQ(p.unconsumed, 0u);
  // The seven CONFIG lists come before the five STATUS lists, although STATUS is first in the
  // text. Sizes are 16 for an empty list and 16 + 8 = 24 for one number.
  ASSERT_EQ(p.count, 12u);
  ASSERT_TRUE(IsGlobalBlock(p.lists));
  const struct {
    uint32_t id;
    uint32_t size;
    uint32_t count;
    uint16_t type;
    uint32_t number;
    const char* text;
  } expected[] = {
      {0x30010, 16, 0, 0, 0, nullptr},  // an empty tray list: no value block
      {0x21001, 24, 1, kValueNumber, 0, nullptr},
      {0x30015, 16, 0, 0, 0, nullptr},
      {0x30016, 16, 0, 0, 0, nullptr},
      {0x10C, 24, 1, kValueNumber, 2048, nullptr},
      {0x20006, 24, 1, kValueNumber, 2, nullptr},
      {0x20004, 24, 1, kValueNumber, 0, nullptr},
      {0x10003, 24, 1, kValueNumber, 10001, nullptr},
      {0x10004, 24, 1, kValueNumber, 0, nullptr},
      {0x30070, 26, 1, kValueText, 0, "10001"},  // 16 + length 5 + 5
      {0x30040, 26, 1, kValueText, 0, "READY"},
      {0x10040, 24, 1, kValueNumber, 3, nullptr},
  };
  for (uint32_t i = 0; i < p.count; ++i) {
    const PropertyList& l = p.lists[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(l.id, expected[i].id);
    EXPECT_EQ(l.size, expected[i].size);
    ASSERT_EQ(l.count, expected[i].count);
    // A list with no values must carry a null value pointer, not an empty block.
    if (l.count == 0) {
      EXPECT_EQ(l.values, nullptr);
      continue;
    }
    ASSERT_TRUE(IsGlobalBlock(l.values));
    EXPECT_EQ(l.values[0].type, expected[i].type);
    if (expected[i].text == nullptr) {
      EXPECT_EQ(l.values[0].length, 4u);
      EXPECT_EQ(l.values[0].value, expected[i].number);
    } else {
      EXPECT_EQ(l.values[0].length, std::strlen(expected[i].text));  // without the NUL
      ASSERT_TRUE(IsGlobalBlock(ValueText(l.values[0])));
      EXPECT_STREQ(ValueText(l.values[0]), expected[i].text);
    }
  }
  // The lists go back through FreeGlobalPropertyLists, which is expected to return 1.
  EXPECT_EQ(FreeGlobalPropertyLists(p.lists, p.count), 1);
}

TEST_F(XkdParseDll, FailuresReturnNoLists) {
  uint32_t unconsumed = 7;
  uint32_t count = 7;
  PropertyList* lists = reinterpret_cast<PropertyList*>(1);
  // A null list_count is rejected with 1, yet unconsumed and lists have already been reset, since
  // the export clears every given output before its checks.
  EXPECT_EQ(parse_(3, "ab\f", &unconsumed, nullptr, &lists, 0), 1u);
  EXPECT_EQ(unconsumed, 0u);
  EXPECT_EQ(lists, nullptr);
  EXPECT_EQ(parse_(0, "", &unconsumed, &count, &lists, 0), 1u);
  const char no_nul[4] = {'a', '\f', 'b', 'c'};
  count = 7;
  // no_nul[3] is 'c', so no NUL lies at or before length 3. The parser's failure code 4 comes
  // through, with count reset to 0.
  EXPECT_EQ(parse_(3, no_nul, &unconsumed, &count, &lists, 0), 4u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(lists, nullptr);

  uint32_t length = 7;
  char* text = reinterpret_cast<char*>(1);
  const PropertyList one{0x10003, 16, 0, nullptr};
  // A list count of 0 is a bad argument even with a valid list, and both outputs are cleared.
  EXPECT_EQ(build_(0, &one, &length, &text, 0), 1u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(build_(1, nullptr, &length, &text, 0), 1u);
}

TEST_F(XkdParseDll, CommandTextIsOneGlobalBlockWithItsZeroByte) {
  const char name[] = "ESCP:TEST-PRINT";
  // The value's length leaves out the NUL of name; the list's own size field is 0.
  PropertyValue v{kValueText, sizeof(name) - 1, reinterpret_cast<uintptr_t>(name)};
  const PropertyList list{0x10043, 0, 1, &v};
  uint32_t length = 0;
  char* text = nullptr;
  ASSERT_EQ(build_(1, &list, &length, &text, 0), 0u);
  ASSERT_TRUE(IsGlobalBlock(text));
  static const char kExpected[] =
      "\x1b%-12345X@PJL XKDMODE\r\n@PJL ENTER LANGUAGE=ESCP\r\n"
      "\x1b\x5c\x20\x00\x02\x40\x53\r\n\x1b%-12345X";
  // Constructing with an explicit length keeps the zero byte inside kExpected, which would
  // otherwise end the string there.
  const std::string expected(kExpected, sizeof(kExpected) - 1);
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::string(text, length), expected);
  // The export allocates one zeroed byte past the text, so the block also ends with a NUL.
  EXPECT_EQ(text[length], '\0');
  EXPECT_EQ(GlobalFreeLocked(text), 1);
}

// Both exports share the process's variables block: a reply split over two calls keeps
// its variables, and a new command text in between starts over.
TEST_F(XkdParseDll, VariablesBlockIsProcessWide) {
  // START comes back alone while COPIES=2 waits in the DLL's process-wide state.
  Parsed p = Parse("@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=2\r\n");
  ASSERT_EQ(p.result, 0u);
  ASSERT_EQ(p.count, 1u);
  EXPECT_STREQ(ValueText(p.lists[0].values[0]), "START");
  FreeGlobalPropertyLists(p.lists, p.count);

  p = Parse("TIMEOUT=15\r\n\f@PJL ECHO VARIABLES END\r\n\f");
  // The continuation's TIMEOUT joins COPIES, and both come before END's list.
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(p.lists[0].id, 0x40010u);
  EXPECT_EQ(p.lists[1].id, 0x40020u);
  EXPECT_STREQ(ValueText(p.lists[2].values[0]), "END");
  FreeGlobalPropertyLists(p.lists, p.count);

  p = Parse("@PJL ECHO VARIABLES START\r\n\f@PJL INFO VARIABLES\r\nCOPIES=2\r\n");
  FreeGlobalPropertyLists(p.lists, p.count);
  const PropertyList inquiry{0x10003, 16, 0, nullptr};
  // Building a command text in between drops the pending block, so the same continuation
  // afterwards yields only END.
  EXPECT_EQ(Build(&inquiry, 1), "\x1b%-12345X@PJL XKDMODE\r\n@PJL INFO STATUS\r\n\x1b%-12345X");
  p = Parse("TIMEOUT=15\r\n\f@PJL ECHO VARIABLES END\r\n\f");
  ASSERT_EQ(p.count, 1u);
  EXPECT_STREQ(ValueText(p.lists[0].values[0]), "END");
  FreeGlobalPropertyLists(p.lists, p.count);
}

}  // namespace
}  // namespace zp
