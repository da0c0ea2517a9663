/*
 * Turns a printer name into the base name of its shared record's kernel objects and appends the
 * suffixes for the mapping, reader mutex and writer semaphore. A name without a leading backslash
 * is used as it stands. A connection name is rearranged to printer-then-server: "\\HOST\q" becomes
 * "q-HOST".
 */
#include "zp2api/portable/map_name.h"

#include <cstring>

namespace zp {

bool MakeMapName(const char* name, std::string* out) {
  if (name == nullptr) return false;
  if (name[0] != '\\') {
    *out = name;
    return true;
  }
  const char* server = name;
  while (*server == '\\') ++server;
  const char* server_end = std::strchr(server, '\\');
  if (server_end == nullptr) return false;
  const char* printer = server_end + 1;
  const char* printer_end = std::strchr(printer, '\\');
  // The printer part ends at the next backslash or at the end of the string: "\\HOST\q\x" gives
  // "q-HOST".
  if (printer_end == nullptr) printer_end = printer + std::strlen(printer);
  std::string result(printer, printer_end);
  result += '-';
  result.append(server, server_end);
  *out = result;
  return true;
}

std::string MappingObjectName(const std::string& map_name) { return map_name + ".zp2"; }
std::string ReaderMutexName(const std::string& map_name) { return map_name + "_READ.qn2"; }
std::string WriterSemaphoreName(const std::string& map_name) { return map_name + "_WRITE.qn2"; }

}  // namespace zp
