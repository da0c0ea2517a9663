// XkdParser: the job-language converter as the job-language device calls it. The agent
// binds the converter library XkdParse (agent/win32/xkd_parser_library.h); tests bind the
// converter's portable core. Results are the library's: building 0 done, 1 bad argument,
// 2 no memory; converting 0 done, 1 bad argument, 4 rejected.
//
// The converter keeps process-wide state between calls: calls must not overlap (the devices
// call it from their work threads, one at a time under a process-wide lock).
#pragma once

#include <cstdint>
#include <string>

#include "contracts/portable/property_list.h"

namespace zp {

class XkdParser {
 public:
  virtual ~XkdParser() = default;
  // lists -> the command text for the port (it may hold 0x00 bytes).
  virtual uint32_t BuildText(const PropertyList* lists, uint32_t count, uint32_t option,
                             std::string* text) = 0;
  // One reply block text[0..length), a NUL at text[length] -> lists, valid until FreeLists.
  virtual uint32_t ParseText(const char* text, uint32_t length, uint32_t option,
                             PropertyList** lists, uint32_t* count) = 0;
  virtual void FreeLists(PropertyList* lists, uint32_t count) = 0;
};

}  // namespace zp
