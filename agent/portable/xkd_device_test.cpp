// The job-language device against a fake port on an injected clock: the printer's answers
// are scripted per test, the converter is the real one (its portable core).
#include "agent/portable/xkd_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/agent_object_fakes.h"
#include "agent/tests/agent_test_fakes.h"
#include "agent/tests/busy_end_pool.h"
#include "agent/tests/printer_addresses.h"
#include "agent/tests/xkd_device_fakes.h"
#include "agent/portable/device_registry.h"
#include "agent/portable/pending_reply.h"
#include "agent/portable/qn_agent.h"
#include "agent/portable/xkd_reply_buffer.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/status_codes.h"
#include "tests/support/portable/seen.h"

namespace zp {
namespace {

using testing::CoreParser;
using testing::FakeClock;
using testing::FakeHost;
using testing::FakePort;
using testing::FakePrinter;

const std::string kUel = "\x1b%-12345X";
const char* const kXkdId = testing::kFakeXkdDeviceId;

// Status events: "code/flags".
class StatusLog final : public QNEventSink {
 public:
  int Notify(QNSubscriberList*, uint32_t event, const char*, uint32_t, uint32_t result,
             uint32_t n, const PropertyList* lists) override {
    if (event == kEventStatus && n > 0 && lists[0].count > 0)
      lines.push_back(std::to_string(lists[0].values[0].value) + "/" + std::to_string(result));
    return 0;
  }
  bool IsSame(const QNEventSink& other) const override { return &other == this; }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::vector<std::string> lines;
};

DeviceAddressPair Lpt1() { return testing::LptAddress(1); }

std::string StatusReport(uint32_t code, bool online) {
  return "@PJL USTATUS DEVICE\r\nXKD CODE=" + std::to_string(code) +
         "\r\nDISPLAY=\"X\"\r\nONLINE=" + (online ? "TRUE" : "FALSE") + "\r\n\f";
}

const std::string kReportsOnText = std::string("\0\0", 2) + kUel + "@PJL XKDMODE\r\n" +
                                   "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n"
                                   "@PJL USTATUS TIMED=30\r\n@PJL INFO STATUS\r\n" + kUel;
const std::string kReportsOffText = kUel + "@PJL XKDMODE\r\n" +
                                    "@PJL USTATUS DEVICE=OFF\r\n@PJL USTATUS JOB=OFF\r\n"
                                    "@PJL USTATUS TIMED=0\r\n" + kUel;

// A printer's answer to the command text a host wrote: each echo line echoed (its text in
// lower case with lower_echoes) and the copies variable with `copies`, in the order of the lines, each
// answer ending with a form feed. Other inquiries go unanswered.
std::string AnswerTo(const std::string& written, const std::string& copies,
                     bool lower_echoes = false) {
  std::string answer;
  for (size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const size_t command = written.find("@PJL", at);
    if (command >= end) continue;
    std::string line = written.substr(command, end - command);
    if (line.rfind("@PJL ECHO ", 0) == 0) {
      for (size_t i = 10; lower_echoes && i < line.size(); ++i)
        line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
      answer += line + "\r\n\f";
    } else if (line == "@PJL DINQUIRE COPIES") {
      answer += line + "\r\n" + copies + "\r\n\f";
    }
  }
  return answer;
}

class XkdDeviceTest : public ::testing::Test {
 protected:
  XkdDeviceTest() {
    printer.clock = &clock;
    device = std::make_unique<QNXkdDevice>(clock, Lpt1(), "XKD", std::make_unique<FakePort>(printer),
                                           parser, host);
    device->SetDeviceHandle(0x80010001);
  }
  ~XkdDeviceTest() override {
    device->Unsubscribe(log);
    device.reset();
    EXPECT_EQ(printer.faults, 0) << "a port call on a closed port or a wrong handle";
  }
  void Subscribe() { device->Subscribe(&log, nullptr, 0xFFFFFFFF, 0); }

  // A read request answered through a recording transport: {status, lists described}.
  std::pair<int32_t, std::string> Read(const std::vector<PropertyList>& lists) {
    OwnedReply reply =
        testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 0,
                                testing::Lists(static_cast<uint32_t>(lists.size()), lists.data()));
    const int32_t r = device->GetPrinterData(reply);
    if (r != 0) return {r, "not taken"};
    const auto sent = transport.Take();
    if (sent.size() != 1) return {0, "replies: " + std::to_string(sent.size())};
    return {sent[0].status, testing::DescribeLists(sent[0].bytes)};
  }

  FakeClock clock{5000};
  FakePrinter printer;
  CoreParser parser;
  FakeHost host{clock};
  StatusLog log;
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  std::unique_ptr<QNXkdDevice> device;
};

TEST(XkdDeviceId, FieldsModelCodesAndKinds) {
  struct Case {
    const char* id;
    const char* model;
    const char* command_set;
    bool xkd;
    uint8_t socket;
  };
  const Case cases[] = {
      {"MFG:K;CMD:XKD,PJL;MDL:VLP-T80;", "VLP-T80", "XKD,PJL", true, ' '},
      {"MANUFACTURER:K;COMMAND SET:DQTP,Admin=0x1F;MODEL:NX-1;", "NX-1", "DQTP,Admin=0x1F", false, 0x1F},
      {"COMMAND SET:DQTP,ADMIN=0x2a;MDL:NX-2", "NX-2", "DQTP,ADMIN=0x2a", false, 0x2A},
      {"CMD:PCL;MODEL:VLP-T42 II;", "VLP-T42 II", "PCL", true, ' '},
      {"CMD:PCL;MDL:OTHER;", "OTHER", "PCL", false, ' '},
      {"CLS:PRINTER;CMDX:XKD;MDLX:VLP-T80", "", "", false, ' '},  // other keys are ignored
      {"", "", "", false, ' '},
  };
  for (const Case& c : cases) {
    const PrinterDeviceId id = ParseDeviceId(c.id, std::strlen(c.id));
    EXPECT_EQ(id.model, c.model) << c.id;
    EXPECT_EQ(id.command_set, c.command_set) << c.id;
    EXPECT_EQ(IsXkdDeviceId(id), c.xkd) << c.id;
    EXPECT_EQ(ControlProtocolSocket(id.command_set), c.socket) << c.id;
  }
  const std::string long_model = "MDL:" + std::string(100, 'M') + ";";
  EXPECT_EQ(ParseDeviceId(long_model.c_str(), long_model.size()).model.size(), 63u);
  EXPECT_EQ(ModelCode("VLP-T90EX"), 0x202);
  EXPECT_EQ(ModelCode("VLP-T90"), 0x201);
  EXPECT_EQ(ModelCode("VLP-T21"), 0x20C);
  EXPECT_EQ(ModelCode("VLP-T61"), 0x232);
  EXPECT_EQ(ModelCode("NX-1"), 0);
  EXPECT_EQ(HexValue("1fz", 3), 0x1Fu);
  EXPECT_EQ(HexValue("A", 2), 0xAu);
  EXPECT_EQ(XkdPollInterval(1), 5000u);
  EXPECT_EQ(XkdPollInterval(5), 60000u);
  EXPECT_EQ(XkdPollInterval(99), 60000u);
}

// The three kinds of printer, a port that cannot be opened, and a port held by a print job.
TEST_F(XkdDeviceTest, Identity) {
  struct Case {
    const char* id;
    bool supported;
    uint16_t kind;
    uint8_t socket;
    const char* model;
    const char* kind_text;
  };
  const Case cases[] = {
      {kXkdId, true, kAddressLocalJobLanguage, 0, "VLP-T80", "XKD"},
      {"CMD:DQTP,Admin=0x1F;MDL:NX-1;", true, kAddressLocalControlProtocol, 0x1F, "NX-1", "DQTP"},
      {"CMD:DQTP;MDL:NX-1;", true, kAddressLocalControlProtocol, ' ', "NX-1", "DQTP"},
      {"CMD:PCL;MDL:OTHER;", true, kAddressLocalUnidentified, 0, "", ""},
      {kXkdId, false, kAddressLocalUnidentified, 0, "", ""},
  };
  for (const Case& c : cases) {
    printer.device_id = c.id;
    printer.id_supported = c.supported;
    DiscoveredDevice record{};
    ASSERT_EQ(testing::ReadIdentityAtOnce(*device, &record), 0) << c.id;
    const DeviceAddressPair a = LoadDeviceAddressPair(record.address);
    EXPECT_EQ(a.kind, c.kind) << c.id;
    EXPECT_EQ(a.Family(), 0x9707) << c.id;
    EXPECT_EQ(a.Data()[0], 1) << c.id;
    EXPECT_EQ(a.Data()[1], c.socket) << c.id;
    EXPECT_STREQ(record.model, c.model) << c.id;
    EXPECT_STREQ(record.kind, c.kind_text) << c.id;
    EXPECT_FALSE(printer.open) << "the port is closed again";
  }
  printer.open_error = 32;
  DiscoveredDevice record{};
  EXPECT_EQ(testing::ReadIdentityAtOnce(*device, &record), kXkdPortBusy);

  // Known model, then a print job takes the port: answered without touching it.
  printer.open_error = 0;
  printer.device_id = kXkdId;
  printer.id_supported = true;
  ASSERT_EQ(testing::ReadIdentityAtOnce(*device, &record), 0);
  device->ReleasePort(Lpt1());
  const int touches = printer.port_touches;
  ASSERT_EQ(testing::ReadIdentityAtOnce(*device, &record), 0);
  EXPECT_EQ(LoadDeviceAddressPair(record.address).kind, kAddressLocalJobLanguage);
  EXPECT_STREQ(record.model, "VLP-T80");
  EXPECT_STREQ(record.kind, "XKD");
  EXPECT_EQ(printer.port_touches, touches);
}

// Reports go on with the first subscriber (exact bytes) and off with the last, and the port
// is closed then. A printer that is not a job-language printer is left closed.
TEST_F(XkdDeviceTest, ReportsFollowSubscribers) {
  Subscribe();
  EXPECT_TRUE(printer.open);
  EXPECT_TRUE(device->ReportsOn());
  EXPECT_EQ(printer.TakeWritten(), kReportsOnText);
  device->Unsubscribe(log);
  EXPECT_EQ(printer.TakeWritten(), kReportsOffText);
  EXPECT_FALSE(printer.open);
  EXPECT_FALSE(device->ReportsOn());

  printer.device_id = "CMD:PCL;MDL:OTHER;";
  Subscribe();
  EXPECT_FALSE(printer.open);
  EXPECT_EQ(printer.TakeWritten(), "");
  device->Poll(1);
  EXPECT_EQ(log.Take(), std::vector<std::string>{});  // status 0 was already the status
  EXPECT_FALSE(printer.open);
}

// Reports read at the level's interval (or at once when forced), split anywhere across reads;
// silence for more than 60 s clears the status and re-initialises the printer.
TEST_F(XkdDeviceTest, StatusReportsAndSilence) {
  printer.reads = {StatusReport(10001, true)};
  Subscribe();
  printer.TakeWritten();
  device->Poll(1);  // forced by the subscription
  EXPECT_EQ(log.Take(), std::vector<std::string>{"10001/" + std::to_string(MapStatusCode(10001, 3))});

  // A report split in three reads, with a code that has no online state before it.
  const std::string report = "@PJL USTATUS DEVICE\r\nXKD CODE=10002\r\n\f" + StatusReport(40021, false);
  printer.reads = {report.substr(0, 10), report.substr(10, 40), report.substr(50)};
  clock.Advance(4000);
  device->Poll(1);
  EXPECT_EQ(log.Take(), std::vector<std::string>{}) << "not yet 5000 ms";
  clock.Advance(1000);
  device->Poll(1);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"40021/" + std::to_string(MapStatusCode(40021, 4))});

  // Silence: polls every 5 s find nothing until more than 60 s have passed.
  const uint32_t silent_from = clock.Now();
  while (clock.Now() - silent_from <= kXkdSilenceMs) {
    device->Poll(1);
    EXPECT_EQ(log.Take(), std::vector<std::string>{});
    clock.Advance(5000);
  }
  printer.TakeWritten();
  const int opens = printer.opens;
  device->Poll(1);
  // The base poll may resend the old status first (unchanged for 60 s); then it is cleared.
  const std::vector<std::string> events = log.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "0/0");
  EXPECT_EQ(printer.TakeWritten(), kReportsOffText + kReportsOnText);
  EXPECT_EQ(printer.opens, opens + 1) << "the port was re-opened";
  EXPECT_TRUE(device->ReportsOn());
}

// Garbage, a block the converter rejects, and a flood without form feeds end the reading.
TEST_F(XkdDeviceTest, BadInputEndsTheReading) {
  Subscribe();
  std::string garbage(70000, 'x');
  garbage[5] = '\0';
  printer.reads = {std::string("\xff\x01@PJL INFO STATUS\r\nXKD CODE=", 30), garbage,
                   garbage, StatusReport(10001, true)};
  const uint32_t start = clock.Now();
  device->Poll(1);
  EXPECT_LT(clock.Now() - start, 30000u);
  device->Poll(1);
  device->Poll(1);
  // Noise longer than any reply, ended by a form feed, does not hide the report behind it.
  log.Take();
  printer.reads = {std::string(20000, 'g') + "\f" + StatusReport(10005, true)};
  clock.Advance(5000);
  device->Poll(1);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"10005/" + std::to_string(MapStatusCode(10005, 3))});

  // Whatever was dropped, the next clean report is read.
  printer.reads.clear();
  printer.reads.push_back(StatusReport(10003, true));
  for (int i = 0; i < 60 && log.lines.empty(); ++i) {
    clock.Advance(1000);
    device->Poll(1);
  }
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back().substr(0, 6), "10003/");
}

// A read sends inquiries between its echoes, collects until the end echo (in any case),
// reports a status that came in between, picks the answers, and fills what did not come
// with calibration texts or "?".
TEST_F(XkdDeviceTest, ReadCollectsUntilTheEcho) {
  Subscribe();
  printer.TakeWritten();
  printer.on_write = [&](const std::string& text) {
    if (text.find("@PJL ECHO GET PROP END") == std::string::npos) return;
    const std::string echoes = AnswerTo(text, "", true);
    const size_t end_echo = echoes.find('\f') + 1;
    printer.reads = {echoes.substr(0, end_echo),
                     "@PJL INFO STATUS\r\nXKD CODE=10000\r\nONLINE=TRUE\r\n\f@PJL USTA",
                     "", "TUS DEVICE\r\nXKD CODE=10023\r\nONLINE=TRUE\r\n\f",
                     echoes.substr(end_echo)};
  };
  host.texts["LPT1:|CALIBRATION:MAGENTA"] = "M-DATA";
  PropertyValue copies = {kValueNumber, 4, 5};
  const std::vector<PropertyList> asked = {{prop::kStatusCode, 0, 0, nullptr},
                                           {prop::kTonerMagenta, 0, 0, nullptr},
                                           {prop::kTonerCyan, 0, 0, nullptr},
                                           {0x40001, 0, 1, &copies}};
  const auto [status, lists] = Read(asked);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lists, "#65539: n10023(type 1) | #221: tM-DATA | #222: t? | #262145: t?");
  const std::string sent = printer.TakeWritten();
  EXPECT_EQ(sent.find(kUel + "@PJL XKDMODE\r\n@PJL ECHO GET PROP START "), 0u);
  EXPECT_NE(sent.find("@PJL INFO STATUS"), std::string::npos);
  EXPECT_NE(sent.find("@PJL ECHO GET PROP END "), std::string::npos);
  EXPECT_EQ(sent.find("@PJL DEFAULT"), std::string::npos) << "a read sets nothing";
  EXPECT_EQ(sent.find("@PJL SET"), std::string::npos) << "a read sets nothing";
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "10000/" + std::to_string(MapStatusCode(10000, 3)),
                            "10023/" + std::to_string(MapStatusCode(10023, 3))}));
}

// A read is answered with what the printer sent for it alone. Ahead of its reply the port
// can hold the late reply of a read that timed out (with that read's echo) or a status
// report that waited there; neither answers it, and a value its own reply did not give is
// "?". The read after it is answered with its own reply in turn.
TEST_F(XkdDeviceTest, AReadIsAnsweredOnlyWithItsOwnReply) {
  struct Case {
    const char* name;
    bool earlier_read_timed_out;
    bool in_one_port_read;  // what waited and this read's reply come in one port read
    bool old_report;
  };
  const Case cases[] = {
      {"an earlier read's late reply, then this read's", true, false, false},
      {"both in one port read", true, true, false},
      {"an old status report, the status inquiry unanswered", false, false, true},
  };
  const std::vector<PropertyList> asked = {{prop::kStatusCode, 0, 0, nullptr},
                                           {0x40010, 0, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string waiting = c.old_report ? StatusReport(10023, true) : "";
    if (c.earlier_read_timed_out) {
      // The printer takes the read's text but answers only when the next read has written.
      printer.on_write = [&](const std::string& text) { waiting += AnswerTo(text, "1"); };
      EXPECT_EQ(Read(asked).first, -1121);
    }
    printer.on_write = [&](const std::string& text) {
      const std::string own = AnswerTo(text, "7");
      printer.reads = c.in_one_port_read ? std::deque<std::string>{waiting + own}
                                         : std::deque<std::string>{waiting, own};
    };
    EXPECT_EQ(Read(asked), std::make_pair(0, std::string("#65539: t? | #262160: t7")));
    printer.on_write = [&](const std::string& text) {
      printer.reads.push_back(AnswerTo(text, "9"));
    };
    EXPECT_EQ(Read(asked), std::make_pair(0, std::string("#65539: t? | #262160: t9")));
    printer.reads.clear();
  }
}

// Without the echo the read ends after 20000 ms with -1121 and the request's own lists, even
// under a flood of text without form feeds.
TEST_F(XkdDeviceTest, ReadTimesOut) {
  for (const std::string& chunk : {std::string(), std::string(4095, 'z')}) {
    printer.on_write = [&](const std::string&) {
      for (int i = 0; i < 400; ++i) printer.reads.push_back(chunk);
    };
    const uint32_t start = clock.Now();
    const std::vector<PropertyList> asked = {{prop::kStatusCode, 0, 0, nullptr}};
    const auto [status, lists] = Read(asked);
    EXPECT_EQ(status, -1121);
    EXPECT_EQ(lists, "#65539:");
    EXPECT_GE(clock.Now() - start, kXkdCollectMs);
    EXPECT_LT(clock.Now() - start, kXkdCollectMs + 1200);
    EXPECT_FALSE(printer.open) << "closed again";
    printer.reads.clear();
  }
}

// A read that waited in the device's queue (behind another client's collect of a silent
// printer) collects only until its request is as old as the dispatcher lets a request
// get: its client's transport gives up 30 s after sending it, so a full 20 s collect begun
// at 15 s would answer nobody. A printer that answers in that time still answers it.
TEST_F(XkdDeviceTest, AReadThatWaitedItsTurnCollectsOnlyUntilItsRequestIsTooOld) {
  struct Case {
    const char* name;
    uint32_t age_at_turn;  // ms since the request was received
    bool printer_answers;
    int32_t status;
    uint32_t collect_at_least, collect_below;  // ms the collect took
  };
  const Case cases[] = {
      {"fresh, silent printer", 0, false, -1121, kXkdCollectMs, kXkdCollectMs + 1200},
      {"waited 15 s, silent printer", 15000, false, -1121, 5000, 6200},
      {"waited 19.9 s, silent printer", 19900, false, -1121, 100, 1300},
      {"waited 20 s, silent printer", 20000, false, -1121, 0, 1200},
      {"waited 19.9 s, printer answers", 19900, true, 0, 0, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.on_write = [&](const std::string& text) {
      if (c.printer_answers) printer.reads = {AnswerTo(text, "3")};
    };
    const uint32_t received = clock.Now();
    clock.Advance(c.age_at_turn);
    const uint32_t start = clock.Now();
    const PropertyList asked = {0x40010, 0, 0, nullptr};
    // The device's work runs at once here: the request's turn is now.
    ASSERT_EQ(device->GetPrinterData(testing::Owner(testing::NewClientReply(
                  endpoint, QNRQ_GET_PRINTER_DATA, received, 0, 0, testing::Lists(1, &asked)))),
              0);
    const auto sent = transport.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, c.status);
    if (c.printer_answers) {
      EXPECT_EQ(testing::DescribeLists(sent[0].bytes), "#262160: t3");
    }
    EXPECT_GE(clock.Now() - start, c.collect_at_least);
    EXPECT_LT(clock.Now() - start, c.collect_below);
    printer.reads.clear();
  }
}

// A print job takes the port: it is closed, polls leave it alone and requests are refused;
// handing it back re-opens it, switches reports on and forces the next status.
TEST_F(XkdDeviceTest, ReleaseAndReclaim) {
  printer.reads = {StatusReport(10001, true)};
  Subscribe();
  device->Poll(0);
  log.Take();
  printer.TakeWritten();
  device->ReleasePort(Lpt1());
  EXPECT_FALSE(printer.open);
  const int touches = printer.port_touches;
  clock.Advance(100000);
  device->Poll(0);
  EXPECT_EQ(printer.port_touches, touches);
  const std::vector<PropertyList> asked = {{prop::kStatusCode, 0, 0, nullptr}};
  EXPECT_EQ(Read(asked).first, kXkdPortBusy);
  OwnedReply reply = testing::NewClientReply(endpoint, QNRQ_SET_PRINTER_DATA, clock.Now(), 0, 0,
                                             testing::Lists(1, asked.data()));
  EXPECT_EQ(device->SetPrinterData(reply), 0);
  const auto refused = transport.Take();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, kXkdPortBusy);
  EXPECT_EQ(printer.port_touches, touches);

  log.Take();
  device->ReclaimPort(Lpt1());
  EXPECT_TRUE(printer.open);
  EXPECT_EQ(printer.TakeWritten(), kReportsOnText);
  printer.reads = {StatusReport(10001, true)};
  device->Poll(0);  // forced: the same status is sent again
  EXPECT_EQ(log.Take().size(), 1u);
}

// A write sends the settings to a job-language printer and is refused for other printers.
TEST_F(XkdDeviceTest, WriteSendsTheSettings) {
  PropertyValue value = {kValueText, 4, reinterpret_cast<uintptr_t>("TEST")};
  const PropertyList lists[] = {{prop::kEcho, 0, 1, &value}};
  auto write = [&]() {
    OwnedReply reply = testing::NewClientReply(endpoint, QNRQ_SET_PRINTER_DATA, clock.Now(), 0, 0,
                                               testing::Lists(1, lists));
    EXPECT_EQ(device->SetPrinterData(reply), 0);
    const auto sent = transport.Take();
    return sent.size() == 1 ? sent[0].status : -1;  // the one reply's status
  };
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(printer.TakeWritten(), kUel + "@PJL XKDMODE\r\n@PJL ECHO TEST\r\n" + kUel);
  EXPECT_FALSE(printer.open);
  printer.device_id = "CMD:PCL;MDL:OTHER;";
  EXPECT_EQ(write(), kXkdPortBusy);
  EXPECT_EQ(printer.TakeWritten(), "");
}

// The device's port work on a thread of its own, against a printer that never answers: the
// device's clock stands still (the port's read time-outs and the pauses spend another), so
// a collect ends only when the device goes.
class XkdSilentPrinterTest : public ::testing::Test {
 protected:
  XkdSilentPrinterTest() { printer.clock = &port_time; }
  std::unique_ptr<QNXkdDevice> NewDevice(const DeviceAddressPair& address) {
    return std::make_unique<QNXkdDevice>(clock, address, kDeviceKindXkd,
                                         std::make_unique<FakePort>(printer), parser, host,
                                         MakeThreadWorkQueue());
  }
  // A read of the status of the client ("CLIENT", 2001), numbered by its sequence, of the
  // object `handle` names.
  OwnedReply NewRead(uint32_t sequence, uint32_t handle = 0) {
    return testing::NewClientReply(endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), handle, sequence,
                                   testing::Lists(1, &asked));
  }
  // True once a collect has spent 10 s of the port's time.
  auto CollectUnderWay() {
    return testing::WaitUntil([&] {
      return test::Seen(port_time.Now() >= 15000) << "port time " << port_time.Now() << " ms";
    });
  }

  FakeClock clock{5000};
  FakeClock port_time{5000};
  FakePrinter printer;
  CoreParser parser;
  FakeHost host{port_time};
  testing::FakeTransport transport;
  std::shared_ptr<AgentEndpoint> endpoint = std::make_shared<AgentEndpoint>(transport, 0x1234);
  const PropertyList asked{prop::kStatusCode, 0, 0, nullptr};
};

TEST_F(XkdSilentPrinterTest, CollectLeavesTheCallerAndEndsWhenTheDeviceGoes) {
  auto device = NewDevice(Lpt1());
  EXPECT_EQ(device->GetPrinterData(testing::Owner(NewRead(1))), 0);
  EXPECT_EQ(device->GetPrinterData(testing::Owner(NewRead(2))), 0);
  // The first collect waits for the printer; nobody is answered yet, and the second read
  // waits its turn.
  EXPECT_TRUE(CollectUnderWay());
  EXPECT_TRUE(transport.Sent().empty());

  device.reset();  // the collect ends after its read; the queued read is not run
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param(), 1u);
  EXPECT_EQ(sent[0].status, kAgentNotAvailable);
  EXPECT_EQ(sent[1].Param(), 2u);
  EXPECT_EQ(sent[1].status, kAgentNotAvailable);
  EXPECT_FALSE(printer.open);
  EXPECT_EQ(printer.faults, 0);
}

// A client reading a silent printer goes away while its collect waits: nobody is left to
// answer, so the collect ends, and the next client's read gets the port (before, it waited
// the whole 20 s of a collect nobody wanted, and its own answer came after its client's
// transport had given up).
TEST_F(XkdSilentPrinterTest, CollectOfAClientThatWentEndsForTheNextRead) {
  std::atomic<int> inquiries{0};
  printer.on_write = [&](const std::string& text) {
    if (text.find("@PJL ECHO GET PROP END") != std::string::npos) ++inquiries;
  };
  auto device = NewDevice(Lpt1());
  EXPECT_EQ(device->GetPrinterData(testing::Owner(NewRead(1))), 0);
  EXPECT_EQ(
      device->GetPrinterData(testing::Owner(testing::NewClientReply(
          endpoint, QNRQ_GET_PRINTER_DATA, clock.Now(), 0, 2, testing::Lists(1, &asked), "OTHER"))),
      0);
  EXPECT_TRUE(CollectUnderWay());
  EXPECT_EQ(inquiries.load(), 1);

  transport.SetDead(testing::Address("CLIENT", 2001));
  testing::WaitUntil([&] { return inquiries >= 2; });
  EXPECT_EQ(inquiries.load(), 2) << "the next client's read did not get the port";
  EXPECT_TRUE(transport.Sent().empty()) << "the client that went is not answered";

  device.reset();  // the second collect ends with the device
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param(), 2u);
  EXPECT_EQ(sent[0].status, kAgentNotAvailable);
  EXPECT_EQ(printer.faults, 0);
}

// A print job takes the port while a poll reads the status of a printer silent for longer
// than the silence limit: the poll leaves the port as it is (no reports switched off, no
// re-open), and the port is closed for the job.
TEST_F(XkdSilentPrinterTest, PollThatAReleaseInterruptsLeavesThePortToTheJob) {
  QNXkdDevice* watched = nullptr;
  std::atomic<bool> released{false}, freed{false};
  printer.on_read = [&] {
    if (released.exchange(true)) return;
    clock.Advance(kXkdSilenceMs + 10000);  // the printer has been silent beyond the limit
    watched->ReleasePortThen(Lpt1(), [&] { freed = true; });
  };
  auto device = NewDevice(Lpt1());
  watched = device.get();
  StatusLog log;
  device->Subscribe(&log, nullptr, kEventStatus, 0);
  device->Poll(0);
  ASSERT_TRUE(testing::WaitUntil([&] { return freed.load(); })) << "the port was never freed";

  EXPECT_EQ(printer.opens, 1) << "the port was opened again for the silence";
  EXPECT_EQ(printer.TakeWritten(), kReportsOnText);
  EXPECT_FALSE(printer.open);
  EXPECT_EQ(printer.faults, 0);
  device.reset();
}

// The agent stops while a job-language printer is silent in the middle of a client's
// collect: the stop does not wait for the collect (the device's clock stands still), which
// ends after its port read; the client is answered once.
TEST_F(XkdSilentPrinterTest, AgentStopsInTheMiddleOfACollect) {
  testing::FakeAgentHost agent_host;
  testing::FakePortHost ports;
  ports.ports = {{"LPT1:", "Local Monitor", 1}};
  ports.monitors["Local Monitor"] = {1, 0x9707, "LPT%d:"};
  DeviceFactory factory;
  factory.Register(kDeviceKindXkd, kHandleKindXkd,
                   [&](const DeviceAddressPair& address) { return NewDevice(address); });
  QNAgent agent(clock, agent_host, ports, factory);
  ASSERT_GE(agent.Start(), 0);
  DeviceAddressPair pair{};
  ASSERT_NE(agent.PortList().FindPortAddress("LPT1:", &pair), 0u);
  pair.kind = kAddressLocalJobLanguage;
  uint8_t info[240] = {};
  ASSERT_EQ(agent.OpenPort(testing::Address("CLIENT", 2001), pair, kDeviceKindXkd, info), 0);

  EXPECT_EQ(agent.CarryOut(testing::Owner(NewRead(1, LoadLe32(info)))), 0);
  EXPECT_TRUE(CollectUnderWay());
  EXPECT_TRUE(transport.Sent().empty());

  agent.Stop();
  ASSERT_TRUE(agent.WaitForDeviceEnds(60000));
  const auto sent = transport.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, kAgentNotAvailable);
  EXPECT_FALSE(printer.open);
}

// A job-language device whose end the end pool cannot run at once, its one worker held or
// none started: the port it holds open (the spooler's jobs print through it) is closed as
// soon as the end pool gets to the end, once its worker is let go, or at the next tick of a
// device that shares the pool (which has the pool try again to start a worker); not for
// good.
TEST(XkdDeviceEnd, AnEndTheEndPoolHoldsClosesThePortOnceItRuns) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the end pool's worker held" : "no worker of the end pool starts");
    FakeClock clock{5000};
    FakePrinter printer, other_printer;
    printer.clock = other_printer.clock = &clock;
    CoreParser parser;
    FakeHost host{clock};
    std::atomic<bool> starts{held};
    DeviceWorkPool ends(1, testing::StartsWhen(starts));
    testing::HeldWorkers workers;
    if (held) {
      ASSERT_TRUE(workers.Hold(ends, 1));
    }
    StatusLog log;
    auto* device = new QNXkdDevice(clock, Lpt1(), kDeviceKindXkd,
                                   std::make_unique<FakePort>(printer), parser, host,
                                   MakeInlineWorkQueue(), ends);
    QNXkdDevice other(clock, testing::LptAddress(2), kDeviceKindXkd,
                      std::make_unique<FakePort>(other_printer), parser, host,
                      MakeInlineWorkQueue(), ends);
    device->Subscribe(&log, nullptr, kEventStatus, 0);
    ASSERT_TRUE(printer.open);
    std::atomic<bool> ended{false};
    device->End([&] { ended = true; });
    if (held) {
      workers.LetGo();
    } else {
      starts = true;
      other.Poll(1);
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return ended.load(); })) << "the device never ended";
    EXPECT_FALSE(printer.open) << "the port stayed open";
  }
}

}  // namespace
}  // namespace zp
