// Byte-order loads and stores, and a bounded reader and writer over a byte range.
//
// Every decoder of outside input reads through ByteReader: a read past the end, or a
// check the caller reports with Fail(), sets a sticky error; later reads return zeros and
// move nothing, so a decoder reads a whole record and checks Ok() once at the end.
// ByteWriter is the same for building records into a caller's buffer. Neither owns its
// bytes nor is safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zp {

// Little-endian (the transport's packed records, the agent's wire layouts).
inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Big-endian (network order: the control protocol, SNMP).
inline uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  size_t Offset() const { return offset_; }
  size_t Remaining() const { return ok_ ? size_ - offset_ : 0; }
  // Marks the record bad: a value read earlier was out of its range.
  void Fail() { ok_ = false; }

  uint8_t U8() { const uint8_t* p = Take(1); return p ? p[0] : 0; }
  uint16_t Be16() { const uint8_t* p = Take(2); return p ? LoadBe16(p) : 0; }
  uint32_t Be32() { const uint8_t* p = Take(4); return p ? LoadBe32(p) : 0; }
  uint16_t Le16() { const uint8_t* p = Take(2); return p ? LoadLe16(p) : 0; }
  uint32_t Le32() { const uint8_t* p = Take(4); return p ? LoadLe32(p) : 0; }
  // The next n bytes, or nullptr (and the error set) when fewer remain.
  const uint8_t* Bytes(size_t n) { return Take(n); }
  void Skip(size_t n) { Take(n); }
  // Copies n bytes into out; zeros when fewer remain.
  void CopyTo(void* out, size_t n) {
    const uint8_t* p = Take(n);
    if (p) std::memcpy(out, p, n); else if (n) std::memset(out, 0, n);
  }

 private:
  const uint8_t* Take(size_t n) {
    if (!ok_ || n > size_ - offset_) { ok_ = false; return nullptr; }
    const uint8_t* p = data_ + offset_;
    offset_ += n;
    return p;
  }
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  size_t Offset() const { return offset_; }
  void Fail() { ok_ = false; }

  void U8(uint8_t v) { if (uint8_t* p = Take(1)) p[0] = v; }
  void Be16(uint16_t v) { if (uint8_t* p = Take(2)) StoreBe16(p, v); }
  void Be32(uint32_t v) { if (uint8_t* p = Take(4)) StoreBe32(p, v); }
  void Le16(uint16_t v) { if (uint8_t* p = Take(2)) StoreLe16(p, v); }
  void Le32(uint32_t v) { if (uint8_t* p = Take(4)) StoreLe32(p, v); }
  void Bytes(const void* src, size_t n) { if (uint8_t* p = Take(n)) { if (n) std::memcpy(p, src, n); } }
  void Zeros(size_t n) { if (uint8_t* p = Take(n)) { if (n) std::memset(p, 0, n); } }

 private:
  uint8_t* Take(size_t n) {
    if (!ok_ || n > size_ - offset_) { ok_ = false; return nullptr; }
    uint8_t* p = data_ + offset_;
    offset_ += n;
    return p;
  }
  uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace zp
