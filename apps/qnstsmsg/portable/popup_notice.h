// What a job-end popup shows, taken from its command line's arguments: an optional kind
// prefix (one decimal digit and a blank, counted only when the arguments are longer than
// two characters) chooses the title string, and the rest is the notice text, shown as it
// stands. Any length is taken; nothing is cut.
#pragma once

#include <string>

namespace zp::qnstsmsg {

// Title strings of the program's string table.
inline constexpr unsigned kTitleNoKind = 128;
inline constexpr unsigned kTitleFirstKind = 57345;  // kind 0, and any kind without a string

struct PopupNotice {
  unsigned title_id = kTitleNoKind;  // kTitleFirstKind + kind when a prefix was given
  std::string text;
};

PopupNotice ReadPopupNotice(const std::string& arguments);

}  // namespace zp::qnstsmsg
