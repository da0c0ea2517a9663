// The interface between the client API library and a printer plug-in: the status message
// record that crosses the library boundary, the four exports bound by name at run time,
// the severity icon ids and the picture ids. Both sides include this header; nothing in it
// depends on Win32, and the record's layout is fixed byte by byte because 32-bit and 64-bit
// builds of both sides exchange it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/status_codes.h"

// Exports of the system use the stdcall convention (undecorated names in the .def files).
#if defined(_WIN32)
#define ZP_PLUGIN_CALL __stdcall
#else
#define ZP_PLUGIN_CALL
#endif

namespace zp {

inline constexpr size_t kStatusJobNameBytes = 520;
inline constexpr size_t kStatusTextBytes = 4097;  // title and message, NUL included

// Status flags that the catalogues test: the spooler's bits of the flags word.
inline constexpr uint32_t kStatusFlagOffline = kStatusOffline;
inline constexpr uint32_t kStatusFlagPrinting = kStatusPrinting;

}  // namespace zp

#pragma pack(push, 1)
// The record GetStatusMessage receives (inputs) and fills (outputs): 8734 bytes, no gaps.
struct ZX_StatusMessage {
  uint32_t Flags;                              // in: status flags word
  uint32_t Code;                               // in: status code
  char JobName[zp::kStatusJobNameBytes];       // in: job being printed, may be empty
  int32_t Warnings;                            // in: nonzero when warnings are pending
  int32_t BitmapId;                            // out: picture resource id
  int32_t IconId;                              // out: severity icon id
  char Title[zp::kStatusTextBytes];            // out: short title
  char Message[zp::kStatusTextBytes];          // out: message, lines split by "\r\n"
};
#pragma pack(pop)

static_assert(sizeof(ZX_StatusMessage) == 8734);
static_assert(offsetof(ZX_StatusMessage, JobName) == 8);
static_assert(offsetof(ZX_StatusMessage, Warnings) == 0x210);
static_assert(offsetof(ZX_StatusMessage, BitmapId) == 0x214);
static_assert(offsetof(ZX_StatusMessage, IconId) == 0x218);
static_assert(offsetof(ZX_StatusMessage, Title) == 0x21C);
static_assert(offsetof(ZX_StatusMessage, Message) == 0x121D);

// The exports, bound by these names with GetProcAddress.
// GetStatusMessage(record): 1 when picture, icon, title and message were filled, else 0.
typedef int(ZP_PLUGIN_CALL* ZX_GetStatusMessageProc)(ZX_StatusMessage* record);
// FindPaperSize(code, buffer, size): writes the paper-size name of code into buffer.
typedef void(ZP_PLUGIN_CALL* ZX_FindPaperSizeProc)(uint32_t code, char* buffer, int32_t size);
// PropertySupport(printer, property): 1 when the model has the property id, else 0.
typedef int(ZP_PLUGIN_CALL* ZX_PropertySupportProc)(const char* printer, uint32_t property);
// KindMailBox(driver, memory size in KB): kind of mailbox, 0 for none.
typedef int(ZP_PLUGIN_CALL* ZX_KindMailBoxProc)(const char* driver, int32_t size);

namespace zp {

inline constexpr char kPluginGetStatusMessage[] = "GetStatusMessage";
inline constexpr char kPluginFindPaperSize[] = "FindPaperSize";
inline constexpr char kPluginPropertySupport[] = "PropertySupport";
inline constexpr char kPluginKindMailBox[] = "KindMailBox";

// Severity icons (icon resource ids) shared by all catalogues and picture libraries.
enum StatusSeverity : int32_t {
  kSeverityReady = 500,
  kSeverityBusy = 501,
  kSeverityWarning = 502,
  kSeverityError = 503,
  kSeverityServiceCall = 504,
  kSeverityOffline = 505,
};

// The printer list's state icons, six in the order none, busy, warning, error, paused,
// offline: for local printers from kListIconLocalFirst, for network printers from
// kListIconNetworkFirst.
inline constexpr int32_t kListIconLocalFirst = 530;
inline constexpr int32_t kListIconNetworkFirst = 560;

// The job pages' printer icons: a spooler page shows the computer sending or paused, a
// printer page the printer receiving or in a warning state.
enum JobPageIcon : int32_t {
  kIconSpoolerSending = 600,
  kIconSpoolerPaused = 601,
  kIconPrinterReceiving = 602,
  kIconPrinterWarning = 603,
};

// The job state marks of the job pages' lists, kJobMarkFirst to kJobMarkLast in order.
enum JobMarkIcon : int32_t {
  kJobMarkPaused = 700,
  kJobMarkDeleting = 701,
  kJobMarkError = 702,
  kJobMarkPrinting = 703,
  kJobMarkSpooling = 704,
  kJobMarkPrinted = 705,
  kJobMarkModelDiffers = 706,
  kJobMarkModelUnknown = 707,
  kJobMarkOnPrinter = 708,
  kJobMarkPrintingOnPrinter = 709,
  kJobMarkPrintedOnPrinter = 710,
  kJobMarkPrinterError = 711,
  kJobMarkDeleted = 712,
  kJobMarkPage = 713,  // a job in none of the other states
};
inline constexpr int32_t kJobMarkFirst = kJobMarkPaused;
inline constexpr int32_t kJobMarkLast = kJobMarkPage;

// Picture ids (bitmap resources, 108 by 106 pixels, 16 colours, magenta background).
enum StatusPicture : int32_t {
  kPictureGenericPrinter = 400,
  kPicturePrinterModel = 401,
  kPicturePaperSource = 405,
  kPictureConsumable = 406,
  kPictureOpenCover = 407,
  kPictureToner = 408,
  kPictureJam = 409,
  kPicturePaperInside = 410,
  kPictureOutputTray = 411,
  kPictureFeedTray = 412,
  kPictureEnvelopeFeeder = 413,
};

inline constexpr int kPictureWidth = 108;
inline constexpr int kPictureHeight = 106;

}  // namespace zp
