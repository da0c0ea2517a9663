/*
 * Keeps the fixed table of model plug-ins. FindModelPlugin picks a row by exact name, and
 * ModelSupportsProperty tests an id against that row's list. ModelStatusMessage answers a record
 * from the model's own strings when its hook applies; otherwise it clears the outputs and hands
 * the record to the family's function. The table and the id lists are constexpr data in this file,
 * so the pointers handed out stay valid for the life of the program.
 */
#include "plugins/portable/model_plugins.h"

#include <cstring>

#include "plugins/portable/status_record.h"

namespace zp {

namespace {

// Property ids: product, status code, error count, online state, duplex unit, paper input
// configuration, envelope feeder, stapler; 225 + n - 1 is the paper size of cassette n.
constexpr uint32_t kProduct = 0x10001, kStatusCode = 0x10003, kErrorCount = 0x10004,
                   kOnline = 0x10040, kDuplex = 0x20001, kInputTray = 0x30010,
                   kEnvelopeTray = 0x4000C, kStapleMode = 0x40018;

// Order inside a list does not matter, because ModelSupportsProperty only tests for membership. By
// the formula above, 226, 227 and 228 are the paper sizes of cassettes 2, 3 and 4.
constexpr uint32_t kT10[] = {226, kProduct, kStatusCode, kErrorCount, kOnline, kInputTray};
constexpr uint32_t kT20[] = {227, kProduct, kStatusCode, kErrorCount, kOnline, kDuplex, kInputTray};
constexpr uint32_t kT30[] = {226, 227, 228, kProduct, kStatusCode, kErrorCount, kOnline, kInputTray};
constexpr uint32_t kT40[] = {kProduct, kStatusCode, kErrorCount, kOnline, kInputTray};
constexpr uint32_t kT50[] = {226, 227, kProduct, kStatusCode, kErrorCount, kOnline, kDuplex,
                             kInputTray};
constexpr uint32_t kT60[] = {kProduct, kStatusCode, kErrorCount, kOnline};
constexpr uint32_t kT70[] = {226, kProduct, kStatusCode, kErrorCount, kOnline, kInputTray};
constexpr uint32_t kT80[] = {227, kProduct, kStatusCode, kErrorCount, kOnline, kDuplex, kInputTray};
constexpr uint32_t kT90[] = {227, kProduct, kStatusCode, kErrorCount, kOnline, kDuplex, kInputTray,
                             kEnvelopeTray, kStapleMode};

// The count is taken from the array itself, so editing a list cannot leave property_count stale.
// It only works on real arrays, not on pointers.
#define ZP_MODEL(name, family, set, hook) {name, family, set, sizeof(set) / sizeof(set[0]), hook}
constexpr ModelPlugin kModels[] = {
    ZP_MODEL("QNrT10", "QNrZEMS4.DLL", kT10, true),
    ZP_MODEL("QNrT20", "QNrVK.DLL", kT20, false),
    ZP_MODEL("QNrT30", "QNrVK.DLL", kT30, false),
    ZP_MODEL("QNrT40", "QNrZEMS4.DLL", kT40, false),
    ZP_MODEL("QNrT50", "QNrZEMS4.DLL", kT50, false),
    ZP_MODEL("QNrT60", "QNrZEMS3.DLL", kT60, false),
    ZP_MODEL("QNrT70", "QNrZEMS4.DLL", kT70, false),
    ZP_MODEL("QNrT80", "QNrZEMS4.DLL", kT80, false),
    ZP_MODEL("QNrT90", "QNrZEMS4.DLL", kT90, false),
};
#undef ZP_MODEL

}  // namespace

const ModelPlugin* FindModelPlugin(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ModelPlugin& model : kModels)
    if (std::strcmp(model.name, name) == 0) return &model;
  return nullptr;
}

const ModelPlugin* ModelPlugins(size_t* count) {
  *count = sizeof(kModels) / sizeof(kModels[0]);
  return kModels;
}

// The first equal id wins. For example, QNrT10 with 226 gives 1 and with 227 gives 0.
int ModelSupportsProperty(const ModelPlugin& model, uint32_t property) {
  for (size_t i = 0; i < model.property_count; ++i)
    if (model.properties[i] == property) return 1;
  return 0;
}

int ModelStatusMessage(const ModelPlugin& model, const StringSource& own_strings,
                       ZX_GetStatusMessageProc family, ZX_StatusMessage* record) {
  if (record == nullptr) return 0;
  // Both conditions must hold. The outputs are cleared before the hook loads, so a failed load
  // leaves nothing half-written.
  if (model.density_hook && record->Code == kDensityControlCode) {
    ClearStatusOutputs(record);
    if (LoadTextPair(own_strings, record, kPicturePrinterModel, kSeverityBusy,
                     kDensityControlMessageId, kDensityControlTitleId) == 1)
      return 1;
  }
  // Cleared again after a failed hook attempt. With no family bound, the caller gets cleared
  // outputs and 0.
  ClearStatusOutputs(record);
  return family != nullptr ? family(record) : 0;
}

}  // namespace zp
