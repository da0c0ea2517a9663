// The control-protocol printer's method table: for each property read by a table query
// (method 8211, and the table walk's blocks of method 8212), the three numbers of the query.
// The operation table (dqtp_operation_table.h) and the table walk (dqtp_table_walk.h) read it.
#pragma once

#include <cstdint>

namespace zp {

struct DqtpTableQuery {
  uint32_t a, b, c;
};
// False for a property the method table does not hold.
bool FindDqtpTableQuery(uint32_t property, DqtpTableQuery* out);
// The 32-byte query record: 700, 0, 20, 1, a, b, c, 0, each a big-endian u32.
void StoreDqtpTableQuery(const DqtpTableQuery& q, uint8_t* out);

}  // namespace zp
