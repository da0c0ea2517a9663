// XkdReplyBuffer: the text a job-language printer sent on its port, kept until its reply
// blocks are complete. Every reply block ends with a form feed; complete blocks are
// converted in order, the text after the last form feed stays for the next read. The
// buffer never holds more than its 64 KB; a block longer than the 16 KB block buffer is
// noise, not a reply, and is dropped.
//
// XkdStatusPairs picks the status pairs (code, online state) out of converted lists;
// XkdReadEchoes picks one property read's answers out of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "agent/portable/xkd_parser_seam.h"

namespace zp {

class XkdReplyBuffer {
 public:
  static constexpr size_t kCapacity = 65536;
  static constexpr size_t kReadSize = 4095;  // the most one port read asks for
  static constexpr size_t kBlockLimit = 16384;

  size_t Size() const { return text_.size(); }
  size_t Room() const { return kCapacity - text_.size(); }
  // Appends at most Room() bytes.
  void Append(const char* data, size_t n);
  void Clear() { text_.clear(); }

  // Converts each complete block with the option and hands its lists to `take` (valid only
  // during the call). A rejected block is dropped; with stop_at_rejected the converting
  // stops there and the text behind it stays for the next call. True when no block was
  // rejected.
  bool ConvertBlocks(XkdParser& parser, uint32_t option, bool stop_at_rejected,
                     const std::function<void(const PropertyList*, uint32_t)>& take);

 private:
  std::string text_;
};

// In the order the lists come: a value of 0x10003 is held as the code, and a following
// nonzero value of 0x10040 completes a pair when the held code is nonzero.
class XkdStatusPairs {
 public:
  void Take(const PropertyList* lists, uint32_t count);
  bool HasPair() const { return has_pair_; }
  uint32_t Code() const { return code_; }
  uint32_t OnlineState() const { return online_; }
  // Forgets the last pair (the held code stays).
  void ClearPair() { has_pair_ = false; }

 private:
  uint32_t held_ = 0;
  bool has_pair_ = false;
  uint32_t code_ = 0;
  uint32_t online_ = 0;
};

// The two echoes around one property read's inquiries: "GET PROP START <tag>" before them and
// "GET PROP END <tag>" after them, with a tag of that read's own. The printer answers in
// order, so the read's answers are the lists between its two echoes (the blocks that carry
// them included: a block's echoes come first in its lists). Whatever came before the start
// echo is not: the late reply of an earlier read that ended without its echo, a status
// report that waited in the port. The end echo ends the read; a start echo that never came
// leaves it without answers.
class XkdReadEchoes {
 public:
  explicit XkdReadEchoes(const std::string& tag);
  const char* StartText() const { return start_.c_str(); }
  const char* EndText() const { return end_.c_str(); }
  // One converted block's lists, in order: `keep` gets each of them that answers the read.
  void Take(const PropertyList* lists, uint32_t count,
            const std::function<void(const PropertyList&)>& keep);
  bool Ended() const { return ended_; }

 private:
  std::string start_, end_;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace zp
