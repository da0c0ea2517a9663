/*
 * Turns a status record's code into a picture, a severity icon, a title and a message from a
 * family's string table. StatusCatalogue clears the outputs, answers codes 0 and 10000 itself, and
 * finds any other code's row by binary search. A text row's strings are loaded as they stand,
 * while BuilderRow fills the row's frame with paper names. Whenever a step yields 0, the
 * unlisted-code row is tried, with the code written into its message.
 */
#include "plugins/portable/status_catalogue.h"

#include <algorithm>
#include <cstring>

#include "plugins/portable/paper_names.h"
#include "plugins/portable/status_record.h"
#include "plugins/portable/text_composition.h"

namespace zp {

namespace {

// The record's message with its one place filled by value.
void FillMessage(ZX_StatusMessage* record, const char* value) {
  // FillTextPlaces reads a frame and writes Message, so the message is copied out first to keep
  // input and output apart.
  char frame[kStatusTextBytes];
  std::memcpy(frame, record->Message, sizeof(frame));
  frame[sizeof(frame) - 1] = '\0';
  const char* values[] = {value};
  FillTextPlaces(frame, values, 1, record->Message, kStatusTextLoadLength + 1);
}

// Code 10000: ready, then offline, printing a job, or ready with warnings.
int ReadyRow(const StringSource& strings, ZX_StatusMessage* record) {
  int result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityReady, kMessageReady,
                            kMessageReady + kTitleIdOffset);
  // Bounded by the field, since a job name that fills the field has no terminator.
  const size_t job_length = strnlen(record->JobName, sizeof(record->JobName));
  // Offline is tested first, so it wins even while a job is printing.
  if ((record->Flags & kStatusFlagOffline) != 0) {
    result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityOffline, kMessageOffline,
                          kMessageOffline + kTitleIdOffset);
  } else if ((record->Flags & kStatusFlagPrinting) != 0 && job_length != 0) {
    result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityReady, kMessagePrinting,
                          kMessagePrinting + kTitleIdOffset);
    // A missing printing text leaves the result at 0, and StatusCatalogue then falls back to the
    // unlisted row.
    if (result != 0) {
      char job[kStatusJobNameBytes + 1];
      std::memcpy(job, record->JobName, job_length);
      job[job_length] = '\0';
      // The job name goes in as a value, never as a frame, so a '%' in it is copied as it stands.
      FillMessage(record, job);
    }
  } else if (record->Warnings != 0) {
    result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityReady,
                          kMessageReadyWithWarnings, kMessageReadyWithWarnings + kTitleIdOffset);
  }
  return result;
}

// A builder row: title, then the frame filled with the names the code's digits select.
// Three text buffers: the two names and the frame (the jam text borrows the second name's
// and the frame's buffers while it is composed).
int BuilderRow(const StringSource& strings, const CatalogueRow& row, ZX_StatusMessage* record) {
  const uint32_t code = record->Code;
  char first[kNameBufferBytes] = "";
  char second[kNameBufferBytes] = "";
  char frame[kStatusTextBytes];
  const char* values[] = {first, second};
  size_t count = 1;
  // Source rows replace the row's picture with the one PaperSourceName returns for the code's
  // hundreds digit.
  int32_t picture = row.picture;
  switch (row.kind) {
    case RowKind::kSourceSize:
      picture = PaperSourceName(strings, code, first);
      PaperSizeName(strings, code, second, kNameBufferBytes);
      count = 2;
      break;
    case RowKind::kSourceMedia:
      picture = PaperSourceName(strings, code, first);
      MediaName(strings, code, second);
      count = 2;
      break;
    case RowKind::kJamLocation:
      // second and frame serve only as scratch here; frame is overwritten below and count stays 1.
      JamLocationText(strings, code, first, second, frame);
      break;
    case RowKind::kMedia:
      MediaName(strings, code, first);
      break;
    case RowKind::kSize:
      PaperSizeName(strings, code, first, kNameBufferBytes);
      break;
    case RowKind::kText:
      break;
  }
  record->BitmapId = picture;
  record->IconId = row.icon;
  // Picture and icon are already stored. A missing title or frame clears the title and returns 0,
  // so the caller moves on to the unlisted row.
  if (strings.Load(row.message_id + kTitleIdOffset, record->Title, kStatusTextLoadLength) == 0) {
    record->Title[0] = '\0';
    return 0;
  }
  if (strings.Load(row.message_id, frame, kStatusTextLoadLength) == 0) {
    record->Title[0] = '\0';
    return 0;
  }
  FillTextPlaces(frame, values, count, record->Message, kStatusTextLoadLength + 1);
  return 1;
}

int UnlistedRow(const StringSource& strings, ZX_StatusMessage* record) {
  const int result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityError,
                                  kMessageUnlisted, kMessageUnlisted + kTitleIdOffset);
  if (result != 0) {
    char number[12];
    // The code is printed as signed, so 0xFFFFFFFF shows as -1. Twelve bytes hold -2147483648 plus
    // its terminator.
    FormatSignedDecimal(static_cast<int32_t>(record->Code), number);
    FillMessage(record, number);
  }
  return result;
}

}  // namespace

const CatalogueRow* FindCatalogueRow(const Catalogue& catalogue, uint32_t code) {
  const CatalogueRow* end = catalogue.rows + catalogue.count;
  // upper_bound finds the first row starting after code. The row before it is the last one
  // starting at or before code, and it answers only if code is within its last. For example, with
  // rows 11000-11999 and 15000, code 12345 steps back to 11000 and, being past 11999, gets
  // nullptr. A code before every row, or an empty catalogue, stops at rows.
  const CatalogueRow* it = std::upper_bound(
      catalogue.rows, end, code, [](uint32_t v, const CatalogueRow& r) { return v < r.first; });
  if (it == catalogue.rows) return nullptr;
  --it;
  return code <= it->last ? it : nullptr;
}

int StatusCatalogue(const Catalogue& catalogue, const StringSource& strings,
                    ZX_StatusMessage* record) {
  if (record == nullptr) return 0;
  ClearStatusOutputs(record);
  int result = 0;
  if (record->Code == kCodeNoStatus) {
    result = LoadTextPair(strings, record, kPicturePrinterModel, kSeverityError, kMessageNoStatus,
                          kMessageNoStatus + kTitleIdOffset);
  } else if (record->Code == kCodeReady) {
    result = ReadyRow(strings, record);
  } else if (const CatalogueRow* row = FindCatalogueRow(catalogue, record->Code)) {
    result = row->kind == RowKind::kText
                 ? LoadTextPair(strings, record, row->picture, row->icon, row->message_id,
                                row->message_id + kTitleIdOffset)
                 : BuilderRow(strings, *row, record);
  }
  // Covers codes without a row as well as rows whose strings are missing.
  if (result == 0) result = UnlistedRow(strings, record);
  return result;
}

}  // namespace zp
