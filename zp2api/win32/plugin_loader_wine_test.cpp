// The plug-in loader under Wine: plug-ins chosen by the driver's "Resource" value, the
// default status texts, pictures and icons from the stand-in QNRes.DLL, missing plug-ins
// and missing exports.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/win32/registry_values.h"
#include "contracts/win32/zp2api.h"
#include "tests/support/win32/test_processes.h"
#include "zp2api/win32/published_records.h"

namespace zp {
namespace {

struct Library {
  HMODULE module = LoadLibraryA(test::ProgramPath("ZP2api.dll").c_str());
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
  template <typename F>
  F Bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

void SetResource(const char* driver, const char* value) {
  std::string key = std::string("Software\\Kelvo\\Zerapath\\Drivers\\") + driver;
  ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), "Resource", REG_SZ, value,
                               static_cast<DWORD>(std::strlen(value) + 1)), 0);
}

std::vector<uint8_t> BitmapBits(HBITMAP bitmap, SIZE* size) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return {};
  size->cx = info.bmWidth;
  size->cy = info.bmHeight;
  std::vector<uint8_t> bits(static_cast<size_t>(info.bmWidthBytes) * info.bmHeight);
  GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
  return bits;
}

class PluginLoader : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.module, nullptr);
    ASSERT_EQ(library.Bind<ZX_GetMonitoringFunctionsFn>(kGetMonitoringFunctionsExport)(&table), 0);
    SetResource("PlugDrvFull", "zp2api_test_plugin.dll");
    SetResource("PlugDrvUpper", "ZP2API_TEST_PLUGIN.DLL");
    SetResource("PlugDrvPartial", "zp2api_test_plugin_partial.dll");
    SetResource("PlugDrvMissing", "no_such_plugin.dll");
    ASSERT_TRUE(records.ok());
  }
  Library library;
  ZX_MonitoringFunctions table{};
  test::PublishedRecords records{{{"PFull", "PlugDrvFull", "PFull"},
                                  {"PUpper", "PlugDrvUpper", "PUpper"},
                                  {"PPartial", "PlugDrvPartial", "PPartial"},
                                  {"PMissing", "PlugDrvMissing", "PMissing"},
                                  {"PNone", "PlugDrvNone", "PNone"},
                                  {"PSep", "PlugDrvSep", "PSep"}}};
};

TEST_F(PluginLoader, FindsPluginsByTheDriversResourceValue) {
  struct Case {
    const char* printer;
    int found;
  } cases[] = {{"PFull", 1}, {"PUpper", 1}, {"PPartial", 1}, {"PMissing", 0}, {"PNone", 0},
               {"NotListed", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(table.ZX_FindResourceDll(c.printer), c.found) << c.printer;
  // One module for both drivers, whatever the letter case of the value.
  EXPECT_NE(GetModuleHandleA("zp2api_test_plugin.dll"), nullptr);
}

TEST_F(PluginLoader, StatusMessagesComeFromThePluginElseTheDefaults) {
  ZX_StatusMessage record{};
  record.Code = 1;
  EXPECT_EQ(table.ZX_GetStatusMessage("PFull", &record), 1);
  EXPECT_EQ(record.BitmapId, 405);
  EXPECT_EQ(record.IconId, kSeverityWarning);
  EXPECT_STREQ(record.Title, "plug-in title");

  for (const char* printer : {"PFull", "PNone", "PMissing"}) {
    ZX_StatusMessage fallback{};
    fallback.Code = 40030;
    std::strcpy(fallback.Title, "stale");
    EXPECT_EQ(table.ZX_GetStatusMessage(printer, &fallback), 0) << printer;
    EXPECT_EQ(fallback.BitmapId, 401);
    EXPECT_EQ(fallback.IconId, 503);
    EXPECT_GT(std::strlen(fallback.Title), 0u) << "string 8";
    EXPECT_STRNE(fallback.Title, "stale");
    std::string message = fallback.Message;
    ASSERT_GE(message.size(), 7u);
    EXPECT_EQ(message.substr(message.size() - 7), "\r\n40030") << printer;
  }
  EXPECT_EQ(table.ZX_GetStatusMessage("", &record), 0);
  EXPECT_EQ(table.ZX_GetStatusMessage("PFull", nullptr), 0);
}

TEST_F(PluginLoader, PicturesAndIconsFallBackToQNRes) {
  SIZE size{};
  std::vector<uint8_t> generic = BitmapBits(table.ZX_GetBitmapData("PNone", 400), &size);
  ASSERT_FALSE(generic.empty()) << "QNRes.DLL bitmap 400";
  EXPECT_EQ(size.cx, 108);
  EXPECT_EQ(size.cy, 106);
  std::vector<uint8_t> jam = BitmapBits(table.ZX_GetBitmapData("PFull", 409), &size);
  ASSERT_FALSE(jam.empty());
  EXPECT_NE(jam, generic);
  EXPECT_EQ(BitmapBits(table.ZX_GetBitmapData("PFull", 999), &size), generic)
      << "an id nobody has gives QNRes's bitmap 400";
  EXPECT_EQ(table.ZX_GetBitmapData("", 400), nullptr);

  for (int id = 500; id <= 505; ++id) {
    EXPECT_NE(table.ZX_GetIconData("PFull", id), nullptr) << id;
    EXPECT_NE(table.ZX_GetIconDataQNList(nullptr, id), nullptr) << id;
  }
  EXPECT_EQ(table.ZX_GetIconData("PNone", 999), nullptr);
}

TEST_F(PluginLoader, ExportsOutsideTheTableAskThePlugin) {
  auto property_support = library.Bind<ZX_PropertySupportFn>("ZX_PropertySupport");
  auto find_paper_size = library.Bind<ZX_FindPaperSizeFn>("ZX_FindPaperSize");
  auto kind_mail_box = library.Bind<ZX_KindMailBoxFn>("ZX_KindMailBox");
  ASSERT_TRUE(property_support && find_paper_size && kind_mail_box);
  EXPECT_EQ(property_support("PFull", 0x10003), 1);
  EXPECT_EQ(property_support("PFull", 0x10004), 0);
  EXPECT_EQ(property_support("PPartial", 0x10003), 0) << "export missing";
  EXPECT_EQ(property_support("PNone", 0x10003), 0);
  char paper[64] = "stale";
  find_paper_size("PFull", 102, paper, sizeof paper);
  EXPECT_STREQ(paper, "paper-102");
  std::strcpy(paper, "stale");
  find_paper_size("PNone", 102, paper, sizeof paper);
  EXPECT_STREQ(paper, "");
  find_paper_size("PFull", 102, nullptr, 64);
  EXPECT_EQ(kind_mail_box("PFull", 4096), 4);
  EXPECT_EQ(kind_mail_box("PPartial", 4096), 0) << "a plug-in without KindMailBox";
  EXPECT_EQ(kind_mail_box("PNone", 4096), 0);
}

// A "Resource" value is a plain file name in the library folder or an absolute path. A
// value with any other folder or drive form in it would load whatever the current folder
// (or the drive's) holds, so it is refused, and a plain name is never looked for in the
// current folder.
TEST_F(PluginLoader, ResourceValuesThatDependOnTheCurrentFolderAreRefused) {
  char temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  const std::string root = std::string(temp) + "zp_plugin_paths_" +
                           std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "sub").c_str(), nullptr);
  char before[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof before, before);
  struct Case {
    std::string resource;
    std::string folder;  // the current folder while the plug-in is asked for
    std::string module;  // its file name
  } cases[] = {
      {"sub\\zp_sep_sub.dll", root, "zp_sep_sub.dll"},
      {"sub/zp_sep_slash.dll", root, "zp_sep_slash.dll"},
      {"..\\zp_sep_up.dll", root + "sub", "zp_sep_up.dll"},
      {"C:zp_sep_drive.dll", root, "zp_sep_drive.dll"},
      {"/zp_sep_root.dll", root, "zp_sep_root.dll"},
      {"\\zp_sep_backslash_root.dll", root, "zp_sep_backslash_root.dll"},
      {"zp_sep_cwd.dll", root, "zp_sep_cwd.dll"},  // plain, but only in the current folder
  };
  std::vector<std::string> copies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    // The plug-in is where the current folder would lead the loader.
    ASSERT_TRUE(SetCurrentDirectoryA(c.folder.c_str()));
    char full[MAX_PATH] = {};
    ASSERT_GT(GetFullPathNameA(c.resource.c_str(), sizeof full, full, nullptr), 0u);
    ASSERT_TRUE(CopyFileA(test::ProgramPath("zp2api_test_plugin.dll").c_str(), full, FALSE)) << full;
    copies.push_back(full);
    SetResource("PlugDrvSep", c.resource.c_str());
    EXPECT_EQ(table.ZX_FindResourceDll("PSep"), 0);
    EXPECT_EQ(GetModuleHandleA(c.module.c_str()), nullptr);
  }
  SetCurrentDirectoryA(before);
  for (const std::string& copy : copies) DeleteFileA(copy.c_str());
  RemoveDirectoryA((root + "sub").c_str());
  RemoveDirectoryA(root.c_str());
  // Plain names still load from the library folder.
  EXPECT_EQ(table.ZX_FindResourceDll("PFull"), 1);
}

// The Windows name of the folder that "\\zpsrv\share" names under Wine, which maps a UNC
// path to the folder dosdevices\unc\<server>\<share> of its prefix; empty elsewhere.
std::string WineShareFolder() {
  char prefix[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  if (n == 0 || n >= sizeof prefix) return "";
  std::string folder = std::string("\\\\?\\unix") + prefix;
  for (char& c : folder)
    if (c == '/') c = '\\';
  for (const char* part : {"\\dosdevices", "\\unc", "\\zpsrv", "\\share"}) {
    folder += part;
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

// A "Resource" value that is an absolute path, by drive letter (with either separator) or
// UNC, loads that file, whatever the current folder.
TEST_F(PluginLoader, ResourceValuesThatAreAbsolutePathsLoad) {
  char temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  ASSERT_EQ(std::string(temp).substr(1, 2), ":\\") << "a drive-letter path";
  std::string temp_slashes = temp;  // the same folder with forward slashes
  for (char& c : temp_slashes)
    if (c == '\\') c = '/';
  const std::string share = WineShareFolder();
  ASSERT_FALSE(share.empty()) << "the UNC row needs Wine's UNC folders";
  const struct {
    std::string resource;  // the value
    std::string file;      // where the plug-in is put
    const char* module;
  } cases[] = {
      {std::string(temp) + "zp_full_drive.dll", std::string(temp) + "zp_full_drive.dll",
       "zp_full_drive.dll"},
      {temp_slashes + "zp_full_slash.dll", std::string(temp) + "zp_full_slash.dll",
       "zp_full_slash.dll"},
      {"\\\\zpsrv\\share\\zp_full_unc.dll", share + "\\zp_full_unc.dll", "zp_full_unc.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    ASSERT_TRUE(CopyFileA(test::ProgramPath("zp2api_test_plugin.dll").c_str(), c.file.c_str(),
                          FALSE));
    SetResource("PlugDrvSep", c.resource.c_str());
    EXPECT_EQ(table.ZX_FindResourceDll("PSep"), 1);
    EXPECT_NE(GetModuleHandleA(c.module), nullptr);
    ZX_StatusMessage record{};
    record.Code = 1;
    EXPECT_EQ(table.ZX_GetStatusMessage("PSep", &record), 1) << "the plug-in answers";
  }
  // ZP2api frees its plug-ins when it is unloaded; then the copies can go.
  FreeLibrary(library.module);
  library.module = nullptr;
  for (const auto& c : cases) EXPECT_TRUE(DeleteFileA(c.file.c_str())) << c.file;
}

}  // namespace
}  // namespace zp
