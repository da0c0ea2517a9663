/*
 * Turns digits of a status or paper-size code into names loaded from a family string table. Each
 * lookup falls back to its base id, then to the empty string. The jam text is built by filling the
 * jam frame with the location name.
 */
#include "plugins/portable/paper_names.h"

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/text_composition.h"

namespace zp {

namespace {

// Loads id, else fallback_id, else the empty string, with the given load length.
void LoadWithFallback(const StringSource& strings, uint32_t id, uint32_t fallback_id,
                      char* buffer, int length) {
  if (strings.Load(id, buffer, length) != 0) return;
  if (strings.Load(fallback_id, buffer, length) != 0) return;
  buffer[0] = '\0';
}

}  // namespace

void PaperSizeName(const StringSource& strings, uint32_t code, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return;
  if (size == 1) {
    buffer[0] = '\0';
    return;
  }
  // Only the last two digits count: codes 2, 102 and 41202 all load id 2002.
  LoadWithFallback(strings, kPaperSizeBaseId + code % 100, kPaperSizeBaseId, buffer, size - 1);
}

int32_t PaperSourceName(const StringSource& strings, uint32_t code, char* buffer) {
  // The hundreds digit picks the source. Code 41234 gives index 2, id 1002 and the cassette
  // picture; 11034 gives index 0 and the feed tray.
  const uint32_t index = (code / 100) % 10;
  LoadWithFallback(strings, kPaperSourceBaseId + index, kPaperSourceBaseId, buffer,
                   kNameBufferBytes - 1);
  if (index == 0) return kPictureFeedTray;
  if (index == 9) return kPictureEnvelopeFeeder;
  return kPicturePaperSource;
}

void MediaName(const StringSource& strings, uint32_t code, char* buffer) {
  LoadWithFallback(strings, kMediaBaseId + code % 100, kMediaBaseId, buffer, kNameBufferBytes - 1);
}

void JamLocationText(const StringSource& strings, uint32_t code, char* buffer, char* location,
                     char* frame) {
  buffer[0] = '\0';
  const uint32_t index = code % 100;
  // Location 0 would load id 4000, which is the frame itself.
  if (index == 0) return;
  if (strings.Load(kJamFrameId + index, location, kNameBufferBytes - 1) == 0) return;
  if (strings.Load(kJamFrameId, frame, kNameBufferBytes - 1) == 0) return;
  const char* values[] = {location};
  FillTextPlaces(frame, values, 1, buffer, kNameBufferBytes);
}

}  // namespace zp
