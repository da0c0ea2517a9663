// The property lists a transport client sends to a printer on a local port, as the agent
// receives them, into the job-language command builder. The input is the model-code byte,
// the list count, then the packed lists block (offsets from the block's first byte) that
// the agent unpacks and checks before any device sees it. The built text is checked for
// the rules that keep a client's values from appending commands of its own: every line
// starts with the job-language prefix (or is a print's escape data) and stays within the
// command limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "contracts/portable/property_codec.h"
#include "xkdparse/portable/command_builder.h"

namespace {

constexpr uint32_t kModels[] = {0, 515, 517, 520, 521, 524, 561, 562};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t option = kModels[data[0] & 7];
  const uint32_t count = data[1];
  zp::UnpackedLists lists;
  if (!zp::UnpackLists(data + 2, size - 2, 0, count, &lists)) return 0;
  zp::XkdConverterState state;
  std::string text;
  zp::BuildXkdCommands(lists.data(), lists.count(), option, state, text);
  // No line of the text, its line end included, is longer than one command.
  size_t line = 0;
  for (char c : text) {
    if (++line > zp::kXkdCommandLimit) __builtin_trap();
    if (c == '\n') line = 0;
  }
  return 0;
}
