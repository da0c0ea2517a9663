// The control-protocol device's operation table: which protocol request reads or writes
// each property id, with the attribute map (property -> attribute, object) and the method
// table (property -> the three numbers of a table query).
//
// Read and write functions run as the device's link work (QNDqtpDevice::ReadProperties and
// the property write, on the device's work queue) with a DqtpOperationContext
// (dqtp_device.h); each sets the context's result, fills the list when it reads, and
// signals exactly once, also when it fails: at once, or from the library's callback thread.
#pragma once

#include <cstdint>

#include "agent/portable/device.h"

namespace zp {

const DeviceOperationRow* DqtpOperationTable();

struct DqtpAttributeLocation {
  uint16_t attribute;
  uint32_t object;
};
// False for a property the attribute map does not hold.
bool FindDqtpAttribute(uint32_t property, DqtpAttributeLocation* out);

struct DqtpTableQuery {
  uint32_t a, b, c;
};
bool FindDqtpTableQuery(uint32_t property, DqtpTableQuery* out);
// The 32-byte query record: 700, 0, 20, 1, a, b, c, 0, each a big-endian u32.
void StoreDqtpTableQuery(const DqtpTableQuery& q, uint8_t* out);

// The parameter byte of a test print text: the named prints, else the text's first byte.
uint8_t DqtpTestPrintCode(const char* text);

}  // namespace zp
