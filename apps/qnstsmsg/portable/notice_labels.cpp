/*
 * Splits the text at each LF and keeps, for each line holding a tab, the text before its first
 * tab; lines without a tab are skipped.
 */
#include "apps/qnstsmsg/portable/notice_labels.h"

namespace zp::qnstsmsg {

std::vector<std::string> LabelsBeforeTabs(const std::string& text) {
  std::vector<std::string> labels;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const size_t tab = text.find('\t', start);
    if (tab < end) labels.push_back(text.substr(start, tab - start));
    start = end + 1;
  }
  return labels;
}

}  // namespace zp::qnstsmsg
