// The .oim files as the library finds them: each loads by its full path and exports
// RyGetMIBInfo by name and as ordinal 100, returning the table it was built with.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "contracts/portable/mib_types.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using RyGetMIBInfoFunction = const MibModuleTable*(WINAPI*)();

TEST(ModuleFiles, EachModuleExportsItsTableByNameAndOrdinal) {
  const std::string folder = test::ProgramFolder();
  struct Expected {
    const char* file;
    uint16_t module_id;
    uint32_t count;
    uint32_t object;       // an object the agent uses, and its suffix's last sub-identifiers
    uint16_t last[2];
  };
  const Expected modules[] = {{"RyPrt.oim", 3, 163, 0x2A, {1, 13}},
                              {"Ryhr.oim", 2, 119, 17, {1, 1}},
                              {"RyKelvo.oim", 0x1000, 1003, 0x18A, {1, 6}}};
  for (const Expected& e : modules) {
    SCOPED_TRACE(e.file);
    HMODULE module = LoadLibraryA((folder + e.file).c_str());
    ASSERT_NE(module, nullptr);
    auto by_name = reinterpret_cast<RyGetMIBInfoFunction>(GetProcAddress(module, "RyGetMIBInfo"));
    auto by_ordinal = reinterpret_cast<RyGetMIBInfoFunction>(GetProcAddress(module, MAKEINTRESOURCEA(100)));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, by_ordinal);
    const MibModuleTable* table = by_name();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->module_id, e.module_id);
    EXPECT_EQ(table->count, e.count);
    const MibObjectRecord& r = table->records[table->handle_index[e.object].record];
    ASSERT_GE(r.suffix_length, 2);
    EXPECT_EQ(r.suffix[r.suffix_length - 2], e.last[0]);
    EXPECT_EQ(r.suffix[r.suffix_length - 1], e.last[1]);
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace zp
