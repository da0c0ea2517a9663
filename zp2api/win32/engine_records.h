// The manager engine's shared records over ZMapFile: the printer record of each monitored
// printer (created, zero-filled and filled from the spooler and the driver's settings when
// the printer becomes monitored; kept while it stays so) and the list record
// "Zerapath_EnumPrinters" (created at the first write, grown when too small).
//
// Threads: a record store is changed from the user-interface thread and from the agent
// access library's dispatcher thread, always under the record's write lock (a bounded
// wait, zmap_file.h); the publisher runs on the user-interface thread.
#pragma once

#include <memory>

#include "zp2api/portable/monitor_services.h"
#include "zp2api/win32/zmap_file.h"

namespace zp {

class ZMapRecordStore : public MonitorRecordStore {
 public:
  explicit ZMapRecordStore(std::shared_ptr<ZMapFile> file) : file_(std::move(file)) {}
  bool Update(const std::function<void(MonitorRecord&)>& change) override;
  bool UpdateWhole(const std::function<void(ZX_PrinterRecord&)>& change) override;

 private:
  std::shared_ptr<ZMapFile> file_;
};

class ZMapRecordPublisher : public RecordPublisher {
 public:
  int CreatePrinterRecord(const SpoolerPrinter& printer,
                          std::shared_ptr<MonitorRecordStore>* store) override;
  void WriteList(const std::vector<PublishedPrinter>& lines, WindowId manager_window) override;

 private:
  ZMapFile list_;
  bool list_created_ = false;
};

}  // namespace zp
