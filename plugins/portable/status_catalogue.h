// The status message catalogue of a printer family: a status code becomes one row (picture,
// severity icon, title and message from the family's string table). The rows of each
// family are generated at build time from plugins/catalogue/status_catalogue.tsv; this is
// the algorithm the three families share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/string_source.h"

namespace zp {

// How a row makes its message.
enum class RowKind : uint8_t {
  kText,         // the row's title and message as they stand
  kSourceSize,   // frame filled with the source name and the paper size name
  kJamLocation,  // frame filled with the jam location text
  kSourceMedia,  // frame filled with the source name and the media name
  kMedia,        // frame filled with the media name
  kSize,         // frame filled with the paper size name
};

// Picture of a builder row whose picture is that of the code's paper source.
inline constexpr int32_t kPictureOfSource = 0;

struct CatalogueRow {
  uint32_t first;       // codes first..last (one code when equal)
  uint32_t last;
  int32_t picture;      // bitmap id, or kPictureOfSource
  int32_t icon;         // StatusSeverity
  uint32_t message_id;  // title id is message_id + 1000
  RowKind kind;
};

// A family's rows, sorted by code, without overlaps.
struct Catalogue {
  const CatalogueRow* rows;
  size_t count;
};

// Fixed message ids of every family.
inline constexpr uint32_t kMessageNoStatus = 10001;          // code 0
inline constexpr uint32_t kMessageReady = 10100;             // code 10000
inline constexpr uint32_t kMessageReadyWithWarnings = 10101;
inline constexpr uint32_t kMessagePrinting = 10102;          // %s: the job name
inline constexpr uint32_t kMessageOffline = 10103;
inline constexpr uint32_t kMessageUnlisted = 10999;          // %ld: the status code
inline constexpr uint32_t kCodeNoStatus = 0;
inline constexpr uint32_t kCodeReady = 10000;

// The row answering code, or nullptr (codes 0 and 10000 have none: the catalogue answers
// them itself).
const CatalogueRow* FindCatalogueRow(const Catalogue& catalogue, uint32_t code);

// The body of a family's GetStatusMessage: clears the outputs and fills them for the
// record's code; a code without a row, or a row whose strings are missing, gets the row
// for unlisted codes. 1 when filled, 0 for a null record or when even that row is missing.
int StatusCatalogue(const Catalogue& catalogue, const StringSource& strings,
                    ZX_StatusMessage* record);

}  // namespace zp
