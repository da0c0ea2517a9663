/*
 * Each call opens one named shared record, runs a visitor on its data under a read or write lock,
 * unlocks it and closes it. Reading the list record, finding the manager window and looking up a
 * monitored printer all go through that path and then parse the list record's bytes.
 */
#include "zp2api/win32/record_access.h"

#include "contracts/portable/client_records.h"
#include "zp2api/win32/zmap_file.h"

namespace zp {
namespace {

int VisitRecord(const char* name, bool write, const RecordVisitor& visit) {
  ZMapFile record;
  // Any open or lock failure maps to kZxNoRecord, and the visitor then never runs.
  if (record.Open(name) != 0) return kZxNoRecord;
  void* data = write ? record.LockToWrite() : record.LockToRead();
  if (data == nullptr) return kZxNoRecord;
  // The visitor is bounded by the mapped capacity, and the unlock below matches the kind of lock
  // taken above.
  visit(static_cast<uint8_t*>(data), record.Capacity());
  if (write) record.UnlockToWrite(data);
  else record.UnlockToRead(data);
  return 0;
}

}  // namespace

int ReadListRecord(ListSnapshot* out) {
  bool parsed = false;
  int result = VisitRecord(kListRecordName, false, [&](uint8_t* data, size_t capacity) {
    parsed = ParseListRecord(data, capacity, out);
  });
  // An open or lock failure is returned first; a record that opened but did not parse also gives
  // kZxNoRecord.
  return result != 0 ? result : parsed ? 0 : kZxNoRecord;
}

HWND ManagerWindowFromRecord() {
  uint32_t handle = 0;
  // The result is ignored on purpose: on any failure handle stays 0, so null is returned.
  VisitRecord(kListRecordName, false, [&](uint8_t* data, size_t capacity) {
    ListRecordWindow(data, capacity, &handle);
  });
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
  return handle != 0 && IsWindow(window) ? window : nullptr;
}

int FindMonitoredPrinter(const char* printer, ListedPrinter* line) {
  if (printer == nullptr || printer[0] == '\0') return kZxBadArgument;
  ListSnapshot list;
  int result = ReadListRecord(&list);
  if (result != 0) return result;
  const ListedPrinter* found = FindListedPrinter(list, printer);
  if (found == nullptr) return kZxNotMonitored;
  if (line != nullptr) *line = *found;
  return 0;
}

int ReadPrinterRecord(const char* printer, const RecordVisitor& visit) {
  return VisitRecord(printer, false, visit);
}

int WritePrinterRecord(const char* printer, const RecordVisitor& visit) {
  return VisitRecord(printer, true, visit);
}

}  // namespace zp
