/*
 * Checks that ReadAgentSetting gives the default when the settings key is missing, when a value is
 * absent, and when a value is not 4 bytes, and gives the stored number for a 4-byte REG_DWORD.
 */
#include "agent/win32/agent_settings.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace zp {
namespace {

TEST(AgentSettings, DefaultsUnlessAFourByteValueIsThere) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAgentSettingsKey);
  EXPECT_EQ(ReadAgentSetting("Trap", 1), 1u);
  EXPECT_EQ(ReadAgentSetting("PollingLevel", 3), 3u);
  EXPECT_EQ(ReadAgentSetting("DeviceChk", 1), 1u);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAgentSettingsKey, 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD level = 5;
  RegSetValueExA(key, "PollingLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), 4);
  // A 2-byte REG_BINARY, which the size check rejects.
  RegSetValueExA(key, "DeviceChk", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\0\0"), 2);
  RegCloseKey(key);
  EXPECT_EQ(ReadAgentSetting("PollingLevel", 3), 5u);
  EXPECT_EQ(ReadAgentSetting("DeviceChk", 1), 1u);  // not 4 bytes
  EXPECT_EQ(ReadAgentSetting("Trap", 1), 1u);
  // Removes the key so that later tests start without it.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAgentSettingsKey);
}

}  // namespace
}  // namespace zp
