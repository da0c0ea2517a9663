// The arguments of a program's command line: everything after the program name (quoted or
// not), leading blanks and tabs skipped. The C run time's own split of the command line is
// not used: it misreads some double-byte names. Code page 932 text is safe here: no trail
// byte is a blank, a tab or a quote.
#pragma once

namespace zp::ui {

const char* ArgumentsOfCommandLine(const char* line);

}  // namespace zp::ui
