// QNMSGDLG.dll: one export, QNDisplayErrorDialog (ordinal 1), asking whether printing goes
// on for a printer whose model is unknown (kind 1) or differs from the driver's (kind 2).
// Nothing is kept between calls except the two dialogs' timer id counters.
#include <windows.h>

#include "apps/qnmsgdlg/win32/model_mismatch_dialog.h"
#include "apps/qnmsgdlg/win32/qnmsgdlg_resources.h"

namespace {

HINSTANCE g_module = nullptr;
UINT g_unknown_timer_ids = 0;
UINT g_differs_timer_ids = 0;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}

// kind 1: model unknown; kind 2: model differs; any other kind: 0 without a window. text
// is not used. The answer: (check box << 16) | IDOK or IDCANCEL.
extern "C" int WINAPI QNDisplayErrorDialog(int kind, const char* text) {
  if (kind == 1) {
    zp::qnmsgdlg::ModelMismatchDialog dialog(IDD_MODEL_UNKNOWN, IDC_UNKNOWN_DO_NOT_ASK,
                                             &g_unknown_timer_ids);
    return dialog.Ask(g_module);
  }
  if (kind == 2) {
    zp::qnmsgdlg::ModelMismatchDialog dialog(IDD_MODEL_DIFFERS, IDC_DIFFERS_DO_NOT_ASK,
                                             &g_differs_timer_ids);
    return dialog.Ask(g_module);
  }
  return 0;
}
