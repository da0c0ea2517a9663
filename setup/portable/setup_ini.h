// The setup ini file "ZPath2.ini": sections read whole into a block sized from the file,
// their entries in file order, and the two entry forms that carry more than a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zp::setup {

inline constexpr char kSetupIniName[] = "ZPath2.ini";
inline constexpr size_t kMaxIniFolderLength = 249;
inline constexpr size_t kMaxSectionNameLength = 260;

// folder + a backslash when it does not end in one + "ZPath2.ini". A folder ending in the
// trail byte 0x5C of a double-byte character still gets its backslash.
std::string SetupIniPath(const std::string& folder);

// The block a section is read into: the file's size rounded up to the next multiple of 8,
// a size that already is one getting 8 more bytes.
size_t SectionBlockSize(uint64_t file_size);

// A section read that returned returned_length characters filled a block of block_size
// bytes (the section may have been cut).
bool SectionReadFilledBlock(size_t returned_length, size_t block_size);

// The entries of a section block (NUL-terminated entries ended by an empty one), in order;
// nothing past size bytes is read.
std::vector<std::string> SectionEntries(const char* block, size_t size);

// "Install-Model" entry key=file: the text after the first '='; empty when there is none.
std::string InstallModelFile(const std::string& entry);

// "Model-Name" entry model=name[,more]: false (the entry is skipped) without '=' or with an
// empty model; else the model and the name up to the first comma.
bool SplitModelName(const std::string& entry, std::string* model, std::string* name);

}  // namespace zp::setup
