/*
 * Implements ZMapFile's shared record: a pagefile-backed mapping holding a header, the data area
 * and, at its end, a table of reader slots keyed by process id. A named reader mutex and a
 * single-count writer semaphore guard it. Create keeps its view. After Open, each lock maps the
 * view through Attach and each unlock unmaps it through Detach, with view_count_ under view_lock_
 * counting the uses in this process. Readers pass the mutex, take a slot and raise the header's
 * reader_count. The first reader takes the semaphore for all of them and the last gives it back.
 */
#include "zp2api/win32/zmap_file.h"

#include <cstring>
#include <vector>

#include "base/portable/error_numbers.h"
#include "base/portable/shared_memory_copy.h"
#include "zp2api/portable/map_name.h"
#include "zp2api/portable/shared_records.h"

namespace zp {
namespace {

int NegatedLastError() {
  DWORD error = GetLastError();
  // A failure with no error set still gives a negative result, never 0, which callers read as
  // success.
  return error == 0 ? -kErrorOutOfMemory : -static_cast<int>(error);
}

// Bytes the view at address spans, as the system reports them.
size_t ViewSize(const void* view) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(view, &info, sizeof info) != sizeof info) return 0;
  return info.RegionSize;
}

// A header size that can describe this view: whole pages, room for header and reader
// table, within the view.
bool HeaderSizeValid(uint32_t size, size_t view_size) {
  // A header that claims more than the view, such as 1<<24 bytes on a small mapping, or that
  // leaves no data area after the header and reader table, fails here.
  return size % kZMapPageSize == 0 && ZMapCapacity(size) > 0 && size <= view_size;
}

bool ProcessAlive(DWORD process_id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  // Access denied means the process exists but cannot be opened, so it counts as alive. Any other
  // failure to open counts as dead.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signalled once the process exits, so a zero-length wait that times out
  // means it is still running.
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

}  // namespace

ZMapFile::ZMapFile(DWORD wait_ms) : wait_ms_(wait_ms) { InitializeCriticalSection(&view_lock_); }

ZMapFile::~ZMapFile() {
  Close();
  DeleteCriticalSection(&view_lock_);
}

bool ZMapFile::Wait(HANDLE object) const {
  DWORD r = WaitForSingleObject(object, wait_ms_);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void ZMapFile::Close() {
  EnterCriticalSection(&view_lock_);
  // View state changes only under view_lock_. The lock handles are closed outside it, because
  // other threads reach them without that lock.
  if (view_ != nullptr) UnmapViewOfFile(view_);
  view_ = nullptr;
  view_count_ = 0;
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
  mapping_size_ = 0;
  LeaveCriticalSection(&view_lock_);
  if (reader_mutex_ != nullptr) CloseHandle(reader_mutex_);
  if (writer_semaphore_ != nullptr) CloseHandle(writer_semaphore_);
  reader_mutex_ = writer_semaphore_ = nullptr;
  name_.clear();
}

size_t ZMapFile::Capacity() const { return ZMapCapacity(mapping_size_); }

int ZMapFile::MapWhole(HANDLE mapping, bool fresh, size_t mapping_size) {
  // A size of 0 maps the whole section, whatever its size.
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) return NegatedLastError();
  size_t view_size = ViewSize(view);
  if (fresh) {
    if (view_size < mapping_size) {
      // A section of this name that someone else keeps alive, smaller than asked for.
      UnmapViewOfFile(view);
      return -kErrorAlreadyExists;
    }
    // Zeroing empties the reader table. The header written next starts with the mapping size, then
    // the creator's process and thread, and a reader count of 0.
    std::memset(view, 0, mapping_size);
    ZMapHeader header{static_cast<uint32_t>(mapping_size), GetCurrentProcessId(),
                      GetCurrentThreadId(), 0};
    std::memcpy(view, &header, sizeof header);
  } else {
    uint32_t size;  // another process can write it: read once, checked, then used
    CopyFromShared(&size, view, sizeof size);
    if (!HeaderSizeValid(size, view_size)) {
      UnmapViewOfFile(view);
      return -kErrorOutOfMemory;
    }
    // An opener passes 0 and learns the size from the validated header word.
    mapping_size = size;
  }
  view_ = view;
  mapping_ = mapping;
  mapping_size_ = mapping_size;
  // The creator's first use counts 1 and is never matched by a Detach, so its view outlives every
  // lock and unlock.
  view_count_ = 1;
  return 0;
}

int ZMapFile::Create(const char* name, size_t data_size) {
  std::string map_name;
  if (!MakeMapName(name, &map_name)) return -kErrorOutOfMemory;
  // The lock objects are made only on the first Create. A later Create reuses them and keeps the
  // first name. CreateMutexA and CreateSemaphoreA also open objects of that name when they already
  // exist.
  if (reader_mutex_ == nullptr) {
    name_ = map_name;
    reader_mutex_ = CreateMutexA(nullptr, FALSE, ReaderMutexName(name_).c_str());
    if (reader_mutex_ == nullptr) return NegatedLastError();
    // An initial count of 1 and a maximum of 1 make the semaphore a single free writer slot.
    writer_semaphore_ = CreateSemaphoreA(nullptr, 1, 1, WriterSemaphoreName(name_).c_str());
    if (writer_semaphore_ == nullptr) {
      int result = NegatedLastError();
      Close();
      return result;
    }
  }
  EnterCriticalSection(&view_lock_);
  // An object that is already mapped only counts one more use and returns 0, without looking at
  // data_size.
  if (view_ != nullptr) {
    ++view_count_;
    LeaveCriticalSection(&view_lock_);
    return 0;
  }
  LeaveCriticalSection(&view_lock_);
  uint64_t mapping_size = ZMapMappingSize(data_size);
  // ZMapMappingSize gives 0 for a data size it cannot serve.
  if (mapping_size == 0) return -kErrorOutOfMemory;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(mapping_size),
                                      MappingObjectName(name_).c_str());
  if (mapping == nullptr) return NegatedLastError();
  // GetLastError is read straight after CreateFileMappingA. When the section already existed, its
  // header is validated rather than overwritten.
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  EnterCriticalSection(&view_lock_);
  int result = MapWhole(mapping, !existed, static_cast<size_t>(mapping_size));
  LeaveCriticalSection(&view_lock_);
  // MapWhole stores the handle only on success, so on failure it is closed here.
  if (result != 0) CloseHandle(mapping);
  return result;
}

int ZMapFile::Open(const char* name) {
  std::string map_name;
  if (!MakeMapName(name, &map_name)) return -kErrorOutOfMemory;
  // Open first drops any record this object held, including a creator's view.
  Close();
  name_ = map_name;
  // Only the rights needed to wait on and release the objects are asked for.
  reader_mutex_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ReaderMutexName(name_).c_str());
  if (reader_mutex_ == nullptr) {
    int result = NegatedLastError();
    Close();
    return result;
  }
  writer_semaphore_ = OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                                     WriterSemaphoreName(name_).c_str());
  if (writer_semaphore_ == nullptr) {
    int result = NegatedLastError();
    Close();
    return result;
  }
  return 0;
}

// Returns a positive error for SetLastError. It fails when no name is known, and when the mapping
// cannot be opened, as after its creator has closed it (the test sees 2). A header that fails
// validation becomes kErrorInvalidData, and other MapWhole errors are negated back to positive.
int ZMapFile::Attach() {
  EnterCriticalSection(&view_lock_);
  int result = 0;
  if (view_ != nullptr) {
    ++view_count_;
  } else if (name_.empty()) {
    result = kErrorNotFound;
  } else {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, MappingObjectName(name_).c_str());
    if (mapping == nullptr) {
      result = static_cast<int>(GetLastError());
    } else {
      int mapped = MapWhole(mapping, false, 0);
      if (mapped != 0) {
        CloseHandle(mapping);
        result = mapped == -kErrorOutOfMemory ? kErrorInvalidData : -mapped;
      }
    }
  }
  LeaveCriticalSection(&view_lock_);
  return result;
}

void ZMapFile::Detach(bool forced) {
  EnterCriticalSection(&view_lock_);
  if (view_count_ > 0) --view_count_;
  // forced unmaps however many uses remain. Otherwise only the last use unmaps.
  if ((view_count_ == 0 || forced) && view_ != nullptr) {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
    view_count_ = 0;
  }
  LeaveCriticalSection(&view_lock_);
}

// --- the reader table -----------------------------------------------------------------

bool ZMapFile::EnterReader() {
  // The reader table takes the last kZMapReaderTableSize bytes of the mapping, past the data area.
  auto* slots = reinterpret_cast<ZMapReaderSlot*>(Header() + mapping_size_ - kZMapReaderTableSize);
  DWORD self = GetCurrentProcessId();
  ZMapReaderSlot* free_slot = nullptr;
  for (size_t i = 0; i < kZMapReaderSlots; ++i) {
    // A process that is already inside only raises its own count, so each process holds at most
    // one slot. A full table returns false, which LockToRead reports as kErrorBusy.
    if (slots[i].process_id == self) {
      ++slots[i].count;
      return true;
    }
    if (slots[i].process_id == 0 && free_slot == nullptr) free_slot = &slots[i];
  }
  if (free_slot == nullptr) return false;
  free_slot->process_id = self;
  free_slot->count = 1;
  return true;
}

void ZMapFile::LeaveReader() {
  auto* slots = reinterpret_cast<ZMapReaderSlot*>(Header() + mapping_size_ - kZMapReaderTableSize);
  DWORD self = GetCurrentProcessId();
  for (size_t i = 0; i < kZMapReaderSlots; ++i) {
    if (slots[i].process_id == self) {
      // A count of 1 or less frees the slot by zeroing it, which is what EnterReader looks for.
      if (slots[i].count <= 1) slots[i] = ZMapReaderSlot{};
      else --slots[i].count;
      return;
    }
  }
}

void ZMapFile::RepairDeadReaders() {
  auto* header = reinterpret_cast<ZMapHeader*>(Header());
  auto* slots = reinterpret_cast<ZMapReaderSlot*>(Header() + mapping_size_ - kZMapReaderTableSize);
  uint32_t live = 0;
  for (size_t i = 0; i < kZMapReaderSlots; ++i) {
    if (slots[i].process_id == 0) continue;
    if (ProcessAlive(slots[i].process_id)) live += slots[i].count;
    else slots[i] = ZMapReaderSlot{};
  }
  // Every reader inside is in the table, so readers beyond the live ones' locks have died.
  if (header->reader_count > live) {
    header->reader_count = live;
    if (live == 0) ReleaseSemaphore(writer_semaphore_, 1, nullptr);
  }
}

bool ZMapFile::AcquireWriter() {
  if (Wait(writer_semaphore_)) return true;
  // After the first wait runs out, the reader mutex keeps new readers out while the table is
  // repaired. Attach maps the view for an opener and Detach drops it again. At most three bounded
  // waits are made in all.
  if (!Wait(reader_mutex_)) return false;
  if (Attach() == 0) {
    RepairDeadReaders();
    Detach(false);
  }
  ReleaseMutex(reader_mutex_);
  return Wait(writer_semaphore_);
}

// --- locks ------------------------------------------------------------------------------

void* ZMapFile::LockToRead() {
  // Open or Create was never called, or Close has run.
  if (reader_mutex_ == nullptr) {
    SetLastError(kErrorNotFound);
    return nullptr;
  }
  if (!Wait(reader_mutex_)) {
    SetLastError(kErrorTimeout);
    return nullptr;
  }
  int error = Attach();
  if (error != 0) {
    ReleaseMutex(reader_mutex_);
    SetLastError(error);
    return nullptr;
  }
  auto* header = reinterpret_cast<ZMapHeader*>(Header());
  if (!EnterReader()) {
    error = kErrorBusy;
  } else if (++header->reader_count == 1 && !Wait(writer_semaphore_)) {
    --header->reader_count;
    LeaveReader();
    error = kErrorTimeout;
  }
  if (error != 0) {
    Detach(false);
    ReleaseMutex(reader_mutex_);
    SetLastError(error);
    return nullptr;
  }
  // The view stays mapped after the mutex is released, because this lock's Attach is undone only
  // in UnlockToRead.
  void* data = Header() + kZMapHeaderSize;
  ReleaseMutex(reader_mutex_);
  return data;
}

void ZMapFile::UnlockToRead(void*) {
  if (reader_mutex_ == nullptr) return;
  // Leaving must not be skipped, or this process would count as inside for ever: after a
  // wait that runs out the table is still changed (the mutex's holder is inside too long
  // to matter more than a lost decrement).
  bool held = Wait(reader_mutex_);
  if (view_ != nullptr) {
    auto* header = reinterpret_cast<ZMapHeader*>(Header());
    LeaveReader();
    // The count is never taken below 0, and the reader that brings it to 0 gives the semaphore
    // back for all readers.
    if (header->reader_count > 0 && --header->reader_count == 0)
      ReleaseSemaphore(writer_semaphore_, 1, nullptr);
  }
  Detach(false);
  if (held) ReleaseMutex(reader_mutex_);
}

void* ZMapFile::LockToWrite() {
  if (writer_semaphore_ == nullptr) {
    SetLastError(kErrorNotFound);
    return nullptr;
  }
  if (!AcquireWriter()) {
    SetLastError(kErrorTimeout);
    return nullptr;
  }
  // If the view cannot be had, the semaphore is given back so other writers are not shut out.
  int error = Attach();
  if (error != 0) {
    ReleaseSemaphore(writer_semaphore_, 1, nullptr);
    SetLastError(error);
    return nullptr;
  }
  return Header() + kZMapHeaderSize;
}

void ZMapFile::UnlockToWrite(void*) {
  if (writer_semaphore_ == nullptr) return;
  // The view use is dropped before the semaphore is released.
  Detach(false);
  ReleaseSemaphore(writer_semaphore_, 1, nullptr);
}

int ZMapFile::Resize(size_t data_size) {
  if (view_ == nullptr) return -kErrorInvalidHandle;
  // A data area that is already big enough returns 0 without taking any lock.
  if (Capacity() >= data_size) return 0;
  uint64_t new_size = ZMapMappingSize(data_size);
  if (new_size == 0) return -kErrorOutOfMemory;
  // The mutex is taken before the semaphore, the same order LockToRead and AcquireWriter's repair
  // use. Repairing first releases any share held by dead readers, so the wait below can succeed.
  if (!Wait(reader_mutex_)) return -kErrorTimeout;
  RepairDeadReaders();
  if (!Wait(writer_semaphore_)) {
    ReleaseMutex(reader_mutex_);
    return -kErrorTimeout;
  }
  int result = 0;
  size_t old_size = mapping_size_;
  std::vector<uint8_t> saved;
  try {
    // Only the header and data area are saved, not the reader table.
    saved.assign(Header(), Header() + kZMapHeaderSize + Capacity());
  } catch (...) {
    result = -kErrorOutOfMemory;
  }
  if (result == 0) {
    EnterCriticalSection(&view_lock_);
    // The process's count of uses is kept, so locks still open here stay balanced after the remap.
    long count = view_count_;
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
    std::string object = MappingObjectName(name_);
    // Each attempt creates a section of the same name as new. MapWhole refuses one that another
    // process keeps alive at a smaller size.
    auto remap = [&](size_t size) -> int {
      HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(size), object.c_str());
      if (mapping == nullptr) return NegatedLastError();
      int mapped = MapWhole(mapping, true, size);
      if (mapped != 0) CloseHandle(mapping);
      return mapped;
    };
    result = remap(static_cast<size_t>(new_size));
    // If the new size fails, the old size is mapped again, and the first error is still returned.
    if (result != 0) remap(old_size);
    if (view_ != nullptr) {
      // The saved header and data; the reader table is empty, as nobody is inside.
      std::memcpy(view_, saved.data(), saved.size());
      uint32_t size = static_cast<uint32_t>(mapping_size_);
      // The saved header still holds the old size, so its first word is set to the size just
      // mapped.
      std::memcpy(view_, &size, sizeof size);
      view_count_ = count;
    }
    LeaveCriticalSection(&view_lock_);
  }
  ReleaseSemaphore(writer_semaphore_, 1, nullptr);
  ReleaseMutex(reader_mutex_);
  return result;
}

}  // namespace zp
