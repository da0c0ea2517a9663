#include "contracts/portable/status_codes.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

struct Case {
  uint32_t code;
  uint32_t online;
  uint32_t flags;
};

// Online state 5 (unknown) and 0 leave the table's flags as they stand.
const Case kCases[] = {
    {0, 4, 0},
    {10000, 5, 0x2000},
    {10001, 5, 0},        {10001, 4, 0},
    {10038, 5, 0x2000},   // single-code row before the 10030-10039 range
    {10039, 5, 0x8080},
    {10030, 3, 0x8000},   // online clears the offline bit of the table
    {10700, 4, 0x80},     // a row of flags 0 still takes the online rule
    {12000, 4, 0},
    {15002, 5, 0x80020000}, {15004, 0, 0x80020000},
    {15005, 5, 0x80000000},
    {16000, 4, 0},
    {19999, 5, 0},
    {20000, 5, 0x82},     // last row
    {20000, 3, 0x2},
    {30261, 5, 0x82},     // gap between rows 19 and 20 falls to row 23
    {30270, 5, 0x82},
    {30315, 5, 0x82},
    {31050, 5, 0x200082},
    {40030, 3, 0x10000A}, {40030, 4, 0x10008A},
    {40100, 5, 0x100082},
    {40145, 5, 0x100082}, // gap between rows 28 and 29 falls to row 41
    {40152, 5, 0x100882},
    {44004, 5, 0x100082}, {44005, 5, 0x100082},
    {42000, 3, 0x100042},
    {55555, 5, 0x101082},
    {99999, 5, 0x82},
    {100000, 4, 0},
    {5000, 4, 0},
    {0xFFFFFFFFu, 4, 0},
};

TEST(MapStatusCode, TableOfCases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(MapStatusCode(c.code, c.online), c.flags)
        << "code " << c.code << " online " << c.online;
  }
}

TEST(MapStatusCode, TableEndsWithZeroRowAndHasFortyThreeRanges) {
  int rows = 0;
  while (kStatusCodeTable[rows].lowest != 0) ++rows;
  EXPECT_EQ(rows, 43);
}

}  // namespace
}  // namespace zp
