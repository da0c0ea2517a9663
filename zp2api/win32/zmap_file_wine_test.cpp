// ZMapFile across processes under Wine: record names, attaching to an existing mapping,
// readers and writers of two processes under the lock, a reader killed inside its lock,
// growing a record, a record whose creator has gone and a header that lies about its size.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/support/win32/test_processes.h"
#include "zp2api/portable/shared_records.h"
#include "zp2api/win32/zmap_file.h"

namespace zp {
namespace {

using test::ChildProcess;
using test::ProgramPath;

// The process id and tick count keep runs from meeting kernel objects left by other runs.
std::string UniqueName(const char* stem) {
  return std::string(stem) + std::to_string(GetCurrentProcessId()) + "_" +
         std::to_string(GetTickCount());
}

std::string PeerCommand(const std::string& args) {
  return "\"" + ProgramPath("zmap_peer.exe") + "\" " + args;
}

// A peer inside a read lock of name, with the event that lets it leave.
struct ReaderPeer {
  ChildProcess child;
  HANDLE release = nullptr;
  // The release event is made manual-reset and unsignalled before the peer starts. The constructor
  // returns once the peer reports "inside" its read lock. The destructor signals the event and
  // waits the peer out.
  explicit ReaderPeer(const std::string& name) {
    release = CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str());
    EXPECT_TRUE(child.Start(PeerCommand("read " + name)));
    std::string line;
    EXPECT_TRUE(child.ReadLine(&line, test::kHungMs));
    EXPECT_EQ(line, "inside");
  }
  ~ReaderPeer() {
    SetEvent(release);
    child.Finish();
    CloseHandle(release);
  }
};

TEST(ZMapFile, ConnectionNamesShareOneRecordAndBadNamesAreRefused) {
  ZMapFile creator, opener;
  std::string printer = UniqueName("Laser");
  // A second backslash in front of the server name still reaches the same record, which the write
  // and read below prove.
  ASSERT_EQ(creator.Create(("\\\\PRTSRV\\" + printer).c_str(), 100), 0);
  ASSERT_EQ(opener.Open(("\\\\\\PRTSRV\\" + printer).c_str()), 0);
  auto* w = static_cast<uint32_t*>(creator.LockToWrite());
  ASSERT_NE(w, nullptr);
  w[0] = 77;
  creator.UnlockToWrite(w);
  auto* r = static_cast<uint32_t*>(opener.LockToRead());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 77u);
  opener.UnlockToRead(r);
  ZMapFile bad;
  // A server name with no printer is refused by both Create and Open.
  EXPECT_EQ(bad.Create("\\\\PRTSRV", 100), -14);
  EXPECT_EQ(bad.Open("\\\\PRTSRV"), -14);
  // A well-formed name whose lock objects do not exist fails Open with the negated system error.
  EXPECT_EQ(bad.Open(UniqueName("NoSuchRecord").c_str()), -2);
}

TEST(ZMapFile, CreateOfAnExistingRecordKeepsItsContentsAndHeader) {
  std::string name = UniqueName("Existing");
  ZMapFile first, second;
  ASSERT_EQ(first.Create(name.c_str(), kPrinterRecordSize), 0);
  // The 917504-byte mapping loses the 16-byte header and the reader table to give the capacity.
  EXPECT_EQ(first.Capacity(), 917504 - 16 - kZMapReaderTableSize);
  auto* data = static_cast<uint8_t*>(first.LockToWrite());
  ASSERT_NE(data, nullptr);
  data[0] = 0x5A;
  first.UnlockToWrite(data);
  // The smaller request neither shrinks the record nor clears it, and the header keeps the first
  // creator's process.
  ASSERT_EQ(second.Create(name.c_str(), 100), 0);
  EXPECT_EQ(second.Capacity(), first.Capacity());
  data = static_cast<uint8_t*>(second.LockToRead());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0x5A);
  ZMapHeader header;
  std::memcpy(&header, data - kZMapHeaderSize, sizeof header);
  EXPECT_EQ(header.mapping_size, 917504u);
  EXPECT_EQ(header.creator_process, GetCurrentProcessId());
  // The count includes this test's own read lock.
  EXPECT_EQ(header.reader_count, 1u);
  second.UnlockToRead(data);
}

TEST(ZMapFile, ReadersOfTwoProcessesShareAndKeepTheWriterOut) {
  std::string name = UniqueName("Shared");
  ZMapFile creator(300);
  ASSERT_EQ(creator.Create(name.c_str(), 64), 0);
  {
    ReaderPeer peer(name);
    // This process reads while the peer is inside.
    ZMapFile reader(300);
    ASSERT_EQ(reader.Open(name.c_str()), 0);
    void* data = reader.LockToRead();
    ASSERT_NE(data, nullptr);
    ZMapHeader header;
    std::memcpy(&header, static_cast<uint8_t*>(data) - kZMapHeaderSize, sizeof header);
    // The peer and this process are both inside.
    EXPECT_EQ(header.reader_count, 2u);
    reader.UnlockToRead(data);
    // A live reader is waited for, and the wait is bounded.
    DWORD start = GetTickCount();
    // The live peer cannot be repaired away, so the write fails after its bounded waits.
    EXPECT_EQ(creator.LockToWrite(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(GetTickCount() - start, 5000u);
    // A writer in another process is kept out as well.
    std::string output;
    EXPECT_EQ(test::RunProgram("zmap_peer.exe", "write " + name + " 5", &output, test::kHungMs), 1);
    EXPECT_EQ(output.rfind("failed 1460", 0), 0u) << output;
  }
  std::string output;
  // After the peer has left, a writer in another process gets in, and the creator reads its value.
  ASSERT_EQ(test::RunProgram("zmap_peer.exe", "write " + name + " 5", &output, test::kHungMs), 0) << output;
  auto* data = static_cast<uint32_t*>(creator.LockToRead());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 5u);
  creator.UnlockToRead(data);
}

TEST(ZMapFile, AReaderKilledInsideItsLockDelaysTheWriterOnlyByTheWait) {
  std::string name = UniqueName("Killed");
  const DWORD wait_ms = 400;
  ZMapFile creator(wait_ms);
  ASSERT_EQ(creator.Create(name.c_str(), 64), 0);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str());
  ChildProcess child;
  ASSERT_TRUE(child.Start(PeerCommand("read " + name)));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, test::kHungMs));
  ASSERT_EQ(line, "inside");
  // Killing the peer leaves its slot, its share of reader_count and the semaphore that share took.
  TerminateProcess(child.Process(), 9);
  WaitForSingleObject(child.Process(), test::kHungMs);

  DWORD start = GetTickCount();
  auto* data = static_cast<uint32_t*>(creator.LockToWrite());
  DWORD elapsed = GetTickCount() - start;
  ASSERT_NE(data, nullptr) << GetLastError();
  // The first wait, the mutex wait and the wait after repair are each bounded by wait_ms, which
  // limits the total.
  EXPECT_LT(elapsed, 3 * wait_ms);
  data[0] = 9;
  creator.UnlockToWrite(data);
  ZMapHeader header;
  auto* read = static_cast<uint8_t*>(creator.LockToRead());
  ASSERT_NE(read, nullptr);
  std::memcpy(&header, read - kZMapHeaderSize, sizeof header);
  // The dead peer's share is gone, and only this read is counted.
  EXPECT_EQ(header.reader_count, 1u);  // only this reader
  creator.UnlockToRead(read);
  // Readers and writers go on as before.
  std::string output;
  EXPECT_EQ(test::RunProgram("zmap_peer.exe", "value " + name, &output, test::kHungMs), 0);
  EXPECT_EQ(output.rfind("value 9", 0), 0u) << output;
  CloseHandle(release);
}

TEST(ZMapFile, ResizeKeepsContentsAndHeaderWords) {
  std::string name = UniqueName("Grown");
  ZMapFile creator;
  ASSERT_EQ(creator.Create(name.c_str(), 141), 0);
  size_t small = creator.Capacity();
  auto* data = static_cast<uint8_t*>(creator.LockToWrite());
  ASSERT_NE(data, nullptr);
  std::memset(data, 0x11, small);
  ZMapHeader before;
  std::memcpy(&before, data - kZMapHeaderSize, sizeof before);
  creator.UnlockToWrite(data);

  // A size the record already holds changes nothing.
  EXPECT_EQ(creator.Resize(small), 0);
  EXPECT_EQ(creator.Capacity(), small);
  ASSERT_EQ(creator.Resize(3 * 4096), 0);
  EXPECT_GE(creator.Capacity(), 3u * 4096);
  ZMapFile opener;
  ASSERT_EQ(opener.Open(name.c_str()), 0);
  data = static_cast<uint8_t*>(opener.LockToRead());
  ASSERT_NE(data, nullptr);
  ZMapHeader after;
  std::memcpy(&after, data - kZMapHeaderSize, sizeof after);
  EXPECT_EQ(after.mapping_size, ZMapMappingSize(3 * 4096));
  EXPECT_EQ(after.creator_process, before.creator_process);
  EXPECT_EQ(after.creator_thread, before.creator_thread);
  EXPECT_EQ(after.reader_count, 1u);
  EXPECT_EQ(data[0], 0x11);
  EXPECT_EQ(data[small - 1], 0x11);
  // Bytes past the old data area start as zero in the grown record.
  EXPECT_EQ(data[small], 0);
  opener.UnlockToRead(data);
  ZMapFile never_created;
  // Resize needs a view, which only Create gives.
  EXPECT_EQ(never_created.Resize(10), -6);
}

TEST(ZMapFile, LocksFailWhenTheCreatorHasGoneAndLeaveTheLocksFree) {
  std::string name = UniqueName("Gone");
  auto creator = std::make_unique<ZMapFile>();
  ASSERT_EQ(creator->Create(name.c_str(), 64), 0);
  ZMapFile opener(200);
  ASSERT_EQ(opener.Open(name.c_str()), 0);
  // Destroying the creator closes the last handle to the mapping, while the opener's lock objects
  // stay open.
  creator.reset();
  EXPECT_EQ(opener.LockToRead(), nullptr);
  EXPECT_EQ(GetLastError(), 2u);
  // A failed write lock gives back the semaphore it took.
  EXPECT_EQ(opener.LockToWrite(), nullptr);
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_EQ(opener.LockToRead(), nullptr);
  // A third lock still fails with the same error after the earlier failures.
  EXPECT_EQ(GetLastError(), 2u) << "the reader mutex was left held";
}

TEST(ZMapFile, AHeaderThatClaimsMoreThanTheMappingIsRefused) {
  std::string name = UniqueName("Liar");
  ZMapFile creator;
  ASSERT_EQ(creator.Create(name.c_str(), 64), 0);
  auto* data = static_cast<uint8_t*>(creator.LockToWrite());
  ASSERT_NE(data, nullptr);
  uint32_t huge = 1u << 24;
  // The size word is overwritten through a write lock with 1<<24, far beyond the mapping.
  std::memcpy(data - kZMapHeaderSize, &huge, sizeof huge);
  creator.UnlockToWrite(data);
  ZMapFile opener(200);
  ASSERT_EQ(opener.Open(name.c_str()), 0);
  EXPECT_EQ(opener.LockToRead(), nullptr);
  // Open succeeds because it only opens the lock objects. The header is checked when the lock maps
  // the view.
  EXPECT_EQ(GetLastError(), 13u);
  ZMapFile second_creator;
  // Create on the same name meets the existing section and refuses its header the same way.
  EXPECT_EQ(second_creator.Create(name.c_str(), 64), -14);
}

}  // namespace
}  // namespace zp
