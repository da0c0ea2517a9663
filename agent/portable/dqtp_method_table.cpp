/*
 * Maps a property id to the three numbers of its table query by a linear search of a fixed table.
 * It also lays those numbers out as the 32-byte big-endian record that the table-query method
 * sends. The first matching row wins.
 */
#include "agent/portable/dqtp_method_table.h"

#include "base/portable/byte_io.h"

namespace zp {
namespace {

struct MethodRow {
  uint32_t property;
  DqtpTableQuery query;
};

constexpr MethodRow kMethodTable[] = {
    {0x10007, {5101, 0, 1}},    {0x10008, {16000, 0, 0}},   {0x20002, {5502, 5017, 1}},
    {0x20003, {5502, 5017, 1}}, {0x20004, {5501, 5017, 0}}, {0x20005, {5506, 5017, 0}},
    {0x20006, {5501, 5017, 0}}, {0xDF, {16008, 1, 1}},      {0xDC, {16008, 2, 1}},
    {0xDD, {16008, 3, 1}},      {0xDE, {16008, 4, 1}},      {0x30060, {603, 5007, 1}},
};

}  // namespace

bool FindDqtpTableQuery(uint32_t property, DqtpTableQuery* out) {
  for (const MethodRow& row : kMethodTable)
    if (row.property == property) {
      *out = row.query;
      return true;
    }
  return false;
}

void StoreDqtpTableQuery(const DqtpTableQuery& q, uint8_t* out) {
  // Only words 4 to 6 vary with the query and the rest are fixed, so the record is always 8 words:
  // out must hold 32 bytes.
  const uint32_t words[8] = {700, 0, 20, 1, q.a, q.b, q.c, 0};
  for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, words[i]);
}

}  // namespace zp
