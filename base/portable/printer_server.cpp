/*
 * Finds where a printer is served from its comma-separated port list. UNC entries are split by
 * SplitUncName and stored through StoreServerShare. The first name matching a known port then
 * decides from that port's type and description. Both outputs land in the caller's
 * ServerShareBuffers, and the return value is the attribute flags.
 */
#include "base/portable/printer_server.h"

#include <cstring>

#include "base/portable/text_routines.h"

namespace zp {

bool SplitUncName(const char* text, size_t length, const char** server, size_t* server_length,
                  const char** share, size_t* share_length) {
  // The text needs at least the leading pair of backslashes.
  if (text == nullptr || length < 2 || text[0] != '\\' || text[1] != '\\') return false;
  size_t i = 2;
  while (i < length && text[i] != '\\') i += Cp932CharLength(text + i, length - i);
  // Here i == length means no backslash follows the server, and i == 2 means the server is empty.
  // For example, "\\srv\q" (length 7) stops at i = 5, which gives server "srv" (3) and share "q"
  // (1). Stepping by Cp932CharLength keeps a 0x5C trail byte from ending the server.
  if (i >= length || i == 2) return false;
  *server = text + 2;
  *server_length = i - 2;
  *share = text + i + 1;
  *share_length = length - i - 1;
  return true;
}

namespace {

bool StoreServerShare(const char* server, size_t server_length, const char* share,
                      size_t share_length, ServerShareBuffers& out) {
  // The >= leaves one byte for each NUL. Both lengths are checked before anything is copied, so a
  // name that is too long leaves both buffers as they were.
  if (server_length >= out.server_size || share_length >= out.share_size) return false;
  std::memcpy(out.server, server, server_length);
  out.server[server_length] = '\0';
  std::memcpy(out.share, share, share_length);
  out.share[share_length] = '\0';
  out.server_length = server_length;
  out.share_length = share_length;
  return true;
}

bool StoreUnc(const char* text, size_t length, ServerShareBuffers& out) {
  const char *server, *share;
  size_t server_length, share_length;
  if (!SplitUncName(text, length, &server, &server_length, &share, &share_length)) return false;
  return StoreServerShare(server, server_length, share, share_length, out);
}

// The name is not NUL-terminated, so it is compared by length. Ports with a null name are skipped,
// and the first match wins.
const PortEntry* FindPort(const char* name, size_t length, const PortEntry* ports, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (ports[i].name && EqualTextIgnoreCase(name, length, ports[i].name)) return &ports[i];
  return nullptr;
}

}  // namespace

uint32_t ResolvePrinterServerFromPorts(const char* port_list, const PortEntry* ports, size_t count,
                                       const char* own_computer_name, ServerShareBuffers& out) {
  uint32_t flags = 0;
  // With a null list or a null output buffer, 0 is returned before anything is written.
  if (port_list == nullptr || out.server == nullptr || out.share == nullptr) return 0;
  const char* p = port_list;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    // p then moves past the name and its comma, so the next pass starts at the next name.
    size_t length = LengthUntilChar(p, ',');
    const char* name = p;
    p += length;
    if (*p == ',') ++p;
    // Empty names, as from ",," or a list of spaces, are skipped. At the list's end p stays on the
    // NUL and the loop stops.
    if (length == 0) continue;

    // A UNC entry does not end the loop, so a later one overwrites the buffers of an earlier one.
    if (length >= 2 && name[0] == '\\' && name[1] == '\\') {
      if (StoreUnc(name, length, out)) flags |= kPrinterAttributeNetwork;
      continue;
    }
    const PortEntry* port = FindPort(name, length, ports, count);
    if (port == nullptr) continue;
    const char* description = port->description ? port->description : "";
    // The && stops at a first byte that is not a backslash, so an empty description is not read
    // past its NUL.
    if ((port->type & (kPortTypeRedirected | kPortTypeNetAttached)) != 0 &&
        description[0] == '\\' && description[1] == '\\') {
      if (StoreUnc(description, std::strlen(description), out)) flags |= kPrinterAttributeNetwork;
      // This returns even when StoreUnc refused the name, with only the flags gathered so far.
      return flags;
    }
    // A local port decides on its own: the printer is served here.
    const char* own = own_computer_name ? own_computer_name : "";
    // A local port returns kPrinterAttributeLocal alone, which drops a network flag set by an
    // earlier UNC entry.
    if (StoreServerShare(own, std::strlen(own), "", 0, out)) return kPrinterAttributeLocal;
    return flags;
  }
  // The list ended without a known port, so only UNC entries contributed.
  return flags;
}

}  // namespace zp
