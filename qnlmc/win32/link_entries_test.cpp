// QNLMC.dll as a print monitor uses it: loaded by path, its table filled by
// QN_LMGetEntryPoints, every entry called through its typedef, against the stub agent.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contracts/rpc/tests/stub_agent.h"
#include "qnlmc/win32/link_entry_points.h"
#include "contracts/portable/property_list.h"

namespace {

using zp::PropertyList;
using zp::PropertyValue;
using zp::QNLMEntryPoints;
using zp::testing::StubAgent;

// Loads QNLMC.dll and fills the table once for the whole suite. The library stays loaded between
// tests, so its binding carries over from one test to the next.
class LinkLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dll_ = LoadLibraryA((StubAgent::ProgramDir() + "QNLMC.dll").c_str());
    ASSERT_NE(dll_, nullptr) << GetLastError();
    get_ = reinterpret_cast<zp::QN_LMGetEntryPointsFn>(GetProcAddress(dll_, "QN_LMGetEntryPoints"));
    ASSERT_NE(get_, nullptr);
    // Every test relies on this table; the version and size are the only pair that succeeds.
    ASSERT_EQ(get_(0x200, sizeof(QNLMEntryPoints), &table_), 0);
  }
  static void TearDownTestSuite() {
    if (dll_) FreeLibrary(dll_);
  }

  // Starts the agent and settles the binding: a binding left from an earlier server fails
  // its first call. The records start empty.
  static void StartAgent(StubAgent& agent) {
    ASSERT_TRUE(agent.Start());
    // The settling call's result is ignored. Clearing the records afterwards leaves each test
    // seeing only the agent records of its own calls.
    table_.LinkPortRequest("settle", "binding", 0);
    agent.ClearRecords();
  }

  static HMODULE dll_;
  static zp::QN_LMGetEntryPointsFn get_;
  static QNLMEntryPoints table_;
};

HMODULE LinkLibrary::dll_;
zp::QN_LMGetEntryPointsFn LinkLibrary::get_;
QNLMEntryPoints LinkLibrary::table_;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Little-endian, as the packed block is laid out: 0x30001 gives 01 00 03 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

TEST_F(LinkLibrary, TableChecksVersionAndExactSizeAfterZeroing) {
  struct Case {
    DWORD version;
    DWORD size;
    LONG result;
  } cases[] = {
      {0x200, sizeof(QNLMEntryPoints), 0},
      {0x200, sizeof(QNLMEntryPoints) + 4, -1},
      {0x200, sizeof(QNLMEntryPoints) - 4, -1},
      {0x201, sizeof(QNLMEntryPoints), -1},
      {0x100, sizeof(QNLMEntryPoints), -1},
  };
  for (const Case& c : cases) {
    // The buffer is 16 bytes larger than the table and filled with 0xCC, so writes beyond the
    // given size show up.
    uint8_t buffer[sizeof(QNLMEntryPoints) + 16];
    std::memset(buffer, 0xCC, sizeof(buffer));
    EXPECT_EQ(get_(c.version, c.size, reinterpret_cast<QNLMEntryPoints*>(buffer)), c.result)
        << c.version << " " << c.size;
    if (c.result == 0) {
      auto* table = reinterpret_cast<QNLMEntryPoints*>(buffer);
      EXPECT_EQ(table->LinkCheckPortModel, table_.LinkCheckPortModel);
      EXPECT_NE(table->LinkPortRequest, nullptr);
      EXPECT_NE(table->LinkPortJobEvent, nullptr);
      EXPECT_NE(table->LinkPortSetProperties, nullptr);
      EXPECT_NE(table->LinkIsAgentRunning, nullptr);
    } else {
      // Even refused calls zero the first size bytes, which shows the zeroing comes before the
      // check. The size+4 case therefore clears 4 bytes past the table.
      for (DWORD i = 0; i < c.size; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    }
    // No byte beyond the given size is touched in any case.
    for (size_t i = c.size; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
  }
  EXPECT_EQ(get_(0x200, sizeof(QNLMEntryPoints), nullptr), -1);
}

TEST_F(LinkLibrary, EntriesReachTheAgentWithTheirArguments) {
  StubAgent agent;
  StartAgent(agent);

  EXPECT_EQ(table_.LinkCheckPortModel("Printer A", "LPT1:", "Model X", 42, 1, 2), 103);
  EXPECT_EQ(table_.LinkCheckPortModel("Printer A", "LPT1:", nullptr, 7, 0, 0), 103);
  EXPECT_EQ(table_.LinkPortRequest(nullptr, "USB001", -3), 104);
  EXPECT_EQ(table_.LinkPortJobEvent("Printer B", nullptr, 12, 4, 9, 9), 105);
  EXPECT_EQ(table_.LinkIsAgentRunning(), 0);

  std::vector<std::string> expected = {
      "3\tPrinter A\tLPT1:\tModel X\t42",
      "3\tPrinter A\tLPT1:\t\t7",
      "4\t\tUSB001\t-3",
      "5\tPrinter B\t\t12\t4",
  };
  // LinkIsAgentRunning leaves no record, so four lines are expected.
  EXPECT_EQ(agent.Records(), expected);
}

TEST_F(LinkLibrary, PropertyListsTravelAsOnePackedBlock) {
  StubAgent agent;
  StartAgent(agent);

  // One list with one number: 16 + 8 bytes, the value record at offset 16.
  PropertyValue number = {1, 4, 0x11223344};
  PropertyList one = {0x30001, 0, 1, &number};
  std::vector<uint8_t> one_block;
  // The list header is four 32-bit fields: id, the list's size of 24 (16 for the header plus one
  // 8-byte value record), the value count 1, and the values' offset 16. The value record follows
  // it.
  Put32(one_block, 0x30001), Put32(one_block, 24), Put32(one_block, 1), Put32(one_block, 16);
  Put16(one_block, 1), Put16(one_block, 4), Put32(one_block, 0x11223344);

  // Two lists: a text, an empty byte string and a number, then a list without values.
  static const char text[] = "abc";
  PropertyValue values[3] = {{3, 99, reinterpret_cast<uintptr_t>(text)},
                             {4, 0, 0},
                             {2, 4, 7}};
  PropertyList two[2] = {{1, 0, 3, values}, {2, 0, 0, nullptr}};
  std::vector<uint8_t> two_block;
  // Both 16-byte headers come first, so the values start at offset 32. The first list's size is 16
  // + 3*8 + 4 for its records and "abc" with its terminator. The valueless second list has size 16
  // and offset 0.
  Put32(two_block, 1), Put32(two_block, 16 + 24 + 4), Put32(two_block, 3), Put32(two_block, 32);
  Put32(two_block, 2), Put32(two_block, 16), Put32(two_block, 0), Put32(two_block, 0);
  // The caller's length of 99 becomes 4 ("abc" plus terminator), and the value is the text's
  // offset 56 = 32 + 3*8, counted from the block's first byte.
  Put16(two_block, 3), Put16(two_block, 4), Put32(two_block, 56);
  Put16(two_block, 4), Put16(two_block, 0), Put32(two_block, 0);
  Put16(two_block, 2), Put16(two_block, 4), Put32(two_block, 7);
  for (char c : std::string("abc")) two_block.push_back(static_cast<uint8_t>(c));
  two_block.push_back(0);

  EXPECT_EQ(table_.LinkPortSetProperties("Printer A", "LPT1:", 5, 1, &one), 106);
  EXPECT_EQ(table_.LinkPortSetProperties(nullptr, nullptr, 0, 2, two), 106);
  std::vector<std::string> expected = {
      "6\tPrinter A\tLPT1:\t5\t1\t24\t" + Hex(one_block),
      "6\t\t\t0\t2\t" + std::to_string(two_block.size()) + "\t" + Hex(two_block),
  };
  EXPECT_EQ(agent.Records(), expected);
}

TEST_F(LinkLibrary, ListsThatCannotBePackedAreRefusedWithoutACall) {
  StubAgent agent;
  StartAgent(agent);

  // A byte string that makes the block 16 + 8 + length bytes.
  std::vector<uint8_t> data(0xFFFF, 0x5A);
  PropertyValue bytes = {4, 0, reinterpret_cast<uintptr_t>(data.data())};
  PropertyList list = {9, 0, 1, &bytes};

  // A count of 0, a negative count and null lists are all refused before any binding call.
  EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 0, &list), -13);
  EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, -1, &list), -13);
  EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 1, nullptr), -13);
  // A block of 0x10000 bytes is refused, while the 0xFFFF one below goes through, so the size
  // check rejects blocks of 0x10000 bytes and more.
  bytes.length = 0x10000 - 24;  // block of exactly 0x10000 bytes
  EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 1, &list), -13);
  // None of the refused calls reached the agent.
  EXPECT_TRUE(agent.Records().empty());

  bytes.length = 0xFFFF - 24;  // the largest block that may travel
  EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 1, &list), 106);
  auto records = agent.Records();
  ASSERT_EQ(records.size(), 1u);
  // Only the fields before the hex block are compared; the record's sixth field is the block size,
  // 65535.
  EXPECT_EQ(records[0].substr(0, 20), "6\tP\tLPT1:\t0\t1\t65535\t");
}

TEST_F(LinkLibrary, AnEventAfterAnAgentRestartReachesTheNewAgentOnce) {
  StubAgent agent;
  StartAgent(agent);
  EXPECT_EQ(table_.LinkPortJobEvent("P", "LPT1:", 1, 2, 0, 0), 105);
  // The agent restarts on another end-point: the binding made for the first one is stale.
  agent.Stop();
  ASSERT_TRUE(agent.Start());
  // The first try on the stale binding finds no server and is made again on a fresh binding. The
  // single record shows the event arrived exactly once.
  EXPECT_EQ(table_.LinkPortJobEvent("P", "LPT1:", 3, 4, 0, 0), 105);
  EXPECT_EQ(agent.Records(), std::vector<std::string>{"5\tP\tLPT1:\t3\t4"});
}

TEST_F(LinkLibrary, AgentAbsentGivesServerNotListeningAndARestartedAgentIsReachedAgain) {
  StubAgent agent;
  ASSERT_TRUE(agent.Start());
  agent.Stop();

  PropertyValue number = {1, 4, 1};
  PropertyList list = {1, 0, 1, &number};
  // A second round shows that recovery works again after a further stop.
  for (int round = 0; round < 2; ++round) {
    // -1722 is the negated RPC_S_SERVER_UNAVAILABLE, returned by every entry while no agent
    // listens.
    EXPECT_EQ(table_.LinkCheckPortModel("P", "LPT1:", "M", 1, 0, 0), -1722) << round;
    EXPECT_EQ(table_.LinkPortRequest("P", "LPT1:", 1), -1722) << round;
    EXPECT_EQ(table_.LinkPortJobEvent("P", "LPT1:", 1, 2, 0, 0), -1722) << round;
    EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 1, &list), -1722) << round;
    EXPECT_EQ(table_.LinkIsAgentRunning(), -1722) << round;

    // Each failed call freed the binding, so the first call after the restart binds anew.
    ASSERT_TRUE(agent.Start()) << round;
    // The binding was freed by the failed calls, so this call binds again to the new agent.
    EXPECT_EQ(table_.LinkIsAgentRunning(), 0) << round;
    EXPECT_EQ(table_.LinkPortRequest("P", "LPT1:", 1), 104) << round;
    EXPECT_EQ(table_.LinkPortSetProperties("P", "LPT1:", 0, 1, &list), 106) << round;
    agent.Stop();
  }
}

TEST_F(LinkLibrary, AnExceptionInTheAgentIsReturnedNegatedAndTheNextCallWorks) {
  StubAgent agent;
  StartAgent(agent);

  EXPECT_EQ(table_.LinkPortRequest("raise", "LPT1:", 1726), -1726);
  EXPECT_EQ(table_.LinkPortRequest("P", "LPT1:", 2), 104);
  EXPECT_EQ(table_.LinkCheckPortModel("P", "LPT1:", "M", 3, 0, 0), 103);
}

}  // namespace
