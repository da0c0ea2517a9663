/*
 * Formats one trace line per event, with a wrapping per-kind counter and a clock stamp. Sent
 * requests, answers and errors, and traps each have their own counter. Trace writes a line only
 * when both the switch and the sink are present.
 */
#include "mib/portable/trace_log.h"

#include <cstdio>

#include "contracts/portable/mib_types.h"

namespace zp {

uint16_t TraceLog::Raise(uint32_t& counter) {
  // Wraps at 65536. The counter rises before it is printed, so the first line of each kind reads
  // 0001.
  counter = (counter + 1) % 65536;
  return static_cast<uint16_t>(counter);
}

std::string TraceLog::Format(int32_t code, uint32_t request_id) {
  char line[129];
  // Keeps the low 23 bits of the clock and divides by 100, so the stamp counts tenths of a second
  // and wraps. Without a sink it is 0.
  long stamp = static_cast<long>((sink_ ? sink_->NowMilliseconds() : 0) & 0x7FFFFF) / 100;
  unsigned long id = request_id;
  switch (code) {
    case kPduGetRequest:
      // A line longer than 128 characters is cut short by snprintf.
      std::snprintf(line, sizeof(line), "> %04d %05ld GET REQ     reqID = 0x%08lX\n", Raise(sent_), stamp, id);
      break;
    case kPduGetNextRequest:
      std::snprintf(line, sizeof(line), "> %04d %05ld GETNEXT REQ reqID = 0x%08lX\n", Raise(sent_), stamp, id);
      break;
    case kPduSetRequest:
      std::snprintf(line, sizeof(line), "> %04d %05ld SET REQ     reqID = 0x%08lX\n", Raise(sent_), stamp, id);
      break;
    case kPduGetResponse:
      std::snprintf(line, sizeof(line), "< %04d %05ld GET RESP    reqID = 0x%08lX\n", Raise(received_), stamp, id);
      break;
    case kPduTrap:
      std::snprintf(line, sizeof(line), "< %04d %05ld TRAP             \n", Raise(traps_), stamp);
      break;
    case kMibError:
      std::snprintf(line, sizeof(line), "< %04d %05ld MIB ERROR   reqID = 0x%08lX\n", Raise(received_), stamp, id);
      break;
    case kMibUnexpectedAnswer:
      std::snprintf(line, sizeof(line), "< %04d %05ld UNEPECTED PACKET reqID = 0x%08lX\n", Raise(received_), stamp, id);
      break;
    case kMibNoMemory:
      std::snprintf(line, sizeof(line), "< %04d %05ld NO MEMORY   reqID = 0x%08lX\n", Raise(received_), stamp, id);
      break;
    // Any other code is printed as an error with its number and counts as received.
    default:
      std::snprintf(line, sizeof(line), "< %04d %05ld OTHER ERROR  reqID = 0x%08lX( Result = %ld )\n",
                    Raise(received_), stamp, id, static_cast<long>(code));
      break;
  }
  return line;
}

void TraceLog::Trace(int32_t code, uint32_t request_id) {
  if (!enabled_ || !sink_) return;
  sink_->Write(Format(code, request_id).c_str());
}

int32_t AnswerTraceCode(int32_t result) {
  // An answer with result 0 is traced as a GetResponse, and the time-out gets its own trace code;
  // other results pass through unchanged.
  if (result == 0) return kPduGetResponse;
  if (result == kMibTimedOut) return kTraceTimeout;
  return result;
}

}  // namespace zp
