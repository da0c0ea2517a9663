// The plug-in libraries under Wine (code page 932): each loaded by its file name, their
// exports bound by name, the family catalogues read from the resources answering every code
// exactly as the generated tables do, the model plug-ins delegating to the family beside
// them, and what a model does when its family is not there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/family_catalogues.h"
#include "plugins/portable/status_catalogue.h"
#include "tests/support/win32/test_processes.h"

namespace zp {
namespace {

using test::ProgramPath;

// A library loaded by full path for the life of one test.
class Library {
 public:
  // A failed load leaves module_ null, which each test checks through get() before binding
  // anything.
  explicit Library(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
  ~Library() {
    // Only a library that actually loaded is freed, so destroying one whose load failed makes no
    // call.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  template <typename Proc>
  Proc Bind(const char* name) const {
    // GetProcAddress returns a FARPROC; the detour through void* converts it to the caller's
    // function-pointer type. An absent export gives null, which the tests use to check which
    // exports a library has.
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

// Builds a status record holding only the code, flags and job name; the ids and texts are left for
// the plug-in to fill in.
ZX_StatusMessage Record(uint32_t code, uint32_t flags = 0, const char* job = "") {
  ZX_StatusMessage r;
  // Zeroing the whole record first makes every text field start empty and every id start at 0.
  std::memset(&r, 0, sizeof(r));
  r.Flags = flags;
  r.Code = code;
  // strncpy copies at most size - 1 bytes, and the zeroed last byte keeps JobName terminated when
  // job is longer.
  std::strncpy(r.JobName, job, sizeof(r.JobName) - 1);
  return r;
}

// UTF-16 of a code page 932 text, to compare with what the resource holds.
std::wstring Wide(const char* cp932) {
  wchar_t out[kStatusTextBytes];
  const int n = MultiByteToWideChar(932, 0, cp932, -1, out, kStatusTextBytes);
  // With -1 as the input length the returned count includes the terminating NUL, so n - 1
  // characters are kept; 0 (conversion failed) gives an empty string.
  return n > 0 ? std::wstring(out, n - 1) : std::wstring();
}

// One family plug-in and the generated data it must match: the catalogue that maps codes to rows
// and the id-to-text table its string resources are checked against.
struct FamilyCase {
  const char* file;
  const Catalogue& catalogue;
  const TableString* strings;
  size_t count;
};

// The three family libraries, looked up in the test program's folder.
const FamilyCase kFamilies[] = {
    {"QNrZEMS4.DLL", catalogues::kZems4Catalogue, catalogues::kZems4Strings,
     catalogues::kZems4StringCount},
    {"QNrVK.DLL", catalogues::kVkCatalogue, catalogues::kVkStrings, catalogues::kVkStringCount},
    {"QNrZEMS3.DLL", catalogues::kZems3Catalogue, catalogues::kZems3Strings,
     catalogues::kZems3StringCount},
};

// LoadStringA and the plug-ins' ANSI texts follow the process's code page, so the other tests only
// hold when it is 932.
TEST(PluginsWine, ProcessRunsInCodePage932) { ASSERT_EQ(GetACP(), 932u); }

TEST(PluginsWine, FamilyResourcesHoldEveryGeneratedString) {
  for (const FamilyCase& f : kFamilies) {
    Library lib(ProgramPath(f.file));
    ASSERT_NE(lib.get(), nullptr) << f.file;
    for (size_t i = 0; i < f.count; ++i) {
      char buffer[kStatusTextBytes];
      // LoadStringA converts the resource's UTF-16 text to the ANSI code page and returns its
      // length without the NUL; 0 means no string has that id.
      const int n = LoadStringA(lib.get(), f.strings[i].id, buffer, sizeof(buffer));
      ASSERT_GT(n, 0) << f.file << " " << f.strings[i].id;
      EXPECT_EQ(std::string(buffer, n), f.strings[i].text) << f.file << " " << f.strings[i].id;
    }
  }
}

TEST(PluginsWine, FamilyCatalogueAnswersEveryCodeAsTheGeneratedTables) {
  for (const FamilyCase& f : kFamilies) {
    Library lib(ProgramPath(f.file));
    ASSERT_NE(lib.get(), nullptr) << f.file;
    auto status = lib.Bind<ZX_GetStatusMessageProc>(kPluginGetStatusMessage);
    ASSERT_NE(status, nullptr);
    // A family exports the status and paper lookups but not the property query, which the model
    // plug-ins have.
    EXPECT_NE(lib.Bind<ZX_FindPaperSizeProc>(kPluginFindPaperSize), nullptr);
    EXPECT_EQ(lib.Bind<ZX_PropertySupportProc>(kPluginPropertySupport), nullptr);
    EXPECT_EQ(status(nullptr), 0);
    // The reference side: the portable StatusCatalogue answering from the generated strings in
    // place of the library's resources.
    const TableStringSource table(f.strings, f.count);
    // Every code from 0 to 100000 inclusive, with or without a row, must give the same ids and
    // texts on both sides.
    for (uint32_t code = 0; code <= 100000; ++code) {
      // Only code 10000 carries kStatusFlagPrinting; both records get the same half-width job
      // name.
      ZX_StatusMessage plugin = Record(code, code == 10000 ? kStatusFlagPrinting : 0, "ｼﾞｮﾌﾞ");
      // expected starts as an exact copy of plugin, so both lookups see the same input.
      ZX_StatusMessage expected = plugin;
      ASSERT_EQ(status(&plugin), 1) << f.file << " " << code;
      ASSERT_EQ(StatusCatalogue(f.catalogue, table, &expected), 1);
      ASSERT_EQ(plugin.BitmapId, expected.BitmapId) << f.file << " " << code;
      ASSERT_EQ(plugin.IconId, expected.IconId) << f.file << " " << code;
      // ASSERT rather than EXPECT: the first difference stops the loop instead of reporting up to
      // 100001 failures per family.
      ASSERT_STREQ(plugin.Title, expected.Title) << f.file << " " << code;
      ASSERT_STREQ(plugin.Message, expected.Message) << f.file << " " << code;
    }
  }
}

TEST(PluginsWine, SampleCodesGiveTheirJapaneseTexts) {
  Library lib(ProgramPath("QNrZEMS4.DLL"));
  auto status = lib.Bind<ZX_GetStatusMessageProc>(kPluginGetStatusMessage);
  ASSERT_NE(status, nullptr);
  struct Case {
    uint32_t code;
    int32_t picture, icon;
    const wchar_t* title;
    const wchar_t* message;  // nullptr: not compared
  } cases[] = {
      {0, 401, 503, L"ｽﾃｰﾀｽを取得できませんでした", nullptr},
      {41234, 405, 503, L"用紙がありません", L"1段目のｶｾｯﾄにISO B1用紙を補給してください｡"},
      {40902, 409, 503, L"用紙が詰まりました",
       L"紙詰まりがおきている場所は､両面ｱｸｾｽｶﾊﾞｰ内です｡\r\n紙詰まりを取り除き､ｵﾝﾗｲﾝｷｰを押してください｡"},
      {12345, 401, 503, L"ﾌﾟﾘﾝﾀｽﾃｰﾀｽ", L"ﾌﾟﾘﾝﾀｽﾃｰﾀｽは\r\n12345"},
      {40401, 401, 503, L"ﾒﾓﾘの構成が\r\n正しくありません", nullptr},  // 構: trail byte 0x5C
  };
  for (const Case& c : cases) {
    ZX_StatusMessage r = Record(c.code);
    ASSERT_EQ(status(&r), 1) << c.code;
    EXPECT_EQ(r.BitmapId, c.picture) << c.code;
    EXPECT_EQ(r.IconId, c.icon) << c.code;
    // Wide turns the plug-in's code page 932 bytes into UTF-16 so the expected texts can be
    // written as wide literals.
    EXPECT_EQ(Wide(r.Title), c.title) << c.code;
    if (c.message) {
      EXPECT_EQ(Wide(r.Message), c.message) << c.code;
    }
  }
  auto paper = lib.Bind<ZX_FindPaperSizeProc>(kPluginFindPaperSize);
  char buffer[4096] = "";
  // Paper size 134 must give the same paper name that the message for code 41234 contains; the
  // lookup's return value is not checked.
  paper(134, buffer, sizeof(buffer));
  EXPECT_EQ(Wide(buffer), L"ISO B1用紙");
}

// Each of nine model plug-ins must load, export all four entry points, answer its own property
// queries and pass status code 10023 and paper size 102 on to a family.
TEST(PluginsWine, ModelPluginsAnswerAndDelegateToTheirFamily) {
  const char* models[] = {"QNrT10", "QNrT20", "QNrT30", "QNrT40", "QNrT50",
                          "QNrT60", "QNrT70", "QNrT80", "QNrT90"};
  for (const char* model : models) {
    Library lib(ProgramPath(std::string(model) + ".DLL"));
    ASSERT_NE(lib.get(), nullptr) << model;
    auto status = lib.Bind<ZX_GetStatusMessageProc>(kPluginGetStatusMessage);
    auto paper = lib.Bind<ZX_FindPaperSizeProc>(kPluginFindPaperSize);
    auto property = lib.Bind<ZX_PropertySupportProc>(kPluginPropertySupport);
    auto mailbox = lib.Bind<ZX_KindMailBoxProc>(kPluginKindMailBox);
    ASSERT_TRUE(status && paper && property && mailbox) << model;
    EXPECT_EQ(status(nullptr), 0);
    EXPECT_EQ(mailbox("driver", -4), 0);
    EXPECT_EQ(property("printer", 0x10003), 1) << model;
    EXPECT_EQ(property("printer", 0), 0) << model;
    EXPECT_EQ(property("printer", 0x4000C), std::string(model) == "QNrT90" ? 1 : 0) << model;

    // Code 10023 has three different answers depending on the family reached, so one code shows
    // which library each model delegated to.
    ZX_StatusMessage r = Record(10023);
    ASSERT_EQ(status(&r), 1) << model;
    if (std::string(model) == "QNrT10") {
      EXPECT_EQ(r.IconId, 501);
      EXPECT_EQ(Wide(r.Title), L"濃度制御実行中です");
      EXPECT_EQ(Wide(r.Message), L"終了するまでもうしばらくお待ちください｡");
    } else if (std::string(model) == "QNrT60") {
      EXPECT_EQ(Wide(r.Title), L"ﾌﾟﾘﾝﾀｽﾃｰﾀｽ");  // QNrZEMS3 has no row for 10023
    } else {
      EXPECT_EQ(Wide(r.Title), L"ｷｬﾘﾌﾞﾚｰｼｮﾝ実行中です") << model;
    }
    char buffer[4096] = "";
    // Paper size 102 must give the same text whichever family a model reaches.
    paper(102, buffer, sizeof(buffer));
    EXPECT_EQ(Wide(buffer), L"A4用紙") << model;
  }
}

// A folder of its own for a copy of one model plug-in, removed at the end.
class LoneFolder {
 public:
  LoneFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id in the name keeps concurrent test processes out of each other's folders;
    // path_ ends in a backslash so Copy can append file names directly.
    path_ = std::string(temp) + "zp_plugins_lone_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~LoneFolder() {
    // Only files copied through Copy are deleted, and RemoveDirectoryA removes the folder only
    // once it is empty.
    for (const std::string& f : files_) DeleteFileA((path_ + f).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  std::string Copy(const std::string& file) {
    files_.push_back(file);
    // FALSE lets a copy left by an earlier run be overwritten.
    CopyFileA(ProgramPath(file).c_str(), (path_ + file).c_str(), FALSE);
    return path_ + file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(PluginsWine, ModelWithoutItsFamilyBesideItAnswersNothing) {
  // The family sits in the test program's folder, which the normal library search would
  // find: a model plug-in must load its family only from its own folder.
  LoneFolder folder;
  // Loaded by full path from the lone folder, which holds QNrT40.DLL and none of the families.
  Library lib(folder.Copy("QNrT40.DLL"));
  ASSERT_NE(lib.get(), nullptr);
  auto status = lib.Bind<ZX_GetStatusMessageProc>(kPluginGetStatusMessage);
  ZX_StatusMessage r = Record(40030);
  // Stale values go in first, so the test sees the plug-in clearing them rather than zeros left by
  // Record.
  r.BitmapId = r.IconId = 7;
  std::strcpy(r.Title, "old");
  std::strcpy(r.Message, "old");
  // Without its family the model answers 0 and empties ids, title and message.
  EXPECT_EQ(status(&r), 0);
  EXPECT_EQ(r.BitmapId, 0);
  EXPECT_EQ(r.IconId, 0);
  EXPECT_STREQ(r.Title, "");
  EXPECT_STREQ(r.Message, "");
  // The paper lookup must leave a prepared buffer as it was.
  char buffer[16] = "prepared";
  lib.Bind<ZX_FindPaperSizeProc>(kPluginFindPaperSize)(2, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "prepared");
  // The property query still answers 1, so it is answered by the model itself, without the family.
  EXPECT_EQ(lib.Bind<ZX_PropertySupportProc>(kPluginPropertySupport)("p", 0x30010), 1);
}

}  // namespace
}  // namespace zp
