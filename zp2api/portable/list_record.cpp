/*
 * Reads and writes the shared printer-list record, which holds a fixed part (bytes used, line
 * count, manager window, per-line atoms) followed by tab-separated text lines and a NUL.
 * ParseListRecord copies the record out of shared memory, with ListRecordLength as its length
 * rule, then checks every counted line on the copy only. ListRecordWindow copies just the window
 * word. BuildListRecord filters, sorts and caps the printers, then fills the same fixed part and
 * text, using the same field rule as parsing.
 */
#include "zp2api/portable/list_record.h"

#include <algorithm>
#include <cstring>

#include "base/portable/byte_io.h"
#include "base/portable/shared_memory_copy.h"

namespace zp {
namespace {

// A field must be non-empty, at most max_length bytes, and free of tab, line feed, carriage return
// and NUL, since tab and line feed delimit the text and NUL ends it.
bool FieldAcceptable(const std::string& field, size_t max_length) {
  return !field.empty() && field.size() <= max_length &&
         field.find_first_of("\t\n\r") == std::string::npos && field.find('\0') == std::string::npos;
}

// Line fields are read back into fixed buffers of printer-name size by the callers.
constexpr size_t kMaxFieldLength = kPrinterNameSize - 1;

unsigned char FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// ASCII a-z are folded to upper case and other bytes compare as unsigned; a prefix sorts first.
// For example "abc" precedes "ABD" ('C' < 'D'), and "AB" precedes "ABC".
bool NameBefore(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = FoldAscii(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The record's length from the copy of its fixed part: bytes used, when bytes used and the
// line count are in range; else 0 (refused).
size_t ListRecordLength(const uint8_t* header) {
  const uint32_t used = LoadLe32(header);
  const uint32_t count = LoadLe32(header + offsetof(ListRecordHeader, line_count));
  // The minimum of kListTextOffset + 1 leaves room for the NUL of an empty text.
  return used >= kListTextOffset + 1 && count <= kMaxListedPrinters ? used : 0;
}

}  // namespace

bool ListRecordWindow(const uint8_t* data, size_t capacity, uint32_t* window) {
  if (data == nullptr || capacity < kListTextOffset + 1) return false;
  uint8_t word[4];
  CopyFromShared(word, data + offsetof(ListRecordHeader, manager_window), sizeof word);
  *window = LoadLe32(word);
  return true;
}

bool ParseListRecord(const uint8_t* shared, size_t capacity, ListSnapshot* out) {
  if (shared == nullptr || capacity < kListTextOffset + 1) return false;
  // Another process can write the record: it is copied once, its fixed part first, and only
  // the copy is read.
  std::vector<uint8_t> record;
  if (!CopySharedRecord(shared, capacity, kListTextOffset, ListRecordLength, &record))
    return false;
  const uint8_t* data = record.data();
  const uint32_t count = LoadLe32(data + offsetof(ListRecordHeader, line_count));
  const char* text = reinterpret_cast<const char*>(data + kListTextOffset);
  size_t text_size = record.size() - kListTextOffset;
  // Every later search is bounded by this NUL, so no line can run past the copy.
  const void* nul = std::memchr(text, 0, text_size);
  if (nul == nullptr) return false;
  const char* end = static_cast<const char*>(nul);

  ListSnapshot list;
  list.manager_window = LoadLe32(data + offsetof(ListRecordHeader, manager_window));
  const char* p = text;
  // Exactly count lines are read, each ending in a line feed; "A\tB\tC\n" gives name A, driver B,
  // display C. A count of 0 yields an empty list carrying only the window.
  while (list.printers.size() < count) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (line_end == nullptr) return false;
    ListedPrinter line;
    std::string* fields[3] = {&line.name, &line.driver, &line.display};
    const char* f = p;
    for (int i = 0; i < 3; ++i) {
      // The third field runs to the line end, and a stray tab in it fails FieldAcceptable, so a
      // line has exactly three fields.
      const char* stop = i < 2 ? static_cast<const char*>(std::memchr(f, '\t', line_end - f))
                               : line_end;
      if (stop == nullptr) return false;
      fields[i]->assign(f, stop);
      if (!FieldAcceptable(*fields[i], kMaxFieldLength)) return false;
      f = stop + 1;
    }
    list.printers.push_back(std::move(line));
    p = line_end + 1;
  }
  *out = std::move(list);
  return true;
}

const ListedPrinter* FindListedPrinter(const ListSnapshot& list, const char* name) {
  if (name == nullptr) return nullptr;
  for (const ListedPrinter& line : list.printers)
    if (line.name == name) return &line;
  return nullptr;
}

std::vector<uint8_t> BuildListRecord(const std::vector<ListedPrinter>& printers,
                                     uint32_t manager_window,
                                     const std::vector<uint16_t>* atoms) {
  std::vector<size_t> order;
  for (size_t i = 0; i < printers.size(); ++i) {
    const ListedPrinter& p = printers[i];
    if (FieldAcceptable(p.name, kMaxFieldLength) && FieldAcceptable(p.driver, kMaxFieldLength) &&
        FieldAcceptable(p.display, kMaxFieldLength))
      order.push_back(i);
  }
  // Sorting before the cap keeps the first kMaxListedPrinters by name; stable_sort keeps input
  // order among names differing only in case.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return NameBefore(printers[a].name, printers[b].name); });
  if (order.size() > kMaxListedPrinters) order.resize(kMaxListedPrinters);

  std::string text;
  for (size_t i : order)
    text += printers[i].name + '\t' + printers[i].driver + '\t' + printers[i].display + '\n';
  // The extra zeroed byte is the text's NUL, and the full image length is stored as bytes used.
  std::vector<uint8_t> image(kListTextOffset + text.size() + 1, 0);
  StoreLe32(image.data(), static_cast<uint32_t>(image.size()));
  StoreLe32(image.data() + offsetof(ListRecordHeader, line_count), static_cast<uint32_t>(order.size()));
  StoreLe32(image.data() + offsetof(ListRecordHeader, manager_window), manager_window);
  // Slot k takes the atom of the printer on line k, found by its index in printers; a printer with
  // no atom leaves its slot zero.
  if (atoms != nullptr)
    for (size_t k = 0; k < order.size(); ++k)
      if (order[k] < atoms->size())
        StoreLe16(image.data() + offsetof(ListRecordHeader, atoms) + 2 * k, (*atoms)[order[k]]);
  std::memcpy(image.data() + kListTextOffset, text.data(), text.size());
  return image;
}

}  // namespace zp
