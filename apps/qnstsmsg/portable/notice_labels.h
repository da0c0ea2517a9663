// The labels of a notice's labelled lines: a line that holds a tab is a label, the tab and
// its value ("ﾕｰｻﾞ：\tname"), and the values of such lines are shown lined up after the
// widest label. Lines end at LF, with or without a CR before it.
#pragma once

#include <string>
#include <vector>

namespace zp::qnstsmsg {

// The text before the first tab of every line that has one, in line order.
std::vector<std::string> LabelsBeforeTabs(const std::string& text);

}  // namespace zp::qnstsmsg
