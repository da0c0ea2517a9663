// Binding the client API library's table under Wine: a folder without the library, a
// library without the export (the picture library copied in under the client API
// library's name), the real library, and a folder that is not given, while the current
// directory holds the library.
#include "apps/ui/win32/monitoring_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/win32/test_processes.h"

namespace zp::ui {
namespace {

constexpr char kLibrary[] = "ZP2api.dll";

// An empty folder of its own below the temporary folder, removed with what was put in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    if (!copied_.empty()) DeleteFileA((path_ + copied_).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  void Copy(const char* from, const char* to) {
    EXPECT_TRUE(CopyFileA(test::ProgramPath(from).c_str(), (path_ + to).c_str(), FALSE)) << from;
    copied_ = to;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string copied_;
};

bool TableIsEmpty(const ZX_MonitoringFunctions& table) {
  const ZX_MonitoringFunctions empty{};
  return memcmp(&table, &empty, sizeof table) == 0;
}

TEST(MonitoringLibrary, TellsAMissingLibraryALibraryWithoutTheExportAndABoundTable) {
  ScratchFolder without("zp_ui_no_library");
  ScratchFolder stand_in("zp_ui_no_export");
  stand_in.Copy("QNRes.DLL", kLibrary);
  struct Case {
    const char* name;
    std::string folder;
    MonitoringBinding binding;
  } cases[] = {
      {"folder without the library", without.path(), MonitoringBinding::kLibraryMissing},
      {"library without the export", stand_in.path(), MonitoringBinding::kNoExport},
      {"the client API library", test::ProgramFolder(), MonitoringBinding::kBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.folder + kLibrary;
    {
      MonitoringLibrary library;
      EXPECT_EQ(library.Bind(c.folder, kLibrary), c.binding);
      const bool loaded = c.binding != MonitoringBinding::kLibraryMissing;
      EXPECT_EQ(library.module() != nullptr, loaded);
      if (loaded) {
        EXPECT_EQ(library.module(), GetModuleHandleA(path.c_str()));
      }
      if (c.binding == MonitoringBinding::kBound) {
        // The getter fills all 28 slots.
        const auto* slots = reinterpret_cast<void* const*>(&library.table());
        for (size_t i = 0; i < sizeof(ZX_MonitoringFunctions) / sizeof(void*); ++i)
          EXPECT_NE(slots[i], nullptr) << "slot " << i;
      } else {
        EXPECT_TRUE(TableIsEmpty(library.table()));
      }
    }
    // The library is freed with the object.
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
  }
}

TEST(MonitoringLibrary, NoFolderLoadsNothingEvenWhenTheCurrentDirectoryHoldsTheLibrary) {
  char saved[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof saved, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(test::ProgramFolder().c_str()));
  MonitoringLibrary library;
  EXPECT_EQ(library.Bind("", kLibrary), MonitoringBinding::kLibraryMissing);
  EXPECT_EQ(library.module(), nullptr);
  SetCurrentDirectoryA(saved);
}

}  // namespace
}  // namespace zp::ui
