// Filling a status message record from a plug-in's string table: the framework operations
// every plug-in shares (clearing the outputs, loading one title and message pair).
#pragma once

#include <cstdint>

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/string_source.h"

namespace zp {

// Bytes passed to the string loader for a title or message (the terminator included).
inline constexpr int kStatusTextLoadLength = 4096;
// A row's title string id is its message string id + this.
inline constexpr uint32_t kTitleIdOffset = 1000;

// BitmapId and IconId 0, Title and Message empty.
void ClearStatusOutputs(ZX_StatusMessage* record);

// Stores bitmap and icon (kept even when a text is missing), then loads title_id into
// Title and message_id into Message. 1 when both loaded; 0 for a null record, a missing
// title, or a missing message (then Title is emptied again).
int LoadTextPair(const StringSource& strings, ZX_StatusMessage* record, int32_t bitmap,
                 int32_t icon, uint32_t message_id, uint32_t title_id);

}  // namespace zp
