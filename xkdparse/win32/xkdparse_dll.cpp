// XkdParse.dll: the job-language converter's two exports over the portable parser and
// builder; the lists and the text are handed over in global memory.
#include <windows.h>

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "contracts/win32/global_property_lists.h"
#include "xkdparse/portable/command_builder.h"
#include "xkdparse/portable/reply_parser.h"
#include "contracts/win32/xkdparse_exports.h"

namespace {

// The pending variables block, shared by both exports for the life of the process.
zp::XkdConverterState g_state;

// The list record of one emitted item: 16 + 8 per number or the text length + 5 per text,
// summed in 16 bits, as the agent's readers expect.
uint32_t MailListSize(const zp::MailItem& item) {
  uint32_t size = 16;
  if (item.type == zp::kValueText) {
    for (const std::string& t : item.texts) size += static_cast<uint32_t>(t.size()) + 5;
  } else {
    size += 8 * static_cast<uint32_t>(item.numbers.size());
  }
  return size & 0xFFFFu;
}

// Copies the items into one global array; an item whose blocks cannot be allocated is
// left out (all of them when the array cannot be).
void ToGlobalLists(const std::vector<zp::MailItem>& items, zp::PropertyList** array,
                   uint32_t* count) {
  *array = nullptr;
  *count = 0;
  if (items.empty()) return;
  auto* lists = static_cast<zp::PropertyList*>(
      zp::GlobalAllocZeroed(sizeof(zp::PropertyList) * items.size()));
  if (lists == nullptr) return;
  uint32_t n = 0;
  std::vector<zp::PropertyValue> values;
  for (const zp::MailItem& item : items) {
    values.clear();
    if (item.type == zp::kValueText) {
      for (const std::string& t : item.texts) {
        values.push_back({zp::kValueText, static_cast<uint16_t>(t.size()),
                          reinterpret_cast<uintptr_t>(t.c_str())});
      }
    } else {
      for (uint32_t v : item.numbers) values.push_back({zp::kValueNumber, 4, v});
    }
    const uint32_t value_count = static_cast<uint32_t>(values.size());
    zp::PropertyValue* copy = zp::CopyGlobalPropertyValues(values.data(), value_count);
    if (value_count != 0 && copy == nullptr) continue;
    lists[n++] = {item.id, MailListSize(item), value_count, copy};
  }
  if (n == 0) {
    zp::GlobalFreeLocked(lists);
    lists = nullptr;
  }
  *array = lists;
  *count = n;
}

}  // namespace

extern "C" uint32_t WINAPI XKDParseGetMailDataFromXkdData(uint32_t length, const char* text,
                                                         uint32_t* unconsumed,
                                                         uint32_t* list_count,
                                                         zp::PropertyList** lists,
                                                         uint32_t option) {
  if (unconsumed != nullptr) *unconsumed = 0;
  if (list_count != nullptr) *list_count = 0;
  if (lists != nullptr) *lists = nullptr;
  if (unconsumed == nullptr || list_count == nullptr || lists == nullptr)
    return zp::kXkdParseBadArgument;
  try {
    zp::ParsedReply reply;
    const uint32_t result = zp::ParseXkdReply(text, length, option, g_state, reply);
    if (result != zp::kXkdParseDone) return result;
    zp::PropertyList* array = nullptr;
    uint32_t count = 0;
    ToGlobalLists(reply.items, &array, &count);
    *unconsumed = reply.unconsumed;
    *list_count = count;
    *lists = array;
    return zp::kXkdParseDone;
  } catch (const std::bad_alloc&) {
    return zp::kXkdParseFailed;
  }
}

extern "C" uint32_t WINAPI XKDParseGetXkdDataFromMailData(uint32_t list_count,
                                                         const zp::PropertyList* lists,
                                                         uint32_t* text_length, char** text,
                                                         uint32_t option) {
  if (text_length != nullptr) *text_length = 0;
  if (text != nullptr) *text = nullptr;
  if (lists == nullptr || text_length == nullptr || text == nullptr || list_count == 0)
    return zp::kXkdBuildBadArgument;
  try {
    std::string built;
    const uint32_t result = zp::BuildXkdCommands(lists, list_count, option, g_state, built);
    if (result != zp::kXkdBuildDone) return result;
    auto* block = static_cast<char*>(zp::GlobalAllocZeroed(built.size() + 1));
    if (block == nullptr) return zp::kXkdBuildNoMemory;
    std::memcpy(block, built.data(), built.size());
    *text_length = static_cast<uint32_t>(built.size());
    *text = block;
    return zp::kXkdBuildDone;
  } catch (const std::bad_alloc&) {
    return zp::kXkdBuildNoMemory;
  }
}

static_assert(std::is_same_v<decltype(&XKDParseGetMailDataFromXkdData), zp::XkdGetMailDataFn>);
static_assert(std::is_same_v<decltype(&XKDParseGetXkdDataFromMailData), zp::XkdGetXkdDataFn>);
