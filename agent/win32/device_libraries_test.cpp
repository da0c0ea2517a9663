#include "agent/win32/device_libraries.h"

#include <gtest/gtest.h>

#include "agent/win32/agent_settings.h"
#include "base/win32/library_folder.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

void SetManagerPath(const char* path) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kManagerAppPathKey, 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (path)
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   static_cast<DWORD>(strlen(path) + 1));
  else
    RegDeleteValueA(key, "Path");
  RegCloseKey(key);
}

std::string OwnFolder() { return test::ProgramFolder(); }

TEST(DeviceLibraries, FolderFromManagerPathElseOwnFolder) {
  SetManagerPath(nullptr);
  EXPECT_EQ(DeviceLibraryFolder(), OwnFolder());
  SetManagerPath("relative\\folder");
  EXPECT_EQ(DeviceLibraryFolder(), OwnFolder());
  SetManagerPath("C:\\Program Files\\Zerapath");
  EXPECT_EQ(DeviceLibraryFolder(), "C:\\Program Files\\Zerapath\\");
  SetManagerPath(nullptr);
}

TEST(DeviceLibraries, LoadsByFullPathOnly) {
  SetManagerPath(nullptr);
  // A missing library gives no module: its device kind stays unregistered.
  EXPECT_EQ(LoadDeviceLibrary("NoSuchDeviceLibrary.dll"), nullptr);
  // A library in the agent's own folder loads by its full path.
  HMODULE converter = LoadDeviceLibrary("XkdParse.dll");
  EXPECT_NE(converter, nullptr);
  if (converter) FreeLibrary(converter);
  // A name with a path, or a library that exists only on the search path, is not loaded.
  EXPECT_EQ(LoadDeviceLibrary("C:\\windows\\system32\\kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(LoadDeviceLibrary("version.dll"), nullptr);
}

}  // namespace
}  // namespace zp
