/*
 * Parses a printer's IEEE 1284 device id text into its model and command set, then reads those
 * fields: whether the printer speaks the job language, the model code chosen by substring match
 * against a known-name table, and the control-protocol socket taken as two hex digits from the
 * command set.
 */
#include "agent/portable/xkd_device_id.h"

#include <cstring>

namespace zp {
namespace {

constexpr size_t kIdFieldLimit = 63;

}  // namespace

PrinterDeviceId ParseDeviceId(const char* text, size_t length) {
  PrinterDeviceId id;
  if (!text) return id;
  // Text past the first NUL inside length is ignored.
  const std::string all(text, strnlen(text, length));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    const std::string field = all.substr(start, end - start);
    start = end + 1;
    const size_t colon = field.find(':');
    // Fields without a colon are skipped. The key keeps its colon so it compares exactly, and a
    // repeated key overwrites the earlier value.
    if (colon == std::string::npos) continue;
    const std::string key = field.substr(0, colon + 1);
    const std::string value = field.substr(colon + 1, kIdFieldLimit);
    if (key == "COMMAND SET:" || key == "CMD:")
      id.command_set = value;
    else if (key == "MODEL:" || key == "MDL:")
      id.model = value;
  }
  return id;
}

uint32_t HexValue(const char* text, size_t n) {
  uint32_t value = 0;
  // Stops at n digits, a NUL or any non-hex character, so "1Fz" with n 3 gives 31.
  for (size_t i = 0; i < n && text[i]; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else
      break;
    value = value * 16 + digit;
  }
  return value;
}

uint16_t ModelCode(const std::string& model) {
  // Order matters: "T90EX" before "T90".
  static const struct {
    const char* name;
    uint16_t code;
  } kModels[] = {{"T42", 0x204}, {"T41", 0x205}, {"T80", 0x206},   {"T70", 0x207},
                 {"T10", 0x208}, {"T40", 0x209}, {"T90EX", 0x202}, {"T90", 0x201},
                 {"T43", 0x20A}, {"T44", 0x20B}, {"T12", 0x20C},   {"T21", 0x20C},
                 {"T60", 0x231}, {"T61", 0x232}};
  // The first table entry contained anywhere in the text wins; an unknown model gives 0.
  for (const auto& m : kModels)
    if (model.find(m.name) != std::string::npos) return m.code;
  return 0;
}

bool IsXkdDeviceId(const PrinterDeviceId& id) {
  if (id.command_set.find("XKD") != std::string::npos) return true;
  for (const char* model : {"VLP-T41", "VLP-T42", "VLP-T80"})
    if (id.model.find(model) != std::string::npos) return true;
  return false;
}

uint8_t ControlProtocolSocket(const std::string& command_set) {
  for (const char* key : {"Admin=", "ADMIN="}) {
    const size_t at = command_set.find(key);
    if (at == std::string::npos) continue;
    const size_t digits = at + std::strlen(key) + 2;
    // A key too near the end gives 0, unlike the blank returned when no key is found.
    if (digits >= command_set.size()) return 0;
    return static_cast<uint8_t>(HexValue(command_set.c_str() + digits, 2));
  }
  return ' ';
}

}  // namespace zp
