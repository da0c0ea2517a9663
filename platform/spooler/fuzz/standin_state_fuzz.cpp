// The stand-in spooler's state is written by other processes: any bytes in the mapping
// must give an error or a state every operation can work on, never a read or write out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/spooler/portable/standin_state.h"

using namespace zp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto state = std::make_unique<SpoolerState>();
  SpoolerState& s = *state;
  // The input overlays a valid header at the start of the printers, ports and jobs, so
  // that the checks pass and the operations see the fuzzed records.
  InitSpoolerState(s);
  size_t third = size / 3;
  std::memcpy(reinterpret_cast<uint8_t*>(&s.printers), data,
              third < sizeof(s.printers) ? third : sizeof(s.printers));
  std::memcpy(reinterpret_cast<uint8_t*>(&s.ports), data + third,
              third < sizeof(s.ports) ? third : sizeof(s.ports));
  std::memcpy(reinterpret_cast<uint8_t*>(&s.jobs), data + 2 * third,
              size - 2 * third < sizeof(s.jobs) ? size - 2 * third : sizeof(s.jobs));
  if (CheckSpoolerState(s) != 0) return 0;

  for (size_t i = 0; i < kMaxStandInPrinters; ++i) {
    const StandInPrinter& p = s.printers[i];
    if (!p.id) continue;
    uint16_t order[kMaxStandInJobs];
    size_t count = StandInJobsInOrder(s, p.id, order);
    for (size_t k = 0; k < count; ++k) {
      StandInJobPosition(s, order[k]);
      bool removed;
      ControlStandInJob(s, i, s.jobs[order[k]].id, kJobControlPause, kPrinterAccessUse, "u",
                        &removed);
    }
    if (count) MoveStandInJob(s, i, s.jobs[order[0]].id, 1, kPrinterAccessAdminister);
    const char* name = p.name;
    NewStandInJob job{"d", "u", "\\\\h", 1, 1, 0, {}};
    uint32_t id;
    AddStandInJob(s, name, job, &id);
    SetStandInPrinterField(s, name, "ports", "LPT1:");
    uint32_t removed_count;
    ControlStandInPrinter(s, i, kPrinterControlPurge, &removed_count);
    break;
  }
  AddStandInPrinter(s, "P", "", "", "LPT1:", "D");
  RemoveStandInPort(s, "LPT1:");
  return 0;
}
