// Names of the kernel objects of a shared record. Kernel object names may not hold a
// backslash, so a printer connection's name \\server\printer becomes "printer-server";
// any other name is used as it stands.
#pragma once

#include <string>

namespace zp {

// The normalised record name of name; false (and out untouched) when name is null or
// begins with backslashes but names no printer after the server part.
bool MakeMapName(const char* name, std::string* out);

// The names of a record's three objects: the mapping, the reader mutex and the writer
// semaphore.
std::string MappingObjectName(const std::string& map_name);
std::string ReaderMutexName(const std::string& map_name);
std::string WriterSemaphoreName(const std::string& map_name);

}  // namespace zp
