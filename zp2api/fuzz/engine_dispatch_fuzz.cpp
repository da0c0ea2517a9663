// The manager engine as the desktop and the agent reach it: requests any process can post
// to the manager window (a private message with the printer atom's name and any lparam),
// the agent's notifications and its replies to property reads, job lists and job records
// (packed messages, unpacked and read as the agent access library reads them for its
// callbacks), the spooler's change broadcasts and the engine's timer. Each input is a
// sequence of steps over a fresh engine with two monitored printers; every fake is the
// engine tests' own, the printer records are whole records in memory, so a read or write
// outside a record, a message or a job list shows under AddressSanitizer.
//
// The first byte is the printers' category (as their records hold it); then each step is:
// kind (1 byte), length (1 byte, and a second, high byte when the kind has bit 7 set), then
// that many bytes of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "base/portable/error_numbers.h"
#include "base/portable/text_routines.h"
#include "contracts/portable/client_records.h"
#include "contracts/portable/message_types.h"
#include "qnapi/portable/reply_values.h"
#include "tests/support/portable/fuzz_steps.h"
#include "transport/portable/message_codec.h"
#include "zp2api/tests/fake_job_services.h"
#include "zp2api/tests/fake_monitor_services.h"
#include "zp2api/portable/job_tracking.h"
#include "zp2api/portable/manager_engine.h"

using namespace zp;

namespace {

constexpr WindowId kManager = 100;
// The engine's job calls to the agent: the job ids list and the level-4 record.
constexpr uint32_t kJobLevelIds = 0;
constexpr uint32_t kJobLevelRecord = 4;

// A whole printer record in memory, read and written as the shared record is. The two
// records are kept between inputs (each is 913,732 bytes): Clear empties what an input can
// have used (the head, the counts and the printer-side entries in use) instead of the
// whole record, and the engine's first spooler load clears the spooler entries itself.
class WholeRecord : public MonitorRecordStore {
 public:
  bool Update(const std::function<void(MonitorRecord&)>& change) override {
    MonitorRecord f;
    f.server_name = FieldText(r.server_name);
    f.selected_port = FieldText(r.selected_port);
    f.device_ports = FieldText(r.device_ports);
    f.category = r.category;
    f.attributes = r.attributes;
    f.status_flags = r.status_flags;
    f.error_count = r.error_count;
    f.status_code = r.status_code;
    f.options_text = FieldText(r.options_text);
    f.device_job_count = r.device_job_count;
    change(f);
    StoreFieldText(r.server_name, sizeof r.server_name, f.server_name);
    StoreFieldText(r.selected_port, sizeof r.selected_port, f.selected_port);
    StoreFieldText(r.device_ports, sizeof r.device_ports, f.device_ports);
    StoreFieldText(r.options_text, sizeof r.options_text, f.options_text);
    r.attributes = f.attributes;
    r.status_flags = f.status_flags;
    r.error_count = f.error_count;
    r.status_code = f.status_code;
    if (f.device_job_count == 0 && r.device_job_count != 0 &&
        r.device_job_count <= kMaxDeviceJobs)
      std::memset(r.device_jobs, 0, sizeof(r.device_jobs[0]) * r.device_job_count);
    r.device_job_count = f.device_job_count;
    return true;
  }
  bool UpdateWhole(const std::function<void(ZX_PrinterRecord&)>& change) override {
    change(r);
    return true;
  }
  void Clear() {
    const uint32_t used = std::min<uint32_t>(r.device_job_count, kMaxDeviceJobs);
    std::memset(&r, 0, kPrinterRecordHeadSize);
    r.spooler_job_count = 0;
    std::memset(r.device_jobs, 0, sizeof(r.device_jobs[0]) * used);
    r.device_job_count = 0;
  }
  ZX_PrinterRecord r;
};

// Each record an allocation of its own, so that a write past one shows.
WholeRecord& Record(int index) {
  static WholeRecord* records[2] = {new WholeRecord, new WholeRecord};
  static bool cleared = [] {
    for (WholeRecord* record : records) std::memset(&record->r, 0, sizeof(ZX_PrinterRecord));
    return true;
  }();
  (void)cleared;
  return *records[index];
}

class Publisher : public RecordPublisher {
 public:
  int CreatePrinterRecord(const SpoolerPrinter& printer,
                          std::shared_ptr<MonitorRecordStore>* store) override {
    if (used >= 2) return -8;
    WholeRecord* record = &Record(used++);
    StoreFieldText(record->r.server_name, sizeof record->r.server_name, printer.server);
    record->r.attributes = printer.attributes;
    record->r.category = category;
    // Not owned: the records outlive every engine.
    *store = std::shared_ptr<MonitorRecordStore>(record, [](MonitorRecordStore*) {});
    return 0;
  }
  void WriteList(const std::vector<PublishedPrinter>&, WindowId) override {}
  int used = 0;
  uint32_t category = kCategoryControlProtocol;
};

class Atoms : public AtomTable {
 public:
  uint16_t Add(const std::string& name) override {
    for (Entry& e : entries)
      if (EqualNamesIgnoreCase(e.name.c_str(), name.c_str())) {
        ++e.references;
        return e.atom;
      }
    entries.push_back({name, static_cast<uint16_t>(0xC000 + entries.size()), 1});
    return entries.back().atom;
  }
  void Delete(uint16_t atom) override {
    for (Entry& e : entries)
      if (e.atom == atom && e.references > 0) --e.references;
  }
  struct Entry {
    std::string name;
    uint16_t atom;
    int references;
  };
  std::vector<Entry> entries;
};

class Drivers : public DriverSettings {
 public:
  std::string MonitorCommand(const std::string& driver) override {
    return driver == "Other" ? "" : "QNstmon.exe";
  }
};

EnumeratedPrinter Printer(const char* name, const char* server, const char* ports) {
  EnumeratedPrinter p;
  p.name = name;
  p.server = server;
  p.share = *server ? "share" : "";
  p.ports = ports;
  p.driver = "Zx";
  p.attributes = *server ? 0 : kPrinterAttributeLocal;
  return p;
}

// The printer names a request may carry: none, the two printers (one in another case),
// one the engine does not know.
const char* const kNames[] = {"", "Laser", "\\\\srv\\Color", "LASER", "Gone"};

struct World : FakeMonitorWorld {
  World()
      : programs(&session, &strings, "HOST", "alice", kSystemWindowsNT),
        tracker(JobTrackingServices{&job_spooler, &job_agent, &job_atoms, &programs, &windows,
                                    &ports, &clock, kManager,
                                    [](const RecordTime& t) { return t; }}) {
    windows.live = {kManager, 1, 2, 3};
    ports.setting = "LPT1:";
    ports.current = "LPT1:";
    agent.device_ports = "LPT1:,IP_10.0.0.9";
    spooler.printers = {Printer("Laser", "", "LPT1:"),
                        Printer("\\\\srv\\Color", "\\\\srv", "\\\\srv\\Color")};
    plugin.supported = {0x2000, 0x2001, 0x2002};
    EngineServices services{Services(kManager), &spooler, &drivers, &atoms, &publisher, "HOST",
                            &job_atoms};
    services.monitor.jobs = &tracker;
    engine = std::make_unique<ManagerEngine>(services);
  }
  ~World() { engine.reset(); }

  FakeJobSpooler job_spooler;
  FakeDeviceJobAgent job_agent;
  FakeJobAtoms job_atoms;
  FakeSession session;
  JobEndPrograms programs;
  JobTracker tracker;
  Drivers drivers;
  Atoms atoms;
  Publisher publisher;
  std::unique_ptr<ManagerEngine> engine;
};

// The step's bytes as one packed agent message.
bool Unpack(const uint8_t* data, size_t size, std::vector<uint8_t>* copy, UnpackedMessage* m) {
  copy->assign(data, data + size);  // exact bounds for the sanitizer
  return UnpackMessage(copy->data(), copy->size(), m) == 0;
}

PrinterMonitor* MonitorOf(World& world, uint8_t selector) {
  return world.engine->Find(kNames[1 + (selector & 1)]);
}

}  // namespace

// A quarantine of 8 MB instead of 256 MB: freed memory comes back soon, so an input does not
// fault in fresh pages for every allocation; a use of memory freed within the last 8 MB is
// still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int i = 0; i < 2; ++i) Record(i).Clear();
  World world;
  if (size > 0) world.publisher.category = data[0] % 8;
  if (world.engine->Start() < 0) return 0;
  const size_t first = size > 0 ? 1 : 0;
  zp::test::FuzzSteps steps(data + first, size - first);
  zp::test::FuzzStep next;
  std::vector<uint8_t> copy;
  // At most 48 steps an input, whatever its length: each timer step or spooler change
  // reloads the job lists.
  for (int n = 0; n < 48 && steps.Next(&next); ++n) {
    const uint8_t* step = next.data;
    const size_t length = next.length;
    switch (next.kind & 0x0F) {
      case 0: {  // a request posted to the manager window: message, printer, lparam
        if (length < 6) break;
        const uint32_t message = 0x1401 + step[0] % 0x2C;
        world.engine->Dispatch(message, kNames[step[1] % 5], LoadLe32(step + 2));
        break;
      }
      case 1:  // a job fetch: a global atom of the step's text, then its request
        if (length < 1) break;
        world.engine->Dispatch(
            ZXM_FETCH_DEVJOB, kNames[step[0] % 5],
            world.job_atoms.Add(std::string(reinterpret_cast<const char*>(step + 1), length - 1)));
        break;
      case 2: {  // an agent notification, as the agent access library hands it on
        UnpackedMessage m;
        if (length < 1 || !Unpack(step + 1, length - 1, &copy, &m)) break;
        PrinterMonitor* monitor = MonitorOf(world, step[0]);
        if (monitor == nullptr) break;
        const uint32_t bits = m.header.code - kNotifyCodeBit;
        if (bits & kEventAgent)
          monitor->OnNotification(monitor->agent_handle(), nullptr, kEventAgent, 0,
                                  m.header.result, 0, nullptr);
        else
          monitor->OnNotification(monitor->agent_handle(), ReplyText(&m), bits, m.header.param,
                                  m.header.result, m.list_count(), m.list_data());
        break;
      }
      case 3: {  // the reply to a property read
        UnpackedMessage m;
        if (length < 1 || !Unpack(step + 1, length - 1, &copy, &m)) break;
        if (PrinterMonitor* monitor = MonitorOf(world, step[0]))
          monitor->OnPropertyReply(monitor->agent_handle(), static_cast<int8_t>(step[0]) >> 1,
                                   m.list_count(), m.list_data());
        break;
      }
      case 4: {  // the reply to the job list request
        UnpackedMessage m;
        if (length < 1 || !Unpack(step + 1, length - 1, &copy, &m)) break;
        PrinterMonitor* monitor = MonitorOf(world, step[0]);
        if (monitor == nullptr) break;
        const JobRecords jobs = ReplyJobRecords(&m, 1, 2, 3, kJobLevelIds);
        int status = static_cast<int8_t>(step[0]) >> 1;
        if (status == 0 && !jobs.ok) status = -kErrorMalformedMessage;
        if (status != 0)
          world.tracker.OnDeviceJobList(*monitor, status, ReplyText(&m),
                                        static_cast<uint32_t>(ReplyValue(&m, 1)),
                                        static_cast<uint32_t>(ReplyValue(&m, 2)), nullptr);
        else
          world.tracker.OnDeviceJobList(*monitor, 0, ReplyText(&m), jobs.count, jobs.level,
                                        jobs.data);
        break;
      }
      case 5: {  // the reply to a job record request
        UnpackedMessage m;
        if (length < 1 || !Unpack(step + 1, length - 1, &copy, &m)) break;
        PrinterMonitor* monitor = MonitorOf(world, step[0]);
        if (monitor == nullptr) break;
        const JobRecords record = ReplyJobRecord(&m, 1, 2, kJobLevelRecord);
        int status = static_cast<int8_t>(step[0]) >> 1;
        if (status == 0 && !record.ok) status = -kErrorMalformedMessage;
        world.tracker.OnDeviceJobRecord(*monitor, status, ReplyText(&m),
                                        static_cast<uint32_t>(ReplyValue(&m, 1)),
                                        status == 0 ? record.data : nullptr);
        break;
      }
      case 6:  // time passes, the timer runs
        world.clock.now += length > 0 ? step[0] : 1;
        world.engine->TimerStep();
        break;
      case 7: {  // the spooler's jobs of the queues change: id, status, position, user
        world.job_spooler.jobs.clear();
        for (size_t i = 0; i + 8 <= length && world.job_spooler.jobs.size() < 16; i += 8) {
          SpoolerJobValues job;
          job.id = LoadLe16(step + i);
          job.status = LoadLe32(step + i + 2);
          job.position = step[i + 6];
          job.user = step[i + 7] & 1 ? "alice" : "bob";
          job.machine = step[i + 7] & 2 ? "\\\\HOST" : "\\\\OTHER";
          job.document = "doc";
          world.job_spooler.jobs.push_back(job);
        }
        world.engine->OnSpoolerStatus();
        break;
      }
      case 8:  // the spooler's printers change
        if (length > 0 && (step[0] & 1))
          world.spooler.printers.resize(1);
        else if (world.spooler.printers.size() < 3)
          world.spooler.printers.push_back(Printer("Third", "", "LPT2:"));
        world.engine->OnSettingChange("devices");
        break;
      case 9:  // the agent's device port list and the user's port choice change
        world.agent.device_ports.assign(reinterpret_cast<const char*>(step), length);
        world.ports.current = world.agent.device_ports.substr(0, world.agent.device_ports.find(','));
        break;
      default:
        break;
    }
  }
  world.engine->Stop();
  return 0;
}
