// The names a family plug-in puts into its texts: paper sources, paper sizes, media types
// and jam locations, each looked up in the family's string table by digits of a status
// or paper-size code.
#pragma once

#include <cstdint>

#include "plugins/portable/string_source.h"

namespace zp {

inline constexpr uint32_t kPaperSourceBaseId = 1000;  // + (code / 100) mod 10
inline constexpr uint32_t kPaperSizeBaseId = 2000;    // + code mod 100
inline constexpr uint32_t kMediaBaseId = 3000;        // + code mod 100
inline constexpr uint32_t kJamFrameId = 4000;         // frame; locations 4001-4099

// Bytes of the buffers the name lookups write (the load length is one less).
inline constexpr int kNameBufferBytes = 4097;

// FindPaperSize of a family: string 2000 + code mod 100, else string 2000, else empty,
// loaded with size - 1 as the length. A null buffer or a size below 1 is left alone; size 1
// gets the empty string.
void PaperSizeName(const StringSource& strings, uint32_t code, char* buffer, int size);

// Source index (code / 100) mod 10: text string 1000 + index, else string 1000, else empty,
// into buffer (kNameBufferBytes). Returns the source's picture: the feed tray for index 0,
// the envelope feeder for 9, a paper cassette otherwise.
int32_t PaperSourceName(const StringSource& strings, uint32_t code, char* buffer);

// Media type code mod 100: string 3000 + n, else string 3000, else empty.
void MediaName(const StringSource& strings, uint32_t code, char* buffer);

// The jam frame (string 4000) filled with location string 4000 + code mod 100, or empty
// when either is missing. Location 0 is the frame itself, so it counts as no location.
// location and frame are the caller's scratch buffers (kNameBufferBytes each).
void JamLocationText(const StringSource& strings, uint32_t code, char* buffer, char* location,
                     char* frame);

}  // namespace zp
