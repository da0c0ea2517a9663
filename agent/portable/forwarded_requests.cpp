#include "agent/portable/forwarded_requests.h"

#include "agent/portable/device.h"
#include "contracts/portable/request_codes.h"

namespace zp {
namespace {

// The spooler printer's own requests a printer queue answers itself; the printer data and
// job requests go to the device of the port they name.
constexpr ForwardedRequest kForwardedRequests[] = {
    {QNRQ_GET_PRINTER, &QNDevice::GetPrinter, false},
    {QNRQ_SET_PRINTER, &QNDevice::SetPrinter, false},
    {QNRQ_GET_PRINTER_DATA, &QNDevice::GetPrinterData, true},
    {QNRQ_SET_PRINTER_DATA, &QNDevice::SetPrinterData, true},
    {QNRQ_ENUM_JOBS, &QNDevice::EnumJobs, true},
    {QNRQ_GET_JOB, &QNDevice::GetJob, true},
    {QNRQ_SET_JOB, &QNDevice::SetJob, true},
};

}  // namespace

const ForwardedRequest* FindForwardedRequest(uint32_t code) {
  for (const ForwardedRequest& row : kForwardedRequests)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace zp
