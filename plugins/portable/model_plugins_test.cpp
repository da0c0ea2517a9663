// The model plug-ins' data and status hook: property sets over every id the client API asks
// for, and the density hook of QNrT10 against delegation to the family.
#include "plugins/portable/model_plugins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plugins/portable/family_catalogues.h"
#include "plugins/portable/status_catalogue.h"

namespace zp {
namespace {

using namespace catalogues;

TEST(ModelPlugins, PropertySetsOverTheIdsTheClientAsksFor) {
  // Besides ids that some model lists, this holds ids that no model lists (225, 229, 230, 0x200A1,
  // 0x200A2, 0x20006, 0 and 0xFFFFFFFF), so both the 1 and the 0 answers are checked.
  const uint32_t asked[] = {0x10001, 0x10003, 0x10004, 0x10040, 0x200A2, 0x200A1, 0x20001,
                            0x20006, 0x40018, 0x4000C, 0x30010, 225,     226,     227,
                            228,     229,     230,     0,       0xFFFFFFFF};
  struct Case {
    const char* name;
    const char* family;
    std::set<uint32_t> set;
  } cases[] = {
      {"QNrT10", "QNrZEMS4.DLL", {226, 0x10001, 0x10003, 0x10004, 0x10040, 0x30010}},
      {"QNrT20", "QNrVK.DLL", {227, 0x10001, 0x10003, 0x10004, 0x10040, 0x20001, 0x30010}},
      {"QNrT30", "QNrVK.DLL", {226, 227, 228, 0x10001, 0x10003, 0x10004, 0x10040, 0x30010}},
      {"QNrT40", "QNrZEMS4.DLL", {0x10001, 0x10003, 0x10004, 0x10040, 0x30010}},
      {"QNrT50", "QNrZEMS4.DLL", {226, 227, 0x10001, 0x10003, 0x10004, 0x10040, 0x20001, 0x30010}},
      {"QNrT60", "QNrZEMS3.DLL", {0x10001, 0x10003, 0x10004, 0x10040}},
      {"QNrT70", "QNrZEMS4.DLL", {226, 0x10001, 0x10003, 0x10004, 0x10040, 0x30010}},
      {"QNrT80", "QNrZEMS4.DLL", {227, 0x10001, 0x10003, 0x10004, 0x10040, 0x20001, 0x30010}},
      {"QNrT90", "QNrZEMS4.DLL",
       {227, 0x10001, 0x10003, 0x10004, 0x10040, 0x20001, 0x30010, 0x4000C, 0x40018}},
  };
  size_t count = 0;
  ModelPlugins(&count);
  // Nine table rows, one for each case below.
  EXPECT_EQ(count, 9u);
  for (const Case& c : cases) {
    const ModelPlugin* model = FindModelPlugin(c.name);
    ASSERT_NE(model, nullptr) << c.name;
    EXPECT_STREQ(model->family_file, c.family);
    for (uint32_t id : asked)
      EXPECT_EQ(ModelSupportsProperty(*model, id), c.set.count(id) ? 1 : 0) << c.name << " " << id;
    // Only QNrT10 carries the density hook.
    EXPECT_EQ(model->density_hook, std::string(c.name) == "QNrT10");
  }
  EXPECT_EQ(FindModelPlugin("QNrT95"), nullptr);
}

// A family entry that runs the ZEMS4 catalogue and counts its calls.
int g_family_calls = 0;
// Stands in for a bound family entry; the counter shows whether ModelStatusMessage delegated or
// answered by itself.
int ZP_PLUGIN_CALL Zems4Family(ZX_StatusMessage* record) {
  ++g_family_calls;
  static const TableStringSource strings(kZems4Strings, kZems4StringCount);
  return StatusCatalogue(kZems4Catalogue, strings, record);
}

TEST(ModelPlugins, DensityHookOfT10AndDelegationOfTheOthers) {
  const TableStringSource t10_strings(kT10Strings, kT10StringCount);
  const TableStringSource no_strings(nullptr, 0);
  const TableStringSource family_strings(kZems4Strings, kZems4StringCount);
  ZX_StatusMessage r;
  // One record serves every case below. Its code stays 10023 until it is changed for the last
  // cases.
  std::memset(&r, 0, sizeof(r));
  r.Code = kDensityControlCode;

  g_family_calls = 0;
  // The hook answers from the model's own strings (title 1100, message 100) without calling the
  // family.
  EXPECT_EQ(ModelStatusMessage(*FindModelPlugin("QNrT10"), t10_strings, Zems4Family, &r), 1);
  EXPECT_EQ(g_family_calls, 0);
  EXPECT_EQ(r.BitmapId, 401);
  EXPECT_EQ(r.IconId, 501);
  EXPECT_STREQ(r.Title, t10_strings.Find(1100));
  EXPECT_STREQ(r.Message, t10_strings.Find(100));

  // QNrT40 has no hook: the family's own text for 10023.
  EXPECT_EQ(ModelStatusMessage(*FindModelPlugin("QNrT40"), no_strings, Zems4Family, &r), 1);
  // QNrT40 delegates to the family. The ZEMS4 row for 10023 is the seventh row from 10104, so its
  // message id is 10110 and its title is 11110.
  EXPECT_EQ(g_family_calls, 1);
  EXPECT_STREQ(r.Title, family_strings.Find(11110));

  // T10 whose own strings are missing goes to its family too.
  EXPECT_EQ(ModelStatusMessage(*FindModelPlugin("QNrT10"), no_strings, Zems4Family, &r), 1);
  // With an empty own string table, the hook's load fails, so the family answers even for QNrT10.
  EXPECT_EQ(g_family_calls, 2);
  EXPECT_STREQ(r.Title, family_strings.Find(11110));

  // Without a family: outputs cleared, 0.
  r.Code = 40030;
  // Code 40030 with no family: the hook does not apply, the outputs end cleared and the result is
  // 0.
  EXPECT_EQ(ModelStatusMessage(*FindModelPlugin("QNrT10"), t10_strings, nullptr, &r), 0);
  EXPECT_EQ(r.BitmapId, 0);
  EXPECT_EQ(r.IconId, 0);
  EXPECT_STREQ(r.Title, "");
  EXPECT_STREQ(r.Message, "");
  // A null record gives 0 before anything is read.
  EXPECT_EQ(ModelStatusMessage(*FindModelPlugin("QNrT10"), t10_strings, Zems4Family, nullptr), 0);
}

}  // namespace
}  // namespace zp
