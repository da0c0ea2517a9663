// The status word of a job as the agent reports it and the client API keeps it in a job
// entry: the Windows job status bits below 0x1000, and above them the stages of a job on its
// way through the printer, in this order: it leaves the spooler, arrives at the printer, waits
// there ready to print (both shown to users as waiting to print), prints, and is printed. The
// two top bits mark a job whose printer model is unknown or differs from the driver's.
#pragma once

#include <cstdint>

namespace zp {
namespace job_status {

inline constexpr uint32_t kPaused = 0x1;
inline constexpr uint32_t kError = 0x2;
inline constexpr uint32_t kDeleting = 0x4;
inline constexpr uint32_t kSpooling = 0x8;
inline constexpr uint32_t kPrinting = 0x10;
inline constexpr uint32_t kOffline = 0x20;
inline constexpr uint32_t kPaperOut = 0x40;
inline constexpr uint32_t kPrinted = 0x80;
inline constexpr uint32_t kDeleted = 0x100;
inline constexpr uint32_t kUserIntervention = 0x400;
inline constexpr uint32_t kRestarted = 0x800;
inline constexpr uint32_t kLeftSpooler = 0x00200000;
inline constexpr uint32_t kArrivedAtPrinter = 0x00400000;
inline constexpr uint32_t kReadyOnPrinter = 0x00800000;
inline constexpr uint32_t kPrintedOnPrinter = 0x01000000;
inline constexpr uint32_t kPrintingOnPrinter = 0x02000000;
inline constexpr uint32_t kPrinterError = 0x04000000;  // the control protocol reports it
inline constexpr uint32_t kMarks = 0x03E00000;  // kLeftSpooler to kPrintingOnPrinter
inline constexpr uint32_t kFailed = 0x20000000;
inline constexpr uint32_t kModelUnknown = 0x40000000;
inline constexpr uint32_t kModelDiffers = 0x80000000;
inline constexpr uint32_t kModelBits = kModelUnknown | kModelDiffers;

}  // namespace job_status
}  // namespace zp
