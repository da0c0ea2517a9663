// The generated tables of the family plug-ins (plugins/catalogue/generate_catalogue.py):
// each family's catalogue rows, and each library's string table as code page 932 bytes
// (the same strings its resource script holds), for the native tests.
#pragma once

#include <cstddef>

#include "plugins/portable/status_catalogue.h"
#include "plugins/portable/string_source.h"

namespace zp::catalogues {

extern const Catalogue kZems4Catalogue;
extern const Catalogue kVkCatalogue;
extern const Catalogue kZems3Catalogue;

extern const TableString kZems4Strings[];
extern const size_t kZems4StringCount;
extern const TableString kVkStrings[];
extern const size_t kVkStringCount;
extern const TableString kZems3Strings[];
extern const size_t kZems3StringCount;
extern const TableString kT10Strings[];
extern const size_t kT10StringCount;

}  // namespace zp::catalogues
