/*
 * Checks what the toolchain produced in export_probe.dll. The .def exports must have plain names
 * and fixed ordinals, and string resources must come back in code page 932. The Windows data model
 * sizes are checked as well.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/win32/test_processes.h"

namespace {

using ProbeAddFn = int(__stdcall*)(int, int);
using ProbeVersionFn = DWORD(__stdcall*)();

HMODULE LoadProbe() {
  return LoadLibraryA(zp::test::ProgramPath("export_probe.dll").c_str());
}

TEST(Toolchain, DefExportsAreUndecoratedWithTheirOrdinals) {
  HMODULE dll = LoadProbe();
  ASSERT_NE(dll, nullptr) << GetLastError();
  auto add = reinterpret_cast<ProbeAddFn>(GetProcAddress(dll, "ProbeAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // These are the stdcall decorated forms of the name (8 bytes of arguments), which must not be
  // exported.
  EXPECT_EQ(GetProcAddress(dll, "ProbeAdd@8"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_ProbeAdd@8"), nullptr);
  // Ordinal 7 must resolve to the same address as the name does.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(7))),
            reinterpret_cast<void*>(add));
  // ProbeVersion is looked up by ordinal 100 alone.
  auto version = reinterpret_cast<ProbeVersionFn>(GetProcAddress(dll, MAKEINTRESOURCEA(100)));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 0x200u);
  FreeLibrary(dll);
}

TEST(Toolchain, StringResourcesComeBackInCodePage932) {
  // The process ANSI code page must be 932, because LoadStringA converts the resource text into
  // it.
  EXPECT_EQ(GetACP(), 932u);
  HMODULE dll = LoadProbe();
  ASSERT_NE(dll, nullptr);
  char text[64];
  ASSERT_GT(LoadStringA(dll, 1, text, sizeof(text)), 0);
  // 表示能力構成: three of these characters have a trail byte of 0x5C.
  EXPECT_EQ(std::string(text), "\x95\x5C\x8E\xA6\x94\x5C\x97\xCD\x8D\x5C\x90\xAC");
  ASSERT_GT(LoadStringA(dll, 2, text, sizeof(text)), 0);
  EXPECT_EQ(std::string(text), "\x83\x76\x83\x8A\x83\x93\x83\x5E");
  FreeLibrary(dll);
}

TEST(Toolchain, WindowsDataModel) {
  static_assert(sizeof(long) == 4);  // LLP64 and ILP32 alike: DWORD-sized longs
  static_assert(sizeof(wchar_t) == 2);
  // Converting 0x80 to char gives -128 only when char is signed.
  EXPECT_EQ(static_cast<int>(static_cast<char>(0x80)), -128);  // char is signed
}

}  // namespace
