/*
 * Skips the program name, quoted or bare, then any blanks and tabs, and returns a pointer into
 * line itself.
 */
#include "apps/ui/portable/command_line.h"

namespace zp::ui {

const char* ArgumentsOfCommandLine(const char* line) {
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    // An unclosed quote runs to the end, leaving no arguments.
    if (*line == '"') ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace zp::ui
