/*
 * Turns a spooler record's name, server, share and port into the agent's computer and the text a
 * printer handle connects with. The port string chooses among three cases: server and share, own
 * computer, or a UNC port.
 */
#include "qnapi/portable/open_target.h"

#include <cstring>

#include "base/portable/error_numbers.h"
#include "base/portable/printer_server.h"
#include "base/portable/text_routines.h"

namespace zp {

namespace {

bool Empty(const char* text) { return !text || !*text; }

// Rejects an empty host and any host that would not fit together with its terminator, so server
// holds at most 15 bytes.
bool CopyHost(char* out, size_t out_size, const char* host, size_t length) {
  if (length == 0 || length >= out_size) return false;
  std::memcpy(out, host, length);
  out[length] = '\0';
  return true;
}

}  // namespace

OpenTarget DeriveOpenTarget(const OpenRequest& request, const char* own_computer) {
  OpenTarget target;
  const char* port = request.port_name ? request.port_name : "";
  // A port such as "LPT1:" has no backslash, and "\\a\q,\\b\r" has a comma, so both are plain;
  // only a lone "\\a\q" takes the UNC branch.
  const bool plain_port = !FindChar(port, '\\') || FindChar(port, ',');
  if (plain_port) {
    if (!Empty(request.server_name) && !Empty(request.share_name)) {
      const char* server = request.server_name;
      const char* host = server;
      while (*host == '\\' && host - server < 2) ++host;
      // Counts two leading backslashes and the separator; the >= test keeps room for the
      // terminator. Host "srv" with share "q" gives 7 characters and needs 8 bytes.
      const size_t joined = std::strlen(host) + std::strlen(request.share_name) + 3;
      if (!CopyHost(target.server, sizeof(target.server), host, std::strlen(host)) ||
          joined >= sizeof(target.text)) {
        target.result = -kErrorInvalidParameter;
        return target;
      }
      std::memcpy(target.text, "\\\\", 2);
      std::strcpy(target.text + 2, host);
      std::strcat(target.text, "\\");
      std::strcat(target.text, request.share_name);
      return target;
    }
    CopyTextCut(target.server, sizeof(target.server), own_computer ? own_computer : "");
    CopyTextCut(target.text, sizeof(target.text),
                request.printer_name ? request.printer_name : "");
    return target;
  }
  const char* host = nullptr;
  const char* queue = nullptr;
  size_t host_length = 0;
  size_t queue_length = 0;
  if (!SplitUncName(port, std::strlen(port), &host, &host_length, &queue, &queue_length) ||
      !CopyHost(target.server, sizeof(target.server), host, host_length) ||
      std::strlen(port) >= sizeof(target.text)) {
    target.result = -kErrorInvalidParameter;
    return target;
  }
  std::strcpy(target.text, port);
  return target;
}

}  // namespace zp
