// Reading memory that another process can write: a shared-memory channel's section, a
// shared record, a command block.
//
// Such a process may change any byte at any moment: between two reads of the same word,
// and whatever lock it is meant to take. So this memory is read once. The header is copied
// into private memory and checked there; the length of the rest is taken from the checked
// copy alone, bounded by what the shared memory and the private buffer hold; the rest is
// copied once; from then on only the copy is used. No decision (offset, length, count) is
// taken on a value read from the shared memory after its check, and whatever is written back
// into it goes to offsets computed from the copy, bounded by the shared memory's size.
//
// Each copy is one memcpy behind a compiler barrier, so the compiler cannot replace a use of
// the copy with a second load from the shared memory. A writer that is busy meanwhile can
// leave the copy torn (old and new bytes mixed); checking the copy is what makes that
// harmless. The functions hold no lock and may run on any thread; out must not overlap the
// shared memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zp {

// Copies size bytes of shared memory at shared into out, once.
void CopyFromShared(void* out, const void* shared, size_t size);

// Copies a record of the shared memory at shared (shared_size bytes readable) into out
// (out_size bytes): its first header_size bytes, once; then record_size(the header's copy)
// gives the length of the whole record from that copy alone (0 refuses the header), and the
// bytes after the header up to that length are copied once. Returns the record's length,
// or 0 (out's contents then mean nothing) when the header does not fit shared_size or
// out_size, or the length given is below header_size or beyond shared_size or out_size.
template <typename RecordSize>
size_t CopySharedRecord(const void* shared, size_t shared_size, size_t header_size,
                        RecordSize&& record_size, void* out, size_t out_size) {
  if (header_size == 0 || header_size > shared_size || header_size > out_size) return 0;
  CopyFromShared(out, shared, header_size);
  const size_t length = record_size(static_cast<const uint8_t*>(out));
  if (length < header_size || length > shared_size || length > out_size) return 0;
  CopyFromShared(static_cast<uint8_t*>(out) + header_size,
                 static_cast<const uint8_t*>(shared) + header_size, length - header_size);
  return length;
}

// The same into a vector sized to the record; false (and out empty) when refused.
template <typename RecordSize>
bool CopySharedRecord(const void* shared, size_t shared_size, size_t header_size,
                      RecordSize&& record_size, std::vector<uint8_t>* out) {
  out->clear();
  if (header_size == 0 || header_size > shared_size) return false;
  out->resize(header_size);
  CopyFromShared(out->data(), shared, header_size);
  const size_t length = record_size(static_cast<const uint8_t*>(out->data()));
  if (length < header_size || length > shared_size) {
    out->clear();
    return false;
  }
  out->resize(length);
  CopyFromShared(out->data() + header_size, static_cast<const uint8_t*>(shared) + header_size,
                 length - header_size);
  return true;
}

}  // namespace zp
