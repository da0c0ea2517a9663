// The interface between the client API library and the printer plug-ins: the status
// message record that crosses the library boundary, the severity icons, and the four
// exports a plug-in may offer, bound by name at run time (stdcall, undecorated). A missing
// export counts as "not supported", "no text" and "no name".
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define ZP_PLUGIN_CALL __stdcall
#else
#define ZP_PLUGIN_CALL
#endif

namespace zp {

#pragma pack(push, 1)
// ZX_StatusMessage (8734 bytes, no gaps): the caller fills Flags, Code, JobName and
// Warnings; the plug-in fills the picture, the icon and the two texts.
struct ZX_StatusMessage {
  uint32_t Flags;      // status flags word: 0x80 offline, 0x400 printing
  uint32_t Code;       // status code
  char JobName[520];   // job being printed, may be empty
  int32_t Warnings;    // nonzero when warnings are pending
  int32_t BitmapId;    // picture resource id
  int32_t IconId;      // a StatusSeverity value
  char Title[4097];
  char Message[4097];  // lines separated by CR LF
};
#pragma pack(pop)
static_assert(sizeof(ZX_StatusMessage) == 8734);
static_assert(offsetof(ZX_StatusMessage, Warnings) == 0x210);
static_assert(offsetof(ZX_StatusMessage, Title) == 0x21C);
static_assert(offsetof(ZX_StatusMessage, Message) == 0x121D);

// Severity icons: resource ids shared by every catalogue and picture library.
enum StatusSeverity : int32_t {
  kSeverityReady = 500,
  kSeverityBusy = 501,
  kSeverityWarning = 502,
  kSeverityError = 503,
  kSeverityServiceCall = 504,
  kSeverityOffline = 505,
};

// Picture ids: 400 the generic printer (the fallback library's last resort), 401 the
// printer model, 405 to 413 paper source, consumable, cover, toner, jam, paper inside,
// output tray, feed tray, envelope feeder.
inline constexpr int32_t kPictureGenericPrinter = 400;
inline constexpr int32_t kPicturePrinterModel = 401;

// The exports, by name.
inline constexpr char kPluginGetStatusMessage[] = "GetStatusMessage";
inline constexpr char kPluginFindPaperSize[] = "FindPaperSize";
inline constexpr char kPluginPropertySupport[] = "PropertySupport";
inline constexpr char kPluginKindMailBox[] = "KindMailBox";

// 1 when picture, icon, title and message were filled, else 0 (also for a null record).
using PluginGetStatusMessageFn = int(ZP_PLUGIN_CALL*)(ZX_StatusMessage* record);
// Writes the name of paper size code into buffer (size bytes).
using PluginFindPaperSizeFn = void(ZP_PLUGIN_CALL*)(uint32_t code, char* buffer, int size);
// 1 when the model has the property.
using PluginPropertySupportFn = int(ZP_PLUGIN_CALL*)(const char* printer, uint32_t property);
// Kind of mailbox for a memory size in KB; 0 none.
using PluginKindMailBoxFn = int(ZP_PLUGIN_CALL*)(const char* driver, int memory_kb);

}  // namespace zp
