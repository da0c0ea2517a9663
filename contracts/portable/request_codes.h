// Request and notification codes of the agent's transport service end-point, and the
// sizes of the job records its replies carry.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr uint32_t QNRQ_CONNECT_PRINTER = 0x10001001;
inline constexpr uint32_t QNRQ_CONNECT_PORT = 0x10001002;
inline constexpr uint32_t QNRQ_CLOSE_PORT = 0x10001004;
inline constexpr uint32_t QNRQ_NOTIFY_ON = 0x10002001;
inline constexpr uint32_t QNRQ_NOTIFY_OFF = 0x10002002;
inline constexpr uint32_t QNRQ_GET_PRINTER = 0x10002003;
inline constexpr uint32_t QNRQ_SET_PRINTER = 0x10002004;
inline constexpr uint32_t QNRQ_GET_PRINTER_DATA = 0x10002005;
inline constexpr uint32_t QNRQ_SET_PRINTER_DATA = 0x10002006;
inline constexpr uint32_t QNRQ_ENUM_JOBS = 0x10003001;
inline constexpr uint32_t QNRQ_GET_JOB = 0x10003002;
inline constexpr uint32_t QNRQ_SET_JOB = 0x10003003;

inline constexpr uint32_t QNNT_JOBS = 0x40000001;
inline constexpr uint32_t QNNT_STATUS = 0x40000002;
inline constexpr uint32_t QNNT_AGENT_EVENT = 0x40000008;

// Errors the agent answers with (negated Win32 codes).
inline constexpr int32_t kAgentNoMemory = -14;
inline constexpr int32_t kAgentUnknownObjectKind = -6;
inline constexpr int32_t kAgentInvalidValue = -87;
inline constexpr int32_t kAgentNotAvailable = -1062;
inline constexpr int32_t kAgentMalformedMessage = -1106;
inline constexpr int32_t kAgentEarlierRun = -1702;
inline constexpr int32_t kAgentReplyTooLarge = -1743;
inline constexpr int32_t kAgentUnknownObject = -1801;
inline constexpr int32_t kAgentUnknownCode = -1803;
inline constexpr int32_t kAgentNotAgentMessage = -1828;
// A device already holds as many requests waiting for their printer as it takes
// (ERROR_BUSY, the code a busy port is answered with too).
inline constexpr int32_t kAgentDeviceBusy = -170;

// The number type the agent's replies and events use for their numbers.
inline constexpr uint16_t kAgentNumberType = 2;

// Bytes of one job record at a level: 0 the job id (4), 4 (132), 5 (160), others none.
inline uint32_t JobRecordSize(uint32_t level) {
  switch (level) {
    case 0: return 4;
    case 4: return 132;
    case 5: return 160;
    default: return 0;
  }
}

// A request older than this at dispatch is dropped (except close-port and subscriptions,
// which no device queues); one older than this when its turn comes in its device's queue is
// answered at once with the time-out error.
inline constexpr int32_t kRequestMaximumAgeMs = 20000;

}  // namespace zp
