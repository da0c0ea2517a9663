// ZP2Tools.dll: the twenty exports the suite's setup program calls (ordinals 1-20, stdcall,
// undecorated names). Each reports its own failures in a message box and returns 0; 1 is
// success unless stated. Folders may end in a backslash or not.
#pragma once

#include <windows.h>

extern "C" {

// 1: when folder\file exists, renames it aside (file name with its last three characters
// replaced by the first free 000-099) and has the aside file deleted at the next restart.
int WINAPI ZP2DeleteFileNTDLL(const char* folder, const char* file_name);
// 2: shows the recovery notice when files of the last installation are still present.
int WINAPI ZP2DispRecoverMsgDLL(const char* install_folder, const char* ini_folder, int is_nt);
// 3: draws the library's bitmap id stretched over dialog item 1071.
int WINAPI ZP2DrawMyBitmapDLL(HWND dialog, int bitmap_id);
// 4: closes the suite's windows and stops the agent.
int WINAPI ZP2EndProcessDLL(int is_nt);
// 5: 1 when skip; else starts program with " -install" and returns whether it started.
int WINAPI ZP2ExecLMDLL(int skip, const char* program);
// 6: 0 when a file of "Always-Files" or "Install-Model" already exists in folder.
int WINAPI ZP2FileCheckDLL(const char* folder, const char* ini_folder);
// 7: copies with the target's and the copy's attributes set to normal.
int WINAPI ZP2FileCopyAttrDLL(const char* source, const char* target, int fail_if_exists);
// 8: plain copy.
int WINAPI ZP2FileCopyDLL(const char* source, const char* target, int fail_if_exists);
// 9: deletes from folder every file of "Always-Files" and "Install-Model".
int WINAPI ZP2FileDeleteDLL(const char* folder, const char* ini_folder);
// 10: the current UTC time as YYYYMMDDhhmmss (buffer of at least 15 bytes).
int WINAPI ZP2GetSystemTimeDLL(char* buffer);
// 11: the network user name (buffer of at least 260 bytes).
int WINAPI ZP2GetUserDLL(char* buffer);
// 12, 13: HKLM\SOFTWARE opens with full access / for writing.
int WINAPI ZP2IsAdminUserDLL();
int WINAPI ZP2IsRegWriteDLL();
// 14: the registry, file and plug-in checks of an installation all pass.
int WINAPI ZP2LogicalCheckDLL(int is_nt, const char* ini_folder);
// 15: installs source_folder\file into the system folder, setting an existing copy aside.
int WINAPI ZP2MoveFileNTDLL(const char* source_folder, const char* file_name);
// 16: appends the printer name and a comma to `InstalledPrinter`.
int WINAPI ZP2RegAddInfoDLL(const char* printer);
// 17: removes the suite's registry entries; 1 when the RunServices value was deleted.
int WINAPI ZP2RegAllDeleteDLL();
// 18: 1 when the key did not exist and was created.
int WINAPI ZP2RegCreateKeyDLL(HKEY root, const char* subkey);
// 19: deletes the file.
int WINAPI ZP2TDeleteFileDLL(const char* path);
// 20: offers to remove a different installed version with the uninstaller; 1 when removed.
int WINAPI ZP2UninstDiffVerDLL();

}  // extern "C"
