// ZMapFile: a named shared-memory record that every process of the desktop reaches by
// name, guarded by a readers/writer lock of two named kernel objects (the reader mutex
// "<name>_READ.qn2" and the writer semaphore "<name>_WRITE.qn2"; the mapping is
// "<name>.zp2", see zp2api/portable/map_name.h). The first reader takes the writer
// semaphore for all readers and the last one gives it back, possibly from another process.
//
// Every wait is bounded (the wait given at construction): a lock that cannot be had in
// time fails with ERROR_TIMEOUT instead of hanging the caller. Readers enter themselves
// by process id in a table at the end of the mapping, so a writer whose wait runs out gives
// back the share of readers whose process has died inside the lock and tries once more: a
// client killed inside a read lock delays the writer by one wait, not for ever. An
// abandoned reader mutex counts as acquired. The mapping size in the header, which any
// process could have written, is checked against the size of the view before it is used.
//
// Threads: one object may be used by several threads of its process at once (the view
// count has a lock of its own). The creator keeps its view for the object's life; an
// opener maps the record at every lock and unmaps it at the matching unlock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zp {

inline constexpr DWORD kZMapDefaultWaitMs = 5000;

class ZMapFile {
 public:
  explicit ZMapFile(DWORD wait_ms = kZMapDefaultWaitMs);
  ~ZMapFile();
  ZMapFile(const ZMapFile&) = delete;
  ZMapFile& operator=(const ZMapFile&) = delete;

  // Creates (or, when it exists, attaches to and keeps unchanged) the record name with a
  // data area of at least data_size bytes. 0, or a negative error code: -14 for a name
  // that names no record or an existing mapping whose header disagrees with its size.
  int Create(const char* name, size_t data_size);

  // Opens the lock objects of an existing record; the mapping is reached at each lock.
  int Open(const char* name);

  // The data area, or null with the thread's last error set (2: the creator has gone;
  // ERROR_TIMEOUT: the lock did not come in time; 13: the mapping's header is not valid).
  void* LockToRead();
  void UnlockToRead(void* data);
  void* LockToWrite();
  void UnlockToWrite(void* data);

  // Creator only: grows the data area to at least data_size bytes, keeping the contents and
  // header words 1 to 3. -6 without a view; -1460 when the record stays busy.
  int Resize(size_t data_size);

  // Bytes of the data area, 0 while no mapping is known.
  size_t Capacity() const;

  // Unmaps the view, closes every handle and forgets the name.
  void Close();

 private:
  int Attach();                 // 0 or the positive error
  void Detach(bool forced);
  bool Wait(HANDLE object) const;
  bool AcquireWriter();         // the writer semaphore, repairing dead readers once
  void RepairDeadReaders();     // the caller holds the reader mutex
  bool EnterReader();           // reader table; the caller holds the reader mutex
  void LeaveReader();
  int MapWhole(HANDLE mapping, bool fresh, size_t mapping_size);
  uint8_t* Header() const { return static_cast<uint8_t*>(view_); }

  DWORD wait_ms_;
  std::string name_;
  size_t mapping_size_ = 0;
  HANDLE reader_mutex_ = nullptr;
  HANDLE writer_semaphore_ = nullptr;
  long view_count_ = 0;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  CRITICAL_SECTION view_lock_;
};

}  // namespace zp
