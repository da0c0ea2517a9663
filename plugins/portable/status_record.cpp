/*
 * Fills a status record's outputs from a StringSource. ClearStatusOutputs blanks the record.
 * LoadTextPair first stores both ids, then loads the title before the message.
 */
#include "plugins/portable/status_record.h"

namespace zp {

void ClearStatusOutputs(ZX_StatusMessage* record) {
  record->BitmapId = 0;
  record->IconId = 0;
  record->Title[0] = '\0';
  record->Message[0] = '\0';
}

int LoadTextPair(const StringSource& strings, ZX_StatusMessage* record, int32_t bitmap,
                 int32_t icon, uint32_t message_id, uint32_t title_id) {
  if (record == nullptr) return 0;
  record->BitmapId = bitmap;
  record->IconId = icon;
  if (strings.Load(title_id, record->Title, kStatusTextLoadLength) == 0) {
    record->Title[0] = '\0';
    return 0;
  }
  if (strings.Load(message_id, record->Message, kStatusTextLoadLength) == 0) {
    // Title is emptied here as well, so a failed load never leaves a title without its message.
    record->Title[0] = '\0';
    record->Message[0] = '\0';
    return 0;
  }
  return 1;
}

}  // namespace zp
