// The nine model plug-ins: one source, differing only in this data (family library,
// property set, status hook) and in their pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/portable/plugin_exports.h"
#include "plugins/portable/string_source.h"

namespace zp {

struct ModelPlugin {
  const char* name;         // library name without extension, "QNrT10"
  const char* family_file;  // family library file name, loaded from the model's folder
  const uint32_t* properties;
  size_t property_count;
  bool density_hook;        // answers code 10023 with its own texts
};

// The model named name (case as in the table), or nullptr.
const ModelPlugin* FindModelPlugin(const char* name);
// Every model, for tests.
const ModelPlugin* ModelPlugins(size_t* count);

// 1 exactly for the ids of the model's set.
int ModelSupportsProperty(const ModelPlugin& model, uint32_t property);

// Code the density hook answers, and its own strings.
inline constexpr uint32_t kDensityControlCode = 10023;
inline constexpr uint32_t kDensityControlMessageId = 100;
inline constexpr uint32_t kDensityControlTitleId = 1100;

// GetStatusMessage of a model: its hook (own string table), else the outputs cleared and
// the record passed to the family's GetStatusMessage (0 when the family is not bound).
int ModelStatusMessage(const ModelPlugin& model, const StringSource& own_strings,
                       ZX_GetStatusMessageProc family, ZX_StatusMessage* record);

}  // namespace zp
