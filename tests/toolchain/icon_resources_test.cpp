// Every icon of every built program and library is made of its own images: each entry of an
// icon group names an image that exists, with the size the entry gives, and no image serves
// two groups. Resource scripts compiled apart number their images apart, each from 1, and
// the linker then keeps one image per number: a module built from two scripts with icons
// shows the wrong pictures without any error.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/win32/test_processes.h"

namespace {

#pragma pack(push, 2)
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
struct GroupIconEntry {
  BYTE width;  // 0: 256
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD image_id;
};
#pragma pack(pop)

std::string GroupName(const char* name) {
  return IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
}

bool ResourceBytes(HMODULE module, const char* name, const char* type, const BYTE** bytes,
                   DWORD* size) {
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  *bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  *size = SizeofResource(module, found);
  return *bytes != nullptr;
}

struct ModuleCheck {
  ModuleCheck(HMODULE loaded, std::string name) : module(loaded), file(std::move(name)) {}

  HMODULE module;
  std::string file;
  std::map<WORD, std::string> image_owner;  // image id -> the group that names it
  std::vector<std::string> faults;
  int groups = 0;

  void Fault(const std::string& group, const std::string& text) {
    faults.push_back(file + ": icon " + group + ": " + text);
  }

  void CheckGroup(const char* name) {
    ++groups;
    const std::string group = GroupName(name);
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!ResourceBytes(module, name, MAKEINTRESOURCEA(14), &bytes, &size) ||
        size < sizeof(GroupIconHeader)) {
      Fault(group, "no readable group");
      return;
    }
    GroupIconHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (size < sizeof header + header.count * sizeof(GroupIconEntry)) {
      Fault(group, "group shorter than its entries");
      return;
    }
    for (WORD i = 0; i < header.count; ++i) {
      GroupIconEntry entry;
      std::memcpy(&entry, bytes + sizeof header + i * sizeof entry, sizeof entry);
      const std::string image = "image " + std::to_string(entry.image_id);
      auto [owner, first] = image_owner.emplace(entry.image_id, group);
      if (!first && owner->second != group) Fault(group, image + " also serves icon " + owner->second);
      const BYTE* data = nullptr;
      DWORD data_size = 0;
      if (!ResourceBytes(module, MAKEINTRESOURCEA(entry.image_id), MAKEINTRESOURCEA(3), &data,
                         &data_size)) {
        Fault(group, image + " is missing");
        continue;
      }
      if (data_size != entry.bytes)
        Fault(group, image + " has " + std::to_string(data_size) + " bytes, the group says " +
                         std::to_string(entry.bytes));
      // A PNG image carries no bitmap header to compare.
      if (data_size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) continue;
      BITMAPINFOHEADER info;
      if (data_size < sizeof info) {
        Fault(group, image + " is shorter than a bitmap header");
        continue;
      }
      std::memcpy(&info, data, sizeof info);
      const LONG width = entry.width ? entry.width : 256;
      const LONG height = entry.height ? entry.height : 256;
      if (info.biWidth != width || info.biHeight != 2 * height)
        Fault(group, image + " is " + std::to_string(info.biWidth) + "x" +
                         std::to_string(info.biHeight / 2) + ", the group says " +
                         std::to_string(width) + "x" + std::to_string(height));
    }
  }

  static BOOL CALLBACK OnGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR self) {
    reinterpret_cast<ModuleCheck*>(self)->CheckGroup(name);
    return TRUE;
  }
};

std::vector<std::string> BuiltModules() {
  std::vector<std::string> files;
  for (const char* pattern : {"*.dll", "*.exe"}) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(zp::test::ProgramPath(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do files.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return files;
}

TEST(IconResources, EveryIconGroupHasItsOwnImagesOfTheGivenSize) {
  const std::vector<std::string> files = BuiltModules();
  ASSERT_FALSE(files.empty());
  int modules_with_icons = 0;
  std::vector<std::string> faults;
  for (const std::string& file : files) {
    HMODULE module = LoadLibraryExA(zp::test::ProgramPath(file.c_str()).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE);
    if (!module) continue;
    ModuleCheck check(module, file);
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14), &ModuleCheck::OnGroup,
                       reinterpret_cast<LONG_PTR>(&check));
    FreeLibrary(module);
    if (check.groups > 0) ++modules_with_icons;
    faults.insert(faults.end(), check.faults.begin(), check.faults.end());
  }
  // The status monitor, the printer list, the resource libraries and the rest carry icons.
  EXPECT_GE(modules_with_icons, 5);
  std::string report;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) report += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first ones:\n" << report;
}

}  // namespace
