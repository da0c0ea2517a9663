/*
 * Chooses a port's device from a NUL-separated target list, stepping past the spooler's pipe for
 * that port when it comes first.
 */
#include "base/portable/dos_device_target.h"

#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {
namespace {

constexpr char kSpoolerPipe[] = "\\Device\\NamedPipe\\Spooler\\";

}  // namespace

std::string ChoosePortTarget(const char* targets, size_t size, const std::string& port,
                             bool* redirected) {
  *redirected = false;
  const size_t first_length = strnlen(targets, size);
  // With no first target, or a first target that has no NUL inside size, the result is empty.
  if (first_length == 0 || first_length >= size) return {};
  const std::string first(targets, first_length);
  if (!EqualNamesIgnoreCase(first.c_str(), (kSpoolerPipe + port).c_str())) return first;
  *redirected = true;
  // The second target starts after the first one's NUL. It also needs its own NUL within the rest,
  // or the result is empty.
  const char* next = targets + first_length + 1;
  const size_t rest = size - first_length - 1;
  const size_t next_length = strnlen(next, rest);
  return next_length < rest ? std::string(next, next_length) : std::string();
}

}  // namespace zp
