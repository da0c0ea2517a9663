/*
 * Reads one section of the setup ini file in the given folder as a list of entries, sizing the
 * read buffer from the file's length and reporting failures in message boxes. When an empty read
 * comes back with network access denied, the file is copied to the temporary folder, read there,
 * and the copy deleted.
 */
#include "setup/win32/setup_ini_reader.h"

#include <windows.h>

#include <cstring>

#include "setup/portable/setup_ini.h"
#include "setup/win32/setup_system.h"

namespace zp::setup {
namespace {

constexpr char kParameterCaption[] = "ZP2TCreateFileTable()";
constexpr char kFileCaption[] = "ZPT2CreateFileTable()";

enum class Read { kDone, kFilled, kNetworkDenied };

Read ReadSection(const std::string& path, const char* section, size_t block_size,
                 std::vector<std::string>* entries) {
  std::string block(block_size, '\0');
  // Cleared first so that the error checked below comes from this read and not from an earlier
  // call.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetPrivateProfileSectionA(section, block.data(),
                                                 static_cast<DWORD>(block_size), path.c_str());
  const DWORD error = GetLastError();
  // A filled block means the section may have been cut off, and the caller reports that as an
  // error. An empty read with network access denied selects the copy path instead.
  if (SectionReadFilledBlock(length, block_size)) return Read::kFilled;
  if (length == 0 && error == ERROR_NETWORK_ACCESS_DENIED) return Read::kNetworkDenied;
  *entries = SectionEntries(block.data(), block_size);
  return Read::kDone;
}

}  // namespace

std::optional<std::vector<std::string>> ReadSetupSection(const char* ini_folder,
                                                         const char* section) {
  // Null, empty or overlong folder or section names are refused before any file is touched.
  if (!ini_folder || !*ini_folder || !section || !*section ||
      std::strlen(ini_folder) > kMaxIniFolderLength || std::strlen(section) > kMaxSectionNameLength) {
    ShowMessage("ﾊﾟﾗﾒｰﾀｴﾗｰ", kParameterCaption);
    return std::nullopt;
  }
  const std::string path = SetupIniPath(ini_folder);
  const std::string not_found = path + "ﾌｧｲﾙが見つからない";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ShowMessage(not_found, kFileCaption);
    return std::nullopt;
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  // A section never needs more than the file holds; a file too large to read in one block
  // is refused as one whose section does not fit.
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low >= 0x7FFFFFF0) {
    ShowMessage(not_found, kFileCaption);
    return std::nullopt;
  }
  const size_t block_size = SectionBlockSize(low);
  std::vector<std::string> entries;
  switch (ReadSection(path, section, block_size, &entries)) {
    case Read::kDone:
      return entries;
    case Read::kFilled:
      ShowMessage(not_found, kFileCaption);
      return std::nullopt;
    case Read::kNetworkDenied:
      break;
  }
  // A read-only share: read a copy in the temporary folder.
  const std::string temp = TempFolder();
  if (temp.empty()) {
    ShowMessage("ﾃﾝﾎﾟﾗﾘｰﾃﾞｨﾚｸﾄﾘが取得できません。", kParameterCaption);
    return std::nullopt;
  }
  const std::string copy = temp + kSetupIniName;
  // A failed copy returns an empty list without a message.
  if (!CopyFileA(path.c_str(), copy.c_str(), FALSE)) return std::vector<std::string>();
  const Read read = ReadSection(copy, section, block_size, &entries);
  // The copy is deleted whatever the read's result.
  DeleteFileA(copy.c_str());
  if (read != Read::kDone) {
    ShowMessage("ｻｰﾊﾞ側が読取り専用に設定されている可能性がありますので、\n作業ﾌｧｲﾙが準備できません。ｲﾝｽﾄｰﾙを中止します。",
                kFileCaption);
    return std::nullopt;
  }
  return entries;
}

}  // namespace zp::setup
