// For the client API tests: the records and the window a running manager engine would
// publish: a message-only window, the list record naming it and the printers, and one
// zero-filled printer record per printer, kept while the object lives.
#pragma once

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zp2api/portable/list_record.h"
#include "zp2api/win32/zmap_file.h"

namespace zp::test {

class PublishedRecords {
 public:
  explicit PublishedRecords(const std::vector<ListedPrinter>& printers) {
    window_ = CreateWindowA("STATIC", "manager stand-in", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr);
    std::vector<uint8_t> image =
        BuildListRecord(printers, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window_)));
    ok_ = window_ != nullptr && list_.Create(kListRecordName, image.size()) == 0 &&
          Write(list_, [&](uint8_t* data) { std::memcpy(data, image.data(), image.size()); });
    for (const ListedPrinter& printer : printers) {
      records_.push_back(std::make_unique<ZMapFile>());
      ok_ = ok_ && records_.back()->Create(printer.name.c_str(), kPrinterRecordSize) == 0 &&
            WritePrinter(records_.size() - 1, [](ZX_PrinterRecord& r) {
              r.data_size = kPrinterRecordSize;
            });
    }
  }
  ~PublishedRecords() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  bool ok() const { return ok_; }
  HWND window() const { return window_; }

  // Changes printer k's record under its write lock.
  template <typename F>
  bool WritePrinter(size_t k, F change) {
    return Write(*records_[k], [&](uint8_t* data) { change(*reinterpret_cast<ZX_PrinterRecord*>(data)); });
  }

 private:
  template <typename F>
  static bool Write(ZMapFile& file, F fill) {
    auto* data = static_cast<uint8_t*>(file.LockToWrite());
    if (data == nullptr) return false;
    fill(data);
    file.UnlockToWrite(data);
    return true;
  }
  HWND window_ = nullptr;
  bool ok_ = false;
  ZMapFile list_;
  std::vector<std::unique_ptr<ZMapFile>> records_;
};

}  // namespace zp::test
