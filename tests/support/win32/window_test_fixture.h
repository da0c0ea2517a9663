// What the window tests of the suite's programs share: a program of the program folder
// started and found by its window, its window asked to close and the program's end awaited,
// messages sent to a program's window that return once its thread has handled them, the
// manager engine started in manager_host.exe, the script of the scripted client API
// library, and a file's text read back.
//
// Threads: every call runs on the calling test's thread. The programs are other processes
// (their output read by ChildProcess's reader thread), reached by window messages only;
// every wait is bounded, and a program that outlives its wait is ended.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "tests/support/win32/test_processes.h"

namespace zp::test {

// Starts program (a file of the program folder) with arguments in child and waits up to
// timeout_ms for the child's visible top-level window titled title: the window, or null
// when the program did not start or showed no such window.
HWND StartProgramWindow(ChildProcess* child, const std::string& program,
                        const std::string& arguments, const char* title,
                        DWORD timeout_ms = kHungMs);

// Posts WM_CLOSE to window while it is one (null: none) and waits up to timeout_ms for
// child's end: its exit code, or -1 when it had to be ended or had not started.
int CloseProgramWindow(ChildProcess* child, HWND window, DWORD timeout_ms);

// Returns once window's thread has handled the messages sent to it before and takes
// messages again (bounded by kHungMs). It does not wait for the ones posted to it: a sent
// message is handled before the posted ones waiting in the queue, so a test waits for what
// a posted message shows instead.
void Settle(HWND window);

// Sends the menu or button command to window; it has been handled when the call returns
// (bounded by kHungMs). Only for commands that open no modal box.
void SendCommand(HWND window, int command);

// Clicks tab index of the tab control that is a child of sheet (a property sheet or a tab
// sheet of another process), then waits until sheet's thread has handled the click: false
// when sheet has no tab control or the tab did not become the selected one.
bool ClickSheetTab(HWND sheet, int index);

// Starts manager_host.exe of the program folder in host and waits (kHungMs) for its first
// line, "manager window 0x<handle>", which it writes once the engine runs: that manager
// window, or null. first_line, when given, gets the line that came (empty when none).
HWND StartManagerHost(ChildProcess* host, std::string* first_line = nullptr);

// The script of the scripted client API library that stands beside copies of the programs
// in stmon_fixture\ of the program folder (apps/qnstmon/tests/scripted_zp2api.cpp): named to
// the programs started after the object is made through ZP_STMON_SCRIPT, with the library's
// log of the calls it took through ZP_STMON_LOG when a log is named (else no log). The
// script is written whole on every change, not through the profile functions, whose cache
// in this process would outlive the file between tests.
class ClientApiScript {
 public:
  // script_name and log_name (null: no log) name files of stmon_fixture\; neither is left
  // from before.
  ClientApiScript(const std::string& script_name, const char* log_name);

  // Sets key of section to value and writes the script.
  void Set(const std::string& section, const std::string& key, const std::string& value);

  // The calls the library has logged so far.
  std::string Log() const;

 private:
  std::string script_;
  std::string log_;
  std::map<std::string, std::map<std::string, std::string>> values_;
};

// The bytes of the file at path; empty when it cannot be read.
std::string FileText(const std::string& path);

}  // namespace zp::test
