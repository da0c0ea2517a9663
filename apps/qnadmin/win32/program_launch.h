// Starting the suite's other programs: never a second copy of one whose window is open (its
// window is looked for by title first), else the program by its full path in the manager's
// own folder. Everything runs on the manager's user-interface thread.
#pragma once

#include <windows.h>

#include <string>

namespace zp::qnadmin {

// The full path of a program of the suite: the manager's own folder + file.
std::string SuiteProgramPath(const std::string& file);

// Starts command_line (no application name, no inherited handles, the system's default
// error mode) on the desktop the manager runs on, with show_command; waits until the new
// process is idle for input (at most 15000 ms). 1 when it started, 0 otherwise. The caller
// that wants the process handle passes process; it then owns process->hProcess (the thread
// handle is always closed).
int RunProgram(const std::string& command_line, WORD show_command,
               PROCESS_INFORMATION* process = nullptr);

// Brings the top-level window titled title to the front (restoring it when minimised), or
// starts command_line. 1 when the window was found or the program started, 0 otherwise.
int ShowOrStart(const std::string& title, const std::string& command_line);

// The printer list: "Zerapath Vistrel", started as program (the printer list's file name).
int ShowOrStartPrinterList(const std::string& program);
// The status monitor of printer: "Zerapath (<printer>)", started as program + " " + printer
// (the name unquoted; the monitor takes the rest of its command line as the name).
int ShowOrStartStatusMonitor(const std::string& program, const std::string& printer);

// The Windows 95 agent runs when a window of class "QNAgnt95Class" exists.
bool Agent95Running();
inline constexpr char kAgent95Class[] = "QNAgnt95Class";
inline constexpr char kAgent95Program[] = "QNAgnt95.exe";

}  // namespace zp::qnadmin
