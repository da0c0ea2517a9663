// The setup tools' rules without a system: the ini sections, aside names, the recovery
// text, the printer list and the uninstaller's decisions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contracts/portable/install_settings.h"
#include "setup/portable/aside_names.h"
#include "setup/portable/installed_printers.h"
#include "setup/portable/recovery_text.h"
#include "setup/portable/setup_ini.h"
#include "setup/portable/uninstall_rules.h"

namespace zp::setup {
namespace {

// The block is larger than the file even for a size that is already a multiple of 8. A read fills
// the block at block_size - 2 characters or more.
TEST(SetupIni, BlockSizeLeavesRoomAndAFullReadIsRecognised) {
  EXPECT_EQ(SectionBlockSize(0), 8u);
  EXPECT_EQ(SectionBlockSize(7), 8u);
  EXPECT_EQ(SectionBlockSize(8), 16u);
  EXPECT_EQ(SectionBlockSize(1001), 1008u);
  EXPECT_TRUE(SectionReadFilledBlock(14, 16));
  EXPECT_TRUE(SectionReadFilledBlock(15, 16));
  EXPECT_FALSE(SectionReadFilledBlock(13, 16));
  // 0 + 2 is below 8, so an empty read of an 8-byte block is not filled.
  EXPECT_FALSE(SectionReadFilledBlock(0, 8));
}

TEST(SetupIni, PathGetsOneBackslashEvenAfterADoubleByteCharacter) {
  EXPECT_EQ(SetupIniPath("C:\\setup"), "C:\\setup\\ZPath2.ini");
  EXPECT_EQ(SetupIniPath("C:\\setup\\"), "C:\\setup\\ZPath2.ini");
  // "表" is 0x95 0x5C in code page 932: its trail byte is no separator.
  EXPECT_EQ(SetupIniPath("C:\\\x95\x5C"), "C:\\\x95\x5C\\ZPath2.ini");
}

// The text after the empty entry shows that parsing stops there; sizeof also counts the literal's
// own trailing NUL.
TEST(SetupIni, EntriesComeInOrderAndStopAtTheEmptyEntryOrTheBlockEnd) {
  const char block[] = "a.dll\0model=b.dll\0c\0\0garbage\0";
  EXPECT_EQ(SectionEntries(block, sizeof(block)),
            (std::vector<std::string>{"a.dll", "model=b.dll", "c"}));
  // A size of zero reads nothing, even through a valid pointer.
  EXPECT_TRUE(SectionEntries(block, 0).empty());
  const char unterminated[] = {'x', 'y'};
  // Without a NUL, the entry runs to the block's end.
  EXPECT_EQ(SectionEntries(unterminated, 2), std::vector<std::string>{"xy"});
}

TEST(SetupIni, EntryFormsSplitAtTheFirstEqualsAndComma) {
  EXPECT_EQ(InstallModelFile("T10=QNrT10.dll"), "QNrT10.dll");
  // Only the first '=' splits, so later ones stay in the file part.
  EXPECT_EQ(InstallModelFile("k=a=b"), "a=b");
  EXPECT_EQ(InstallModelFile("no-equals"), "");
  struct Case {
    const char* entry;
    bool taken;
    const char* model;
    const char* name;
  } cases[] = {
      {"VLP-T80=VLP-T80,more,text", true, "VLP-T80", "VLP-T80"},
      {"M=Name", true, "M", "Name"},
      {"M=", true, "M", ""},
      {"=Name", false, "", ""},
      {"plain", false, "", ""},
  };
  // Model and name are checked only for taken entries, because a refused entry returns before
  // either output is assigned.
  for (const Case& c : cases) {
    std::string model, name;
    EXPECT_EQ(SplitModelName(c.entry, &model, &name), c.taken) << c.entry;
    if (c.taken) {
      EXPECT_EQ(model, c.model) << c.entry;
      EXPECT_EQ(name, c.name) << c.entry;
    }
  }
}

// 000 and 001 are present, so 002 is the first name that exists reports as missing.
TEST(AsideNames, TakeTheFirstFreeNumberElseDmy) {
  std::set<std::string> present = {"QNapi.000", "QNapi.001"};
  auto exists = [&present](const std::string& name) { return present.count(name) > 0; };
  AsideName aside = ChooseAsideName("QNapi.dll", exists);
  EXPECT_EQ(aside.name, "QNapi.002");
  EXPECT_FALSE(aside.all_taken);
  // Fills all hundred numbers through the same ReplaceLastThree that ChooseAsideName uses, padded
  // to three digits ("00" + "7" gives 007, "0" + "42" gives 042), so every candidate exists and
  // the "dmy" fallback is taken.
  for (int i = 0; i < 100; ++i) present.insert(ReplaceLastThree("QNapi.dll", (i < 10 ? "00" : "0") + std::to_string(i)));
  aside = ChooseAsideName("QNapi.dll", exists);
  EXPECT_EQ(aside.name, "QNapi.dmy");
  EXPECT_TRUE(aside.all_taken);
}

TEST(AsideNames, ParametersAreBoundedAndADoubleByteCharacterIsReplacedWhole) {
  // Both limits are inclusive: a 210-byte folder and a 16-byte name pass, while 211 and 17 fail.
  EXPECT_TRUE(AsideParametersValid(std::string(210, 'a'), std::string(16, 'b')));
  EXPECT_FALSE(AsideParametersValid(std::string(211, 'a'), "QNapi.dll"));
  EXPECT_FALSE(AsideParametersValid("C:\\", std::string(17, 'b')));
  // Two characters are too few to have three replaced; three is the least accepted.
  EXPECT_FALSE(AsideParametersValid("C:\\", "ab"));
  EXPECT_TRUE(AsideParametersValid("C:\\", "abc"));
  // With exactly three characters nothing is kept, so only the replacement remains.
  EXPECT_EQ(ReplaceLastThree("abc", "000"), "000");
  // "x表yz": the cut would leave the lead byte 0x95 before the digits.
  EXPECT_EQ(ReplaceLastThree("x\x95\x5Cyz", "000"), "x000");
}

// The cases cover both lists, each list alone, neither list, and a listing long enough to be cut.
TEST(RecoveryText, ListsBothFoldersAndKeepsTheNoticeWhenCut) {
  const std::string kNotice = "Files of the last removal remain.";
  // With both lists empty, even the notice is left out.
  EXPECT_EQ(ComposeRecoveryText("C:\\ZP\\", {}, "C:\\SYS", {}, kNotice), "");
  const std::string notice = "\n\n" + kNotice;
  EXPECT_EQ(ComposeRecoveryText("C:\\ZP\\", {"a.dll", "b.hlp"}, "C:\\SYS", {"s.dll"}, kNotice),
            "C:\\ZP\\\na.dll,b.hlp,\n\nC:\\SYS\ns.dll," + notice);
  // With no install files, the install folder's line is still written, but no blank line precedes
  // the system folder.
  EXPECT_EQ(ComposeRecoveryText("C:\\ZP\\", {}, "C:\\SYS", {"s.dll"}, kNotice),
            "C:\\ZP\\\nC:\\SYS\ns.dll," + notice);
  EXPECT_EQ(ComposeRecoveryText("C:\\ZP\\", {"a.dll"}, "C:\\SYS", {}, kNotice), "C:\\ZP\\\na.dll," + notice);
  // Many double-byte names: the text is cut to the limit, never inside a character.
  std::vector<std::string> many(2000, "\x95\x5C\x95\x5C");
  // 2000 four-byte names, each with a comma, make about 10000 bytes, well past the limit, so the
  // listing must be cut.
  const std::string text = ComposeRecoveryText("C:\\ZP\\", many, "C:\\SYS", {}, kNotice);
  ASSERT_LE(text.size(), kRecoveryTextLimit - 1);
  // The cut stays close to the limit and loses only a few bytes to the character boundary.
  EXPECT_GT(text.size(), kRecoveryTextLimit - 8);
  EXPECT_EQ(text.substr(text.size() - notice.size()), notice);
  const std::string listing = text.substr(0, text.size() - notice.size());
  // Steps through the listing after the folder line by its known shape: two bytes for each
  // double-byte character and one for each comma. Landing exactly on the end shows that no
  // character was split.
  size_t i = std::string("C:\\ZP\\\n").size();
  while (i < listing.size()) i += listing[i] == ',' ? 1 : 2;
  EXPECT_EQ(i, listing.size());
}

// Starts from an empty stored value and appends by plain concatenation; the 300-byte list shows
// there is no length cap.
TEST(InstalledPrinters, AppendsNameAndCommaAtAnyLength) {
  std::string list = InstalledPrinterText("", 0);
  list = AppendInstalledPrinter(list, "A");
  list = AppendInstalledPrinter(list, "B");
  EXPECT_EQ(list, "A,B,");
  const std::string longer(300, 'p');
  EXPECT_EQ(AppendInstalledPrinter(longer, "C"), longer + "C,");
  // The text stops at the first NUL; the byte after it is ignored.
  const char stored[] = {'A', ',', '\0', 'x'};
  EXPECT_EQ(InstalledPrinterText(stored, sizeof(stored)), "A,");
  const char unterminated[] = {'A', ','};
  // Without a NUL, all of the data is the text.
  EXPECT_EQ(InstalledPrinterText(unterminated, sizeof(unterminated)), "A,");
}

// Only " -f" with its leading space splits, so "-f" inside a path (my-f tools, f.exe, a-f.exe)
// does not count. The command line keeps that space, and a second " -f" stays in it.
TEST(UninstallRules, SplitsTheCommandAtTheFirstDashF) {
  struct Case {
    const char* text;
    const char* program;
    const char* command_line;
  } cases[] = {
      {"C:\\WINDOWS\\unins.exe -fC:\\ZP\\Uninst.isu", "C:\\WINDOWS\\unins.exe", " -fC:\\ZP\\Uninst.isu"},
      {"C:\\Program Files\\my-f tools\\f.exe -f\"C:\\a b\\log\" -y",
       "C:\\Program Files\\my-f tools\\f.exe", " -f\"C:\\a b\\log\" -y"},
      {"C:\\x -fa -fb", "C:\\x", " -fa -fb"},
      {"C:\\only\\program.exe", "C:\\only\\program.exe", ""},
      {"C:\\a-f.exe", "C:\\a-f.exe", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const UninstallCommand command = SplitUninstallString(c.text);
    EXPECT_EQ(command.program, c.program) << c.text;
    EXPECT_EQ(command.command_line, c.command_line) << c.text;
  }
}

TEST(UninstallRules, MovesAsideResourcesNotFirstInstalledAndRefusesPaths) {
  const std::vector<std::string> files = FilesToMoveAside(
      {"QNrT10.dll", "qnrt20.DLL", "QNrT30.dll", "..\\evil.dll", "C:x.dll", "a/b", "\x95\x5C.dll",
       "README.TXT"},
      "QNRT20.dll,QNrT90.dll", {"Admin.hlp", "qnrt10.dll"});
  EXPECT_EQ(files, (std::vector<std::string>{"Readme.txt", "QNrT10.dll", "QNrT30.dll",
                                             "\x95\x5C.dll", "Admin.hlp"}));
  EXPECT_TRUE(NamedInList("a.dll,B.DLL", "b.dll"));
  // A match needs the whole item: b.dl is only a prefix of B.DLL.
  EXPECT_FALSE(NamedInList("a.dll,B.DLL", "b.dl"));
  // An empty list has one empty item, which a nonempty name cannot match.
  EXPECT_FALSE(NamedInList("", "a"));
  EXPECT_FALSE(IsPlainFileName(".."));
  EXPECT_FALSE(IsPlainFileName(""));
}

TEST(UninstallRules, AnyTraceGoneMeansRemoved) {
  InstallationTraces all{true, true, true, true, true};
  EXPECT_FALSE(SuiteWasRemoved(all));
  // Clears each trace in turn through a pointer to member, showing that any single missing trace
  // counts as removed.
  for (bool InstallationTraces::*trace :
       {&InstallationTraces::install_key, &InstallationTraces::version_value,
        &InstallationTraces::version_key, &InstallationTraces::user_key,
        &InstallationTraces::manager_app_path}) {
    InstallationTraces one = all;
    one.*trace = false;
    EXPECT_TRUE(SuiteWasRemoved(one));
  }
}

// The test expects only a lowercase "on", with an optional NUL within the given length; a null
// pointer, other case or extra characters give false.
TEST(InstallSettings, ModuleAdminIsOnOnlyForOn) {
  EXPECT_TRUE(ModuleAdminIsOn("on", 2));
  EXPECT_TRUE(ModuleAdminIsOn("on\0", 3));
  EXPECT_FALSE(ModuleAdminIsOn(nullptr, 0));
  EXPECT_FALSE(ModuleAdminIsOn("off", 3));
  EXPECT_FALSE(ModuleAdminIsOn("", 0));
  EXPECT_FALSE(ModuleAdminIsOn("ON", 2));
  EXPECT_FALSE(ModuleAdminIsOn("onx", 3));
}

}  // namespace
}  // namespace zp::setup
