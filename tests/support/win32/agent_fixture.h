// What tests that run the agent on the stand-in spooler share: spooler_tool commands and
// the driver registration that makes the agent watch a driver's printers.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/win32/test_processes.h"

namespace zp::test {

// Runs spooler_tool.exe with arguments; a failure fails the test with the tool's output.
inline void Spooler(const std::string& arguments) {
  std::string out;
  ASSERT_EQ(RunProgram("spooler_tool.exe", arguments, &out), 0) << arguments << ": " << out;
}

// Registers driver (HKLM SOFTWARE\Kelvo\Zerapath\Drivers\<driver>) with model and category
// 1, so that the agent monitors its printers.
inline void SetDriverModel(const char* driver, const char* model) {
  const std::string path = std::string("SOFTWARE\\Kelvo\\Zerapath\\Drivers\\") + driver;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Model", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                 static_cast<DWORD>(std::strlen(model) + 1));
  const DWORD category = 1;
  RegSetValueExA(key, "Category", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&category), 4);
  RegCloseKey(key);
}

}  // namespace zp::test
