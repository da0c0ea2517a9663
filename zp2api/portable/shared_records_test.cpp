// Record names, the list record as written and as read back from another process's bytes,
// and the two-call packing of printer, job and port records from a record image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/portable/byte_io.h"
#include "contracts/portable/client_records.h"
#include "zp2api/portable/job_levels.h"
#include "zp2api/portable/list_record.h"
#include "zp2api/portable/map_name.h"
#include "zp2api/portable/printer_levels.h"

namespace zp {
namespace {

// How MakeMapName maps names: a UNC name "\\server\printer" becomes "printer-server". One, two or
// three leading backslashes are all accepted, and anything after the printer part is dropped. A
// server with nothing after it, a bare "\\", or null fails.
TEST(MapName, NormalisesConnectionNames) {
  struct Case {
    const char* name;
    bool ok;
    const char* expected;
  } cases[] = {
      {"Laser", true, "Laser"},
      {"Laser-PRTSRV", true, "Laser-PRTSRV"},
      {"\\\\PRTSRV\\Laser", true, "Laser-PRTSRV"},
      {"\\\\\\PRTSRV\\Laser", true, "Laser-PRTSRV"},
      {"\\PRTSRV\\Laser\\extra", true, "Laser-PRTSRV"},
      {"\\\\PRTSRV\\", true, "-PRTSRV"},
      {"\\\\PRTSRV", false, ""},
      {"\\\\", false, ""},
      {nullptr, false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(MakeMapName(c.name, &out), c.ok) << (c.name ? c.name : "(null)");
    // A failed call must leave the output string as it was.
    EXPECT_EQ(out, c.ok ? c.expected : "untouched");
  }
  // The mapping, reader mutex and writer semaphore names are the map name followed by fixed
  // suffixes.
  EXPECT_EQ(MappingObjectName("Laser-PRTSRV"), "Laser-PRTSRV.zp2");
  EXPECT_EQ(ReaderMutexName("Laser"), "Laser_READ.qn2");
  EXPECT_EQ(WriterSemaphoreName("Laser"), "Laser_WRITE.qn2");
}

// The reader table is 32 slots of 8 bytes, which is 256 bytes, so the overhead is 272 bytes.
// Worked cases: 141 + 272 = 413 rounds up to one 4096-byte page. A data size of 3824 fills one
// page exactly, and one byte more needs 8192. The printer record needs 913732 + 272 = 914004
// bytes, which rounds up to 224 pages, or 917504. 0xFFFFFFFF plus the overhead is above
// 0xFFFFF000, so the result is 0. A capacity of 100 is below 272, so it is 0.
TEST(MappingSize, HoldsHeaderDataAndReaderTable) {
  EXPECT_EQ(ZMapMappingSize(kPrinterRecordSize), 917504u);
  EXPECT_EQ(ZMapMappingSize(141), 4096u);
  EXPECT_EQ(ZMapMappingSize(4096 - 16 - kZMapReaderTableSize), 4096u);
  EXPECT_EQ(ZMapMappingSize(4096 - 16 - kZMapReaderTableSize + 1), 8192u);
  EXPECT_EQ(ZMapMappingSize(0xFFFFFFFFull), 0u);
  EXPECT_EQ(ZMapCapacity(917504), 917504 - 16 - kZMapReaderTableSize);
  EXPECT_EQ(ZMapCapacity(100), 0u);
}

// Each test printer gets driver "Drv" and display name "Disp " followed by its name.
std::vector<ListedPrinter> Printers(std::initializer_list<const char*> names) {
  std::vector<ListedPrinter> printers;
  for (const char* n : names) printers.push_back({n, "Drv", std::string("Disp ") + n});
  return printers;
}

// An empty list is the 140-byte fixed part plus one NUL, 141 bytes in all. bytes_used is at offset
// 0, the line count at 4 and the manager window at 8.
TEST(ListRecord, EmptyListHoldsWindowAndASingleNul) {
  std::vector<uint8_t> image = BuildListRecord({}, 0x1234);
  ASSERT_EQ(image.size(), 141u);
  EXPECT_EQ(LoadLe32(image.data()), 141u);
  EXPECT_EQ(LoadLe32(image.data() + 4), 0u);
  EXPECT_EQ(LoadLe32(image.data() + 8), 0x1234u);
  EXPECT_EQ(image[140], 0);
  ListSnapshot list;
  ASSERT_TRUE(ParseListRecord(image.data(), image.size(), &list));
  EXPECT_EQ(list.manager_window, 0x1234u);
  EXPECT_TRUE(list.printers.empty());
}

TEST(ListRecord, SortsCapsAndSkipsUnlistable) {
  // The expected text is ordered as if letters were compared upper-cased. "Zed" (Z is 0x5A)
  // therefore sorts before "\\" (0x5C) and "_" (0x5F). The empty name, the name containing a tab
  // and the printer with no driver are left out, which leaves 5 lines.
  std::vector<ListedPrinter> printers = Printers({"beta", "Alpha", "\\\\SRV\\gamma", "_x", "Zed"});
  printers.push_back({"", "Drv", "Empty name"});
  printers.push_back({"Tab\tName", "Drv", "D"});
  printers.push_back({"NoDriver", "", "D"});
  std::vector<uint16_t> atoms = {2, 1, 3, 4, 5, 6, 7, 8};
  // Atoms are given in input order and move with their printers when sorting. Alpha was second
  // with atom 1, so slot 0 holds 1 and slot 1 holds beta's 2.
  std::vector<uint8_t> image = BuildListRecord(printers, 7, &atoms);
  const char* text = reinterpret_cast<const char*>(image.data() + kListTextOffset);
  EXPECT_STREQ(text,
               "Alpha\tDrv\tDisp Alpha\nbeta\tDrv\tDisp beta\nZed\tDrv\tDisp Zed\n"
               "\\\\SRV\\gamma\tDrv\tDisp \\\\SRV\\gamma\n_x\tDrv\tDisp _x\n");
  // bytes_used covers the whole built image.
  EXPECT_EQ(LoadLe32(image.data()), image.size());
  EXPECT_EQ(LoadLe32(image.data() + 4), 5u);
  EXPECT_EQ(LoadLe16(image.data() + 12), 1);  // Alpha's atom comes first
  EXPECT_EQ(LoadLe16(image.data() + 14), 2);

  // P100 to P169 are already in order. Only the first 63 are kept, so the last one is P100 + 62,
  // which is P162.
  std::vector<ListedPrinter> many;
  for (int i = 0; i < 70; ++i) many.push_back({"P" + std::to_string(100 + i), "D", "P"});
  ListSnapshot list;
  std::vector<uint8_t> big = BuildListRecord(many, 1);
  ASSERT_TRUE(ParseListRecord(big.data(), big.size(), &list));
  ASSERT_EQ(list.printers.size(), 63u);
  EXPECT_EQ(list.printers.back().name, "P162");
  EXPECT_NE(FindListedPrinter(list, "P100"), nullptr);
  EXPECT_EQ(FindListedPrinter(list, "p100"), nullptr);  // names match byte for byte
  // A prefix of a name is not a match; the whole name must match.
  EXPECT_EQ(FindListedPrinter(list, "P10"), nullptr);
}

TEST(ListRecord, RefusesMalformedImages) {
  std::vector<uint8_t> good = BuildListRecord(Printers({"A", "B"}), 9);
  // The good image holds "A\tDrv\tDisp A\nB\tDrv\tDisp B\n" and a NUL. Each case spoils one header
  // word or one text byte. Byte 141 is A's first tab, so replacing it with a space leaves two
  // fields. Byte 142 is the 'D' of Drv, so a tab there makes four fields.
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } cases[] = {
      {"bytes used past the data", [](std::vector<uint8_t>& b) { StoreLe32(b.data(), b.size() + 1); }},
      {"bytes used below the fixed part", [](std::vector<uint8_t>& b) { StoreLe32(b.data(), 140); }},
      {"count above 63", [](std::vector<uint8_t>& b) { StoreLe32(b.data() + 4, 64); }},
      {"more lines counted than written", [](std::vector<uint8_t>& b) { StoreLe32(b.data() + 4, 3); }},
      {"no NUL within bytes used", [](std::vector<uint8_t>& b) { b.back() = 'x'; }},
      {"two fields only", [](std::vector<uint8_t>& b) { b[kListTextOffset + 1] = ' '; }},
      {"four fields", [](std::vector<uint8_t>& b) { b[kListTextOffset + 2] = '\t'; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    ListSnapshot list;
    EXPECT_FALSE(ParseListRecord(bad.data(), bad.size(), &list)) << c.what;
  }
  ListSnapshot list;
  // A size of 140 has no room for the NUL that must follow the fixed part.
  EXPECT_FALSE(ParseListRecord(good.data(), 140, &list));
  std::vector<uint8_t> fewer = good;
  StoreLe32(fewer.data() + 4, 1);  // a count below the lines reads the first lines only
  ASSERT_TRUE(ParseListRecord(fewer.data(), fewer.size(), &list));
  EXPECT_EQ(list.printers.size(), 1u);
}

// A zero-filled copy of a whole printer record kept on the heap, with data_size set to the full
// record size.
struct RecordImage {
  std::unique_ptr<ZX_PrinterRecord> record = std::make_unique<ZX_PrinterRecord>();
  RecordImage() {
    std::memset(record.get(), 0, sizeof(ZX_PrinterRecord));
    record->data_size = kPrinterRecordSize;
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(record.get()); }
};

TEST(PrinterLevels, TwoCallSizesAndStringsInsideTheBuffer) {
  RecordImage image;
  std::strcpy(image.record->server_name, "SRV");
  std::strcpy(image.record->selected_port, "P1");
  std::strcpy(image.record->monitor_command, "mon.exe");
  // The 129 'o' bytes have no NUL, so the snapshot must read them as 128 bytes.
  std::memset(image.record->options_text, 'o', sizeof image.record->options_text);  // no NUL
  image.record->status_code = 10001;
  // 9999 is clamped to kMaxSpoolerJobs, which is 512.
  image.record->spooler_job_count = 9999;  // clamped
  image.record->printing_job_id = 5;
  std::strcpy(image.record->printing_document, "doc");
  PrinterEntry entry{{"Laser", "Drv", "Laser"}, {}};
  ASSERT_TRUE(ReadPrinterSnapshot(image.bytes(), kPrinterRecordSize, &entry.record));
  // A size one byte short of the full record is refused.
  EXPECT_FALSE(ReadPrinterSnapshot(image.bytes(), kPrinterRecordSize - 1, &entry.record));
  EXPECT_EQ(entry.record.options_text.size(), 128u);
  EXPECT_EQ(entry.record.spooler_job_count, 512u);

  std::vector<PrinterEntry> entries = {entry, {{"Other", "D2", "Other"}, {}}};
  struct Case {
    uint32_t level;
    // Each string counts its NUL. Example: "Laser" is 6 bytes and "D2" is 3. At level 2,
    // options_text adds 128 + 1 = 129.
    size_t strings;  // bytes of strings with their NULs
  } cases[] = {
      {1, 6 + 4 + 6 + 6 + 3 + 6},
      {2, 6 + 4 + 6 + 4 + 3 + 8 + 129 + 6 + 3 + 6 + 4},
      {3, 6 + 4 + 6 + 4 + 3 + 4 + 1 + 1 + 1 + 6 + 3 + 6 + 6},
  };
  for (const Case& c : cases) {
    size_t fixed = PrinterLevelFixedSize(c.level);
    uint32_t needed = 0;
    // The first call has no buffer. It reports kZxBufferTooSmall and sets needed to both fixed
    // parts plus every string.
    EXPECT_EQ(PackPrinterLevel(c.level, entries, nullptr, 0, &needed), kZxBufferTooSmall);
    ASSERT_EQ(needed, 2 * fixed + c.strings) << c.level;
    std::vector<uint8_t> buffer(needed + 8, 0xEE);
    // One byte short of needed is still too small.
    EXPECT_EQ(PackPrinterLevel(c.level, entries, buffer.data(), needed - 1, &needed),
              kZxBufferTooSmall);
    ASSERT_EQ(PackPrinterLevel(c.level, entries, buffer.data(), needed, &needed), 0);
    // The 0xEE guard byte just past needed must survive, which shows packing writes nothing beyond
    // needed.
    EXPECT_EQ(buffer[needed], 0xEE) << "wrote past needed";
    ZX_PRINTER_INFO_1 first, second;  // the three names lead every level
    std::memcpy(&first, buffer.data(), sizeof first);
    std::memcpy(&second, buffer.data() + fixed, sizeof second);
    EXPECT_STREQ(first.printer_name, "Laser");
    // The strings start right after both fixed records, and the returned pointers point into the
    // caller's buffer.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first.printer_name), buffer.data() + 2 * fixed);
    EXPECT_STREQ(second.display_name, "Other");
    if (c.level == 2) {
      ZX_PRINTER_INFO_2 info;
      std::memcpy(&info, buffer.data(), sizeof info);
      EXPECT_STREQ(info.server_name, "SRV");
      EXPECT_STREQ(info.monitor_command, "mon.exe");
      EXPECT_EQ(info.status_code, 10001u);
    }
    if (c.level == 3) {
      ZX_PRINTER_INFO_3 info;
      std::memcpy(&info, buffer.data(), sizeof info);
      EXPECT_EQ(info.printing_job_id, 5u);
      EXPECT_STREQ(info.printing_document, "doc");
      EXPECT_STREQ(info.sending_owner, "");
    }
  }
  uint32_t needed = 99;
  // An empty entry list is a bad argument and sets needed back to 0. Level 4 is not a printer
  // level.
  EXPECT_EQ(PackPrinterLevel(1, {}, nullptr, 0, &needed), kZxBadArgument);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(PackPrinterLevel(4, entries, nullptr, 0, &needed), kZxBadArgument);
}

// There are two spooler jobs, and three device jobs on "PortA", "PortB" and "porta". The selected
// port is "PortA".
TEST(JobLevels, SpoolerAndPortFilteredDeviceJobs) {
  RecordImage image;
  ZX_PrinterRecord& r = *image.record;
  r.spooler_job_count = 2;
  r.spooler_jobs[0].job_id = 11;
  std::strcpy(r.spooler_jobs[0].document, "first");
  std::strcpy(r.spooler_jobs[0].driver_name, "Drv");
  r.spooler_jobs[1].job_id = 12;
  r.spooler_jobs[1].pages_printed = 3;
  std::strcpy(r.selected_port, "PortA");
  r.device_job_count = 3;
  const char* ports[] = {"PortA", "PortB", "porta"};
  for (int k = 0; k < 3; ++k) {
    r.device_jobs[k].job_id = 20 + k;
    std::strcpy(r.device_jobs[k].port_name, ports[k]);
    r.device_jobs[k].values[0] = 0x10;
    r.device_jobs[k].values[3] = 7;
  }
  std::strcpy(r.device_jobs[0].owner, "root");

  struct Case {
    uint32_t level;
    uint32_t count;
  } cases[] = {{1, 2}, {2, 2}, {4, 1}, {5, 1}};
  for (const Case& c : cases) {
    uint32_t needed = 0, returned = 9;
    size_t size = JobLevelRecordSize(c.level);
    EXPECT_EQ(EnumJobRecords(image.bytes(), kPrinterRecordSize, c.level, nullptr, 0, &needed,
                             &returned), kZxBufferTooSmall);
    // The job records are fixed-size with no string area, so needed is the record size times the
    // count.
    ASSERT_EQ(needed, size * c.count);
    std::vector<uint8_t> buffer(needed, 0xAB);
    ASSERT_EQ(EnumJobRecords(image.bytes(), kPrinterRecordSize, c.level, buffer.data(), needed,
                             &needed, &returned), 0);
    EXPECT_EQ(returned, c.count);
    uint32_t id;
    std::memcpy(&id, buffer.data(), 4);
    // Each record starts with its job id: 11 for the spooler levels and 20 for the device levels.
    EXPECT_EQ(id, c.level <= 2 ? 11u : 20u);
  }
  ZX_JOB_INFO_2 job2;
  std::memset(&job2, 0xAB, sizeof job2);
  uint32_t needed = 0;
  // GetJobRecord finds a job by id and writes one record of the level asked for into the caller's
  // fixed-size structure.
  ASSERT_EQ(GetJobRecord(image.bytes(), kPrinterRecordSize, 11, 2,
                         reinterpret_cast<uint8_t*>(&job2), sizeof job2, &needed), 0);
  EXPECT_STREQ(job2.document, "first");
  EXPECT_EQ(static_cast<uint8_t>(job2.document[6]), 0xAB);  // bytes after the NUL kept
  EXPECT_STREQ(job2.driver_name, "Drv");
  ZX_DEVJOB_INFO_5 dev5;
  ASSERT_EQ(GetJobRecord(image.bytes(), kPrinterRecordSize, 20, 5,
                         reinterpret_cast<uint8_t*>(&dev5), sizeof dev5, &needed), 0);
  EXPECT_STREQ(dev5.port_name, "PortA");
  EXPECT_EQ(dev5.job_state, 0x10u);
  EXPECT_EQ(dev5.further[0], 7u);
  // Job 22 is on "porta", which does not match the selected "PortA".
  EXPECT_EQ(GetJobRecord(image.bytes(), kPrinterRecordSize, 22, 4,
                         reinterpret_cast<uint8_t*>(&dev5), sizeof dev5, &needed), kZxBadArgument)
      << "a job on another port is not visible";
  // A level 1 record takes 980 bytes. 979 is too small, and needed reports 980.
  EXPECT_EQ(GetJobRecord(image.bytes(), kPrinterRecordSize, 12, 1, nullptr, 979, &needed),
            kZxBufferTooSmall);
  EXPECT_EQ(needed, 980u);
  uint32_t returned = 0;
  // Level 3 is not a job level.
  EXPECT_EQ(EnumJobRecords(image.bytes(), kPrinterRecordSize, 3, nullptr, 0, &needed, &returned),
            kZxBadArgument);

  r.spooler_job_count = 0xFFFFFFFF;  // another process's count is clamped to 512 entries
  EXPECT_EQ(EnumJobRecords(image.bytes(), kPrinterRecordSize, 1, nullptr, 0, &needed, &returned),
            kZxBufferTooSmall);
  // The clamped count gives 512 × 980 bytes.
  EXPECT_EQ(needed, 512u * 980);
}

TEST(PortList, SplitsAndPacks) {
  // Empty items between commas, and the item after a trailing comma, are dropped.
  char field[204] = "LPT1,,IP_10.0.0.1,";
  std::vector<std::string> names = SplitPortList(field, sizeof field);
  ASSERT_EQ(names, (std::vector<std::string>{"LPT1", "IP_10.0.0.1"}));
  // A field with no NUL is read within its 204 bytes, and each name is cut to 31 characters.
  std::memset(field, 'x', sizeof field);  // no NUL, one long name
  names = SplitPortList(field, sizeof field);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 31u);
  EXPECT_TRUE(SplitPortList("", 1).empty());

  uint32_t needed = 0, returned = 0;
  names = {"LPT1", "COM2"};
  // Two names at 32 bytes each need 64 bytes. With enough size but a null buffer, the result is a
  // bad argument.
  EXPECT_EQ(PackPortNames(names, nullptr, 63, &needed, &returned), kZxBufferTooSmall);
  EXPECT_EQ(needed, 64u);
  EXPECT_EQ(PackPortNames(names, nullptr, 64, &needed, &returned), kZxBadArgument);
  uint8_t buffer[64];
  ASSERT_EQ(PackPortNames(names, buffer, sizeof buffer, &needed, &returned), 0);
  EXPECT_EQ(returned, 2u);
  // The second name begins at byte 32.
  EXPECT_STREQ(reinterpret_cast<char*>(buffer + 32), "COM2");
  // An empty list succeeds and needs 0 bytes.
  EXPECT_EQ(PackPortNames({}, nullptr, 0, &needed, &returned), 0);
  EXPECT_EQ(needed, 0u);
}

}  // namespace
}  // namespace zp
