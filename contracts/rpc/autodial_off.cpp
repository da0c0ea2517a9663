/*
 * Turns a non-zero "EnableAutodial" value to 0 for the guard's lifetime; the destructor writes the
 * saved value back, and only when the constructor changed it.
 */
#include "contracts/rpc/autodial_off.h"

namespace zp {
namespace {

constexpr char kAutodialKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kAutodialValue[] = "EnableAutodial";

}  // namespace

AutodialOff::AutodialOff() {
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kAutodialKey, 0, KEY_READ | KEY_WRITE, &key_) !=
      ERROR_SUCCESS) {
    key_ = nullptr;
    return;
  }
  DWORD type = 0, size = sizeof(old_);
  // Only a 4-byte REG_DWORD other than 0 is changed; a missing, other-typed or zero value leaves
  // changed_ false.
  if (RegQueryValueExA(key_, kAutodialValue, nullptr, &type, reinterpret_cast<BYTE*>(&old_),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof(old_) && old_ != 0) {
    const DWORD off = 0;
    changed_ = RegSetValueExA(key_, kAutodialValue, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&off), sizeof(off)) == ERROR_SUCCESS;
  }
}

AutodialOff::~AutodialOff() {
  if (changed_)
    RegSetValueExA(key_, kAutodialValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                   sizeof(old_));
  if (key_) RegCloseKey(key_);
}

}  // namespace zp
