/*
 * Converts job-language paper names to a code and rotation, and codes back to names, through one
 * table; POSTCARD is checked apart because it shares code 14 with HAGAKI and has no rotated form.
 */
#include "xkdparse/portable/paper_sizes.h"

#include <cstring>

namespace zp {
namespace {

struct PaperName {
  const char* name;
  uint32_t code;
};

// Every name listed here also has an "R" form (rotated), except POSTCARD.
const PaperName kPaperNames[] = {
    {"A3", 1},        {"A4", 2},       {"A5", 3},       {"A6", 4},
    {"A7", 5},        {"B4", 6},       {"B5", 7},       {"B6", 8},
    {"B7", 9},        {"EXECUTIVE", 10}, {"LEDGER", 11}, {"LEGAL", 12},
    {"LETTER", 13},   {"HAGAKI", 14},  {"USERPAPER", 19}, {"ENVELOPE", 26},
    {"ENVELOPE-K2", 27},
};
constexpr const char* kPostcard = "POSTCARD";  // code 14, never rotated

}  // namespace

PaperSize PaperSizeFromName(const char* name, unsigned length) {
  if (name == nullptr || length == 0) return {0, kPaperNotRotated};
  // Compared whole, so "POSTCARDR" misses here, matches no table entry either and gives code 0.
  if (length == std::strlen(kPostcard) && std::memcmp(name, kPostcard, length) == 0)
    return {14, kPaperNotRotated};
  for (const PaperName& p : kPaperNames) {
    const unsigned n = static_cast<unsigned>(std::strlen(p.name));
    // Only the shorter length is compared, and the length checks below then decide: "A4R" matches
    // A4 on two characters and, being one longer with a final R, gives code 2 rotated;
    // "ENVELOPE-K2" passes ENVELOPE here but fails both length checks and goes on to its own
    // entry.
    if (std::memcmp(name, p.name, n < length ? n : length) != 0) continue;
    if (length == n) return {p.code, kPaperNotRotated};
    if (length == n + 1 && name[n] == 'R') return {p.code, kPaperRotated};
  }
  return {0, kPaperNotRotated};
}

PaperSize PaperSizeFromName(const char* name) {
  if (name == nullptr) return {0, kPaperNotRotated};
  return PaperSizeFromName(name, static_cast<unsigned>(std::strlen(name)));
}

const char* PaperNameOfCode(uint32_t code) {
  for (const PaperName& p : kPaperNames)
    if (p.code == code) return p.name;
  return nullptr;
}

}  // namespace zp
