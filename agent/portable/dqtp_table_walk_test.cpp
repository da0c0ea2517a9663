/*
 * Tests the table walk against a fake printer that answers table and block queries from a list of
 * named, sized entries and records every block request and pause. The cases cover each property's
 * reduction, the continuation carried between blocks, selection of an entry past 32, the bound on
 * the printer's count and each failure path. The block parser is also run on hand-built answers.
 */
#include "agent/portable/dqtp_table_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/portable/byte_io.h"

namespace zp {
namespace {

// A printer table of entries {name, size in bytes}: the table query answers its length,
// block queries answer the names (5502, 603) as texts and the sizes (5501, 5506) as numbers.
// Every block request is recorded.
class TablePrinter final : public DqtpTablePrinter {
 public:
  // One table entry: its name answers the name attributes, its size the number attributes.
  struct Entry {
    std::string name;
    uint32_t size;
  };
  // What one block request carried: its continuation bytes, its mode byte (1 first, 3 later) and
  // the entry numbers asked for.
  struct Block {
    uint8_t continuation[2];
    uint8_t mode;
    std::vector<uint32_t> numbers;
  };

  std::vector<Entry> table;
  uint32_t count_override = 0;  // answers this count instead of the table's length
  int32_t count_error = 0;      // the table query fails with this
  bool count_error_word = false;  // the table query answers with its error word set
  uint32_t counted_table = 0;   // the table the table query asked about
  size_t failing_block = 0;     // block n (from 1) fails with block_error
  int32_t block_error = -87;
  bool short_block = false;     // block answers cut in the middle of an entry
  std::vector<Block> blocks;
  std::vector<uint32_t> pauses;

  int32_t ExecuteMethod(uint16_t method, const std::vector<uint8_t>& p,
                        std::vector<uint8_t>* results) override {
    // The table query answers 28 bytes: the error word at 12, kind 2 at 16 and length 4 at 20,
    // then the count at 24.
    if (method == 8211) {
      if (count_error) return count_error;
      EXPECT_EQ(p.size(), 32u);
      // Offset 16 of a query holds its first number, the table asked about.
      counted_table = LoadBe32(&p[16]);
      results->assign(28, 0);
      StoreBe32(&(*results)[12], count_error_word ? 1 : 0);
      StoreBe32(&(*results)[16], 2);
      StoreBe32(&(*results)[20], 4);
      StoreBe32(&(*results)[24], count_override ? count_override : static_cast<uint32_t>(table.size()));
      return 0;
    }
    EXPECT_EQ(method, 8212);
    // 326 is 6 header bytes plus room for ten 32-byte queries, the size sent however few are
    // filled.
    EXPECT_EQ(p.size(), 326u);
    Block b{{p[0], p[1]}, p[4], {}};
    // Each query's entry number sits at offset 20.
    for (uint8_t i = 0; i < p[5]; ++i) b.numbers.push_back(LoadBe32(&p[6 + 32 * i + 20]));
    blocks.push_back(b);
    // The block is recorded before it fails, so blocks counts the failed request too.
    if (blocks.size() == failing_block) return block_error;
    std::vector<uint8_t>& r = *results;
    // The answer head: continuation bytes 0x70 and the block's index, then the count as a
    // big-endian u16 (high byte 0).
    r = {0x70, static_cast<uint8_t>(blocks.size()), 0, p[5]};
    for (uint8_t i = 0; i < p[5]; ++i) {
      const uint8_t* q = &p[6 + 32 * i];
      const uint32_t a = LoadBe32(q + 16), n = LoadBe32(q + 20);
      std::vector<uint8_t> head(24, 0), data;
      StoreBe32(&head[0], a);
      StoreBe32(&head[4], n);
      // Entry 0, or one past the table, answers only an error word with no data.
      if (n == 0 || n > table.size()) {
        StoreBe32(&head[12], 1);
      } else if (a == 5502 || a == 603) {
        StoreBe32(&head[16], 1);
        data.assign(table[n - 1].name.begin(), table[n - 1].name.end());
      } else {
        StoreBe32(&head[16], 2);
        data.resize(4);
        StoreBe32(data.data(), table[n - 1].size);
      }
      StoreBe32(&head[20], static_cast<uint32_t>(data.size()));
      r.insert(r.end(), head.begin(), head.end());
      r.insert(r.end(), data.begin(), data.end());
      // Pads each entry to a multiple of 4 bytes, the layout the parser skips between entries.
      r.resize((r.size() + 3) & ~size_t{3});
    }
    // Cutting 2 bytes fails the parse only when it reaches data. With Modules, name blocks end in
    // "FONT-ROMAN" (2 padding bytes) and "FONT-SANS" (3), so only the size block, whose last entry
    // is an unpadded 4-byte number, comes up short.
    if (short_block) r.resize(r.size() - 2);
    return 0;
  }
  // Records each pause, so the tests can check for one 100 ms pause per block.
  void Pause(uint32_t ms) override { pauses.push_back(ms); }
};

// Joins the values with commas, texts as text and any other value as its number; the failure value
// shows as "?".
std::string Show(const DqtpListValues& v) {
  std::string out;
  for (size_t i = 0; i < v.Count(); ++i) {
    if (!out.empty()) out += ",";
    out += v[i].type == kValueText ? std::string(ValueText(v[i])) : std::to_string(v[i].value);
  }
  return out;
}

// Eleven entries: versions at 1 and 9, FLASHROM at 2 and 8, RAM at 3, EXPRAM at 6 and an empty
// name at 7. Names therefore take two blocks (10 + 1).
std::vector<TablePrinter::Entry> Modules() {
  return {{"XR-201 2.10", 0},         {"FLASHROM", 2 * 1048576}, {"RAM", 8 * 1048576},
          {"FONT-MINCHO", 0},         {"FONT-GOTHIC", 0},        {"EXPRAM", 16 * 1048576},
          {"", 0},                    {"FLASHROM", 1048576},     {"XR-ES 1.00", 0},
          {"FONT-ROMAN", 0},          {"FONT-SANS", 0}};
}

TEST(DqtpTableWalk, ValuesByProperty) {
  const struct {
    uint32_t property;
    std::vector<TablePrinter::Entry> table;
    std::string shown;
    size_t blocks;  // block requests of the whole walk
  } cases[] = {
      {0x20002, Modules(), "1", 2},
      {0x20003, Modules(), "1", 2},
      {0x20002, {{"XR-ES 1.00", 0}}, "2", 1},
      {0x20004, Modules(), "3072", 3},  // both FLASHROM entries, in kilobytes
      {0x20005, Modules(), "3072", 3},
      {0x20006, Modules(), "24576", 3},  // RAM and EXPRAM
      {0x20006, {{"FLASHROM", 1024}}, "0", 1},
      {0x20002, {}, "0", 0},
      {0x30060, {{"ZEMS", 0}, {"", 0}, {"N201", 0}}, "ZEMS,N201", 1},
  };
  // Each case uses a fresh printer. For 0x20004, blocks counts two name blocks and one block for
  // entries 2 and 8, giving 3072. For 0x20006 the sum is RAM 8 MiB plus EXPRAM 16 MiB, giving
  // 24576. An empty table sends no block and makes no pause.
  for (const auto& c : cases) {
    TablePrinter printer;
    printer.table = c.table;
    DqtpListValues v;
    EXPECT_EQ(ReadDqtpTableValue(c.property, printer, &v), 0) << std::hex << c.property;
    EXPECT_EQ(Show(v), c.shown) << std::hex << c.property;
    EXPECT_EQ(printer.blocks.size(), c.blocks) << std::hex << c.property;
    EXPECT_EQ(printer.pauses, std::vector<uint32_t>(c.blocks, 100)) << std::hex << c.property;
    // The table query is expected to name 5007 for 0x30060 and 5017 for every other property.
    EXPECT_EQ(printer.counted_table, c.property == 0x30060 ? 5007u : 5017u);
  }
}

TEST(DqtpTableWalk, BlocksCarryTheContinuation) {
  TablePrinter printer;
  printer.table = Modules();
  DqtpListValues v;
  ASSERT_EQ(ReadDqtpTableValue(0x20004, printer, &v), 0);
  ASSERT_EQ(printer.blocks.size(), 3u);
  // Names of all eleven entries in two blocks, then the two selected entries in one.
  const TablePrinter::Block& first = printer.blocks[0];
  // The first block carries zero continuation bytes and mode 1. The second carries 0x70 and 1, the
  // first answer's head bytes, with mode 3.
  EXPECT_EQ(first.mode, 1);
  EXPECT_EQ(first.continuation[0], 0);
  EXPECT_EQ(first.continuation[1], 0);
  EXPECT_EQ(first.numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const TablePrinter::Block& second = printer.blocks[1];
  EXPECT_EQ(second.mode, 3);
  EXPECT_EQ(second.continuation[0], 0x70);
  EXPECT_EQ(second.continuation[1], 1) << "the first two bytes of the previous answer";
  EXPECT_EQ(second.numbers, std::vector<uint32_t>{11});
  EXPECT_EQ(printer.blocks[2].mode, 1) << "the second pass starts anew";
  EXPECT_EQ(printer.blocks[2].numbers, (std::vector<uint32_t>{2, 8}));
}

TEST(DqtpTableWalk, EntriesBeyondThirtyTwoAreTheirOwn) {
  // RAM only at entry 33: entry 1 (FLASHROM) shares its bit in a 32-bit mask.
  TablePrinter printer;
  // Of 40 entries only entry 33 is named RAM, so the size pass asks for 33 alone. Its 1 MiB gives
  // 1024, and the FLASHROM at entry 1 adds nothing.
  printer.table.assign(40, {"FONT", 0});
  printer.table[0] = {"FLASHROM", 4096 * 1024};
  printer.table[32] = {"RAM", 1024 * 1024};
  DqtpListValues v;
  ASSERT_EQ(ReadDqtpTableValue(0x20006, printer, &v), 0);
  EXPECT_EQ(Show(v), "1024");
  EXPECT_EQ(printer.blocks.back().numbers, std::vector<uint32_t>{33});
}

TEST(DqtpTableWalk, CountFromThePrinterIsBounded) {
  TablePrinter printer;
  // 0x7FFFFFFF is bounded to 128, giving 13 blocks, the last asking for entries 121 to 128. The
  // empty table answers only error entries, which add no text.
  printer.count_override = 0x7FFFFFFF;
  DqtpListValues v;
  ASSERT_EQ(ReadDqtpTableValue(0x30060, printer, &v), 0);
  EXPECT_EQ(printer.blocks.size(), (kDqtpTableEntryLimit + 9) / 10);
  EXPECT_EQ(printer.blocks.back().numbers.back(), kDqtpTableEntryLimit);
}

TEST(DqtpTableWalk, FailuresGiveTheErrorAndTheFailureValue) {
  const struct {
    const char* name;
    int32_t count_error;
    size_t failing_block;
    int32_t block_error;
    bool short_block;
    int32_t result;
  } cases[] = {
      {"table query times out", -1460, 0, 0, false, -1460},
      {"second block refused", 0, 2, -87, false, -87},
      {"second pass fails", 0, 3, -30, false, -30},
      {"block answer cut short", 0, 0, 0, true, -30},
  };
  // Every case reads 0x20004 on Modules: the table query failing, the second name block refused,
  // the third block (the size pass) failing, or cut answers. Each returns its error and leaves
  // "?".
  for (const auto& c : cases) {
    TablePrinter printer;
    printer.table = Modules();
    printer.count_error = c.count_error;
    printer.failing_block = c.failing_block;
    printer.block_error = c.block_error;
    printer.short_block = c.short_block;
    DqtpListValues v;
    EXPECT_EQ(ReadDqtpTableValue(0x20004, printer, &v), c.result) << c.name;
    EXPECT_EQ(Show(v), "?") << c.name;
  }
  // A count answer with its error word set cannot be read.
  TablePrinter printer;
  printer.count_error_word = true;
  DqtpListValues v;
  EXPECT_EQ(ReadDqtpTableValue(0x20004, printer, &v), -30);
  EXPECT_EQ(Show(v), "?");
  // The count is refused before any block is sent.
  EXPECT_TRUE(printer.blocks.empty());
}

TEST(DqtpTableWalk, ParsesBlockAnswers) {
  // Two entries; the second ends without its padding.
  std::vector<uint8_t> answer = {0x12, 0x34, 0, 2};
  std::vector<uint8_t> e1(24, 0), e2(24, 0);
  StoreBe32(&e1[16], 1);
  StoreBe32(&e1[20], 3);
  StoreBe32(&e2[12], 7);
  StoreBe32(&e2[20], 1);
  answer.insert(answer.end(), e1.begin(), e1.end());
  answer.insert(answer.end(), {'R', 'A', 'M', 0});
  answer.insert(answer.end(), e2.begin(), e2.end());
  answer.push_back('X');
  uint8_t continuation[2];
  std::vector<DqtpTableEntry> entries;
  ASSERT_TRUE(ParseDqtpTableBlock(answer.data(), answer.size(), continuation, &entries));
  EXPECT_EQ(continuation[0], 0x12);
  EXPECT_EQ(continuation[1], 0x34);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::string(entries[0].data.begin(), entries[0].data.end()), "RAM");
  EXPECT_EQ(entries[1].error, 7u);
  EXPECT_EQ(entries[1].data, std::vector<uint8_t>{'X'});
  // A length beyond the answer, or fewer entries than counted: refused.
  StoreBe32(&answer[4 + 20], 200);
  EXPECT_FALSE(ParseDqtpTableBlock(answer.data(), answer.size(), continuation, &entries));
  StoreBe32(&answer[4 + 20], 3);
  // The count is raised to 3 while only two entries are present, so the third head cannot be read.
  answer[3] = 3;
  EXPECT_FALSE(ParseDqtpTableBlock(answer.data(), answer.size(), continuation, &entries));
  // Three bytes end inside the count itself.
  EXPECT_FALSE(ParseDqtpTableBlock(answer.data(), 3, continuation, &entries));
}

}  // namespace
}  // namespace zp
