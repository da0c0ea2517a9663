// QNstsmsg.exe: one job-end notice in a small window of its own. The manager engine starts
// it with the whole notice on the command line, optionally after a kind digit and a blank
// that choose the title; every notice is a process of its own. An empty command line ends
// the program at once.
#include <windows.h>

#include <string>

#include "apps/qnstsmsg/portable/popup_notice.h"
#include "apps/qnstsmsg/win32/popup_frame.h"
#include "apps/ui/portable/command_line.h"
#include "apps/ui/win32/message_loop.h"
#include "apps/ui/win32/resource_text.h"

namespace {

constexpr size_t kTitleBytes = 4096;

// The kind's title, else the first kind's, else the title without a kind.
std::string TitleOf(HINSTANCE instance, unsigned title_id) {
  std::string title = zp::ui::LoadText(instance, title_id, kTitleBytes);
  if (title.empty() && title_id != zp::qnstsmsg::kTitleNoKind)
    title = zp::ui::LoadText(instance, zp::qnstsmsg::kTitleFirstKind, kTitleBytes);
  if (title.empty()) title = zp::ui::LoadText(instance, zp::qnstsmsg::kTitleNoKind, kTitleBytes);
  return title;
}

bool PreTranslate(MSG* message, void* frame) {
  return static_cast<zp::qnstsmsg::PopupFrame*>(frame)->PreTranslate(message);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string arguments = zp::ui::ArgumentsOfCommandLine(GetCommandLineA());
  if (arguments.empty()) return 0;
  const zp::qnstsmsg::PopupNotice notice = zp::qnstsmsg::ReadPopupNotice(arguments);
  zp::qnstsmsg::PopupFrame frame;
  if (!frame.Open(instance, TitleOf(instance, notice.title_id), notice.text)) return 0;
  return zp::ui::RunMessageLoop(&PreTranslate, &frame);
}
