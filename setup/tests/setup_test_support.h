// What the setup tools' Wine tests share: a snapshot of the registry keys the tools delete
// (restored after each test, since the test bed's other programs keep their settings under
// the same suite key), an installed suite of files and keys to check and remove, answering
// the message boxes of a process, and restarting the test bed's Wine (`wineboot -r`) so
// that deletions scheduled for the next restart happen.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::setup::test {

// Every value and subkey of the keys the setup tools delete, taken when constructed and put
// back when destroyed.
class RegistrySnapshot {
 public:
  RegistrySnapshot();
  ~RegistrySnapshot();
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

  struct Key;

 private:
  std::vector<std::unique_ptr<Key>> keys_;
};

void WriteText(HKEY root, const std::string& key, const char* name, const std::string& text);
void WriteNumber(HKEY root, const std::string& key, const char* name, DWORD number);
void DeleteValue(HKEY root, const std::string& key, const char* name);
// The value's text, or "<missing>".
std::string ReadText(HKEY root, const std::string& key, const char* name);
bool KeyExists(HKEY root, const std::string& key);

void WriteFileText(const std::string& path, const std::string& text);
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
// Deletes the folder's files and the folder (one level below it too).
void RemoveFolder(const std::string& folder);
std::string SystemFolder();  // with its trailing backslash
std::string TempFolder();    // with its trailing backslash

// An installed suite under work (a fresh folder in the temporary folder): the installation
// folder work\inst\ with its files, the setup ini folder work\ini\, and the suite's keys.
struct Installation {
  explicit Installation(const std::string& name);
  ~Installation();
  std::string work, installed, ini;
};

// The message boxes of one process, each recorded and answered (IDOK unless set).
class BoxAnswerer {
 public:
  explicit BoxAnswerer(DWORD process_id = GetCurrentProcessId(), int answer = IDOK);
  ~BoxAnswerer();
  struct Box {
    std::string caption, text;
  };
  // The boxes answered so far.
  std::vector<Box> Boxes();
  // Waits up to timeout_ms until count boxes were answered; a failure lists those that were.
  ::testing::AssertionResult WaitForBoxes(size_t count, DWORD timeout_ms);
  void SetAnswer(int answer) { answer_ = answer; }

 private:
  DWORD process_id_;
  std::atomic<int> answer_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Box> boxes_;
  std::thread thread_;
};

// Waits up to timeout_ms until the agent's service end-point (its mailslot) exists, which
// it opens once its window can take the stop control.
::testing::AssertionResult WaitForAgentEndpoint(DWORD timeout_ms);
// Waits up to timeout_ms until no agent process runs and its end-point is gone: an agent
// that was stopped may take a moment to end its process, and the service control manager
// does not serve a new agent reliably while the old process still runs.
::testing::AssertionResult WaitForAgentGone(DWORD timeout_ms);

// Runs Wine's restart of the test bed (pending renames and deletions happen); false when
// it could not run.
bool RestartWine();

// Deletions and renames scheduled for the next restart (the registry value Windows keeps
// them in), as the NUL-separated text of the value.
std::string PendingRenames();

}  // namespace zp::setup::test
