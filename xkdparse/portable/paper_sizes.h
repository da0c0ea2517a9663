// Paper-size codes of the job language's paper names (carried by property ids 224-231).
#pragma once

#include <cstdint>

namespace zp {

inline constexpr uint32_t kPaperRotated = 3;   // orientation value of a rotated paper
inline constexpr uint32_t kPaperNotRotated = 0;

struct PaperSize {
  uint32_t code;      // 0 for an empty or unknown name
  uint32_t rotation;  // kPaperRotated for the "R" names, else kPaperNotRotated
};

// Names are compared whole and case-sensitively.
PaperSize PaperSizeFromName(const char* name);
PaperSize PaperSizeFromName(const char* name, unsigned length);

// The unrotated paper name of a code, or nullptr for 0 and unknown codes.
const char* PaperNameOfCode(uint32_t code);

}  // namespace zp
