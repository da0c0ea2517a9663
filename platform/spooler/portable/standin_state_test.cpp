#include "platform/spooler/portable/standin_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zp {
namespace {

class StandInState : public testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<SpoolerState>();
    std::memset(state_.get(), 0, sizeof(SpoolerState));
    // The all-zero state must pass the check before the fixture can add its port and printer.
    ASSERT_EQ(CheckSpoolerState(s()), 0u);  // a fresh mapping is an empty spooler
    ASSERT_EQ(AddStandInPort(s(), "LPT1:", "Local Port", "Local Port", 1), 0u);
    ASSERT_EQ(AddStandInPrinter(s(), "Laser", "", "", "LPT1:", "Driver"), 0u);
  }
  SpoolerState& s() { return *state_; }
  // Looking up "laser" finds the printer added as "Laser", so printer lookup ignores case.
  size_t printer() { return static_cast<size_t>(FindStandInPrinter(s(), "laser")); }
  uint32_t Add(const char* user, uint32_t status = 0) {
    NewStandInJob job{"doc", user, "\\\\HOST", 10, 1, status, {}};
    uint32_t id = 0;
    EXPECT_EQ(AddStandInJob(s(), "Laser", job, &id), 0u);
    return id;
  }
  std::vector<uint32_t> Order() {
    uint16_t indices[kMaxStandInJobs];
    // StandInJobsInOrder fills indices into s().jobs in queue order and returns how many it wrote;
    // they are mapped to job ids here.
    size_t n = StandInJobsInOrder(s(), s().printers[printer()].id, indices);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(s().jobs[indices[i]].id);
    return ids;
  }
  std::unique_ptr<SpoolerState> state_;
};

TEST_F(StandInState, PrintersAndPortsRefuseWhatNtRefuses) {
  // The array's initializers run in order, so each call sees the earlier ones' effects: the
  // remote-port case adds \\x\p, and the later rename onto "\\X\P" then collides with it
  // regardless of case.
  struct Case {
    const char* what;
    uint32_t result;
    uint32_t expected;
  } cases[] = {
      {"same name in other case", AddStandInPrinter(s(), "LASER", "", "", "LPT1:", "D"),
       kErrorPrinterAlreadyExists},
      {"unknown port", AddStandInPrinter(s(), "P2", "", "", "LPT1:,LPT7:", "D"), kErrorUnknownPort},
      {"connection needs \\\\server", AddStandInPrinter(s(), "\\\\x\\p", "x", "", "LPT9:", "D"),
       kErrorInvalidName},
      {"connection's port is remote", AddStandInPrinter(s(), "\\\\x\\p", "\\\\x", "p", "LPT9:", "D"),
       kSpoolerOk},
      {"port in use", RemoveStandInPort(s(), "lpt1:"), kErrorBusy},
      {"rename onto another printer", RenameStandInPrinter(s(), "Laser", "\\\\X\\P"),
       kErrorPrinterAlreadyExists},
      {"name too long", RenameStandInPrinter(s(), "Laser", std::string(300, 'a').c_str()),
       kErrorInvalidParameter},
      {"unknown field", SetStandInPrinterField(s(), "Laser", "colour", "red"),
       kErrorInvalidParameter},
      {"bad number", SetStandInPrinterField(s(), "Laser", "status", "12x"), kErrorInvalidParameter},
      {"negative number", SetStandInPrinterField(s(), "Laser", "status", "-1"),
       kErrorInvalidParameter},
      {"number above 32 bits", SetStandInPrinterField(s(), "Laser", "attributes", "4294967296"),
       kErrorInvalidParameter},
      {"largest number", SetStandInPortField(s(), "LPT1:", "type", "0xffffffff"), kSpoolerOk},
      {"unknown printer", RemoveStandInPrinter(s(), "Nope"), kErrorInvalidPrinterName},
      {"unknown port", SetStandInPortField(s(), "LPT9:", "type", "4"), kErrorUnknownPort},
      {"unknown port field", SetStandInPortField(s(), "LPT1:", "speed", "9600"),
       kErrorInvalidParameter},
  };
  // The second "unknown port" case shows that one unknown name in a comma-separated port list
  // refuses the whole printer.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // The refused rename left the name as it was; a connection gets the network and shared
  // attributes even though its port LPT9: was never added.
  EXPECT_STREQ(s().printers[printer()].name, "Laser");  // nothing lost
  EXPECT_EQ(s().printers[FindStandInPrinter(s(), "\\\\x\\p")].attributes,
            kPrinterAttributeNetwork | kPrinterAttributeShared);
}

// Numbers as the tool's usage writes them: decimal, or hexadecimal written 0x...; a leading
// 0 is decimal, not octal.
TEST(StandInNumber, DecimalOrHexadecimalWritten0x) {
  // A refused text must leave the output untouched, which the 12345 sentinel checks; "010" parses
  // as ten and "08" as eight, so a leading 0 never means octal.
  struct Case {
    const char* text;
    bool taken;
    uint32_t value;
  } cases[] = {
      {"0", true, 0},
      {"2048", true, 2048},
      {"010", true, 10},
      {"08", true, 8},
      {"0x800", true, 0x800},
      {"0XfF", true, 255},
      {"0x0010", true, 16},
      {"4294967295", true, 4294967295u},
      {"0xffffffff", true, 4294967295u},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"00000000000004294967296", false, 0},
      {"0x", false, 0},
      {"0x0x5", false, 0},
      {"0xg", false, 0},
      {"12x", false, 0},
      {"ff", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"0x-1", false, 0},
      {"0x 1", false, 0},
  };
  for (const Case& c : cases) {
    // Any value other than 12345 after a refusal means the parser wrote before it failed.
    uint32_t value = 12345;
    EXPECT_EQ(ParseStandInNumber(c.text, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : 12345u) << c.text;
  }
}

TEST_F(StandInState, CancelPurgeAndPositionFollowTheQueue) {
  // Queue order follows the order of adding: a (already printing), then b, then c.
  uint32_t a = Add("ann", kJobStatusPrinting), b = Add("bob"), c = Add("ann");
  EXPECT_EQ(Order(), (std::vector<uint32_t>{a, b, c}));

  // Position 1 moves c to the head (c, a, b); position 3 puts it back last; with three jobs,
  // position 4 is refused, and Use access may not move jobs at all.
  ASSERT_EQ(MoveStandInJob(s(), printer(), c, 1, kPrinterAccessAdminister), 0u);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{c, a, b}));
  ASSERT_EQ(MoveStandInJob(s(), printer(), c, 3, kPrinterAccessAdminister), 0u);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{a, b, c}));
  EXPECT_EQ(MoveStandInJob(s(), printer(), c, 4, kPrinterAccessAdminister), kErrorInvalidParameter);
  EXPECT_EQ(MoveStandInJob(s(), printer(), c, 1, kPrinterAccessUse), kErrorAccessDenied);

  // removed starts true so each call must visibly clear or set it.
  bool removed = true;
  // A user controls its own jobs only; cancel of a printing job marks it first.
  EXPECT_EQ(ControlStandInJob(s(), printer(), b, kJobControlCancel, kPrinterAccessUse, "ANN",
                              &removed),
            kErrorAccessDenied);
  // "ANN" matches the owner "ann", so the user match ignores case; a printing job is only marked
  // deleting and stays queued.
  ASSERT_EQ(ControlStandInJob(s(), printer(), a, kJobControlCancel, kPrinterAccessUse, "ANN",
                              &removed),
            0u);
  EXPECT_FALSE(removed);
  EXPECT_TRUE(s().jobs[FindStandInJob(s(), s().printers[printer()].id, a)].status &
              kJobStatusDeleting);
  // With Administer access the owner check does not apply, and b, which is not printing, goes at
  // once.
  ASSERT_EQ(ControlStandInJob(s(), printer(), b, kJobControlCancel, kPrinterAccessAdminister,
                              "", &removed),
            0u);
  EXPECT_TRUE(removed);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{a, c}));
  // Advancing the job marked deleting removes it, leaving only c.
  ASSERT_EQ(AdvanceStandInJob(s(), "Laser", a, &removed), 0u);
  EXPECT_TRUE(removed);
  EXPECT_EQ(StandInJobCount(s(), s().printers[printer()].id), 1u);

  uint32_t purged = 0;
  Add("x");
  // The purge clears both c and the newly added job and reports 2 in purged.
  ASSERT_EQ(ControlStandInPrinter(s(), printer(), kPrinterControlPurge, &purged), 0u);
  EXPECT_EQ(purged, 2u);
  EXPECT_TRUE(Order().empty());
}

TEST_F(StandInState, JobAdvancesThroughItsStates) {
  uint32_t id = Add("ann", kJobStatusSpooling);
  // From spooling, three advances give status 0, then printing, then printed, and the job stays
  // queued each time.
  const uint32_t expected[] = {0, kJobStatusPrinting, kJobStatusPrinted};
  for (uint32_t status : expected) {
    bool removed = true;
    ASSERT_EQ(AdvanceStandInJob(s(), "Laser", id, &removed), 0u);
    EXPECT_FALSE(removed);
    EXPECT_EQ(s().jobs[FindStandInJob(s(), s().printers[printer()].id, id)].status, status);
  }
  // Restart sends a printed job again from its first page.
  bool removed = true;
  ASSERT_EQ(ControlStandInJob(s(), printer(), id, kJobControlRestart, kPrinterAccessAdminister,
                              "", &removed),
            0u);
  // The reference is read again after the advances below, which relies on the job keeping its slot
  // until it is removed.
  const StandInJob& job = s().jobs[FindStandInJob(s(), s().printers[printer()].id, id)];
  EXPECT_EQ(job.status, kJobStatusRestart);
  EXPECT_EQ(job.pages_printed, 0u);
  // The restart flag survives the next advance and is combined with printing.
  ASSERT_EQ(AdvanceStandInJob(s(), "Laser", id, &removed), 0u);  // prints again
  EXPECT_EQ(job.status, kJobStatusPrinting | kJobStatusRestart);
  ASSERT_EQ(AdvanceStandInJob(s(), "Laser", id, &removed), 0u);
  // The second advance after the restart prints the job out and removes it.
  ASSERT_EQ(AdvanceStandInJob(s(), "Laser", id, &removed), 0u);
  EXPECT_TRUE(removed);
}

TEST_F(StandInState, SpoiledStatesAreRefusedOrRepaired) {
  // Texts without their NUL are cut at the field's end.
  size_t index = printer();
  // Filling the name with 'x' removes its NUL; the check then repairs the state by cutting the
  // text one byte short of the field.
  std::memset(s().printers[index].name, 'x', sizeof(s().printers[0].name));
  ASSERT_EQ(CheckSpoolerState(s()), 0u);
  EXPECT_EQ(std::strlen(s().printers[index].name), sizeof(s().printers[0].name) - 1);

  // A wrong size makes the whole state invalid; InitSpoolerState restores it so that the next
  // check fails on the magic alone.
  s().size = 5;
  EXPECT_EQ(CheckSpoolerState(s()), kErrorInvalidData);
  InitSpoolerState(s());
  s().magic = 1;
  EXPECT_EQ(CheckSpoolerState(s()), kErrorInvalidData);
}

TEST_F(StandInState, InjectedFailuresCountDown) {
  // An injection counts down only for its own function name: GetJobA fails twice with 1722 and
  // then succeeds, while EnumJobsA is untouched; an error of 0 is refused.
  ASSERT_EQ(InjectStandInFailure(s(), "GetJobA", 1722, 2), 0u);
  EXPECT_EQ(TakeInjectedFailure(s(), "EnumJobsA"), 0u);
  EXPECT_EQ(TakeInjectedFailure(s(), "GetJobA"), 1722u);
  EXPECT_EQ(TakeInjectedFailure(s(), "GetJobA"), 1722u);
  EXPECT_EQ(TakeInjectedFailure(s(), "GetJobA"), 0u);
  EXPECT_EQ(InjectStandInFailure(s(), "GetJobA", 0, 1), kErrorInvalidParameter);
}

}  // namespace
}  // namespace zp
