// The IEEE 1284 device id of a printer on a local port, and what the job-language device
// reads from it: the model and command set, whether the printer speaks the job language or
// the control protocol, the model code the converter adapts its texts to, and the
// peripheral socket of a control-protocol printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zp {

// The device-control code that asks a parallel port for the printer's device id, and the
// size of its answer buffer.
inline constexpr uint32_t kQueryDeviceIdControl = 0x16000C;
inline constexpr size_t kDeviceIdBufferSize = 1024;

struct PrinterDeviceId {
  std::string model;        // MODEL: or MDL:, at most 63 characters
  std::string command_set;  // COMMAND SET: or CMD:, at most 63 characters
};

// Splits the id text (length bytes, ending earlier at a NUL) at ";" into "KEY:value" fields.
PrinterDeviceId ParseDeviceId(const char* text, size_t length);

// Up to n characters of text read as hexadecimal digits; the first other character ends it.
uint32_t HexValue(const char* text, size_t n);

// The model code of a model text: the first of the known model names that the text contains.
uint16_t ModelCode(const std::string& model);

// The job-language printer test: the command set names XKD, or the model is one of the
// printers that speak it without saying so.
bool IsXkdDeviceId(const PrinterDeviceId& id);

// The peripheral socket of a control-protocol printer: the two hexadecimal digits that begin
// two characters after "Admin=" (else "ADMIN=") in the command set; a blank when neither.
uint8_t ControlProtocolSocket(const std::string& command_set);

}  // namespace zp
