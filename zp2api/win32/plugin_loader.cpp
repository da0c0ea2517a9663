// The printer plug-ins: a printer's plug-in is the library named by the "Resource" value of
// its driver's key, loaded on first use and kept for the life of the process; pictures and
// icons it lacks come from the fallback library QNRes.DLL. A "Resource" value that is a
// plain file name is loaded by full path from ZP2api's library folder, and an absolute path
// as it stands (LoadFromLibraryFolderOrPath, base/win32/library_folder.h); any other value
// with a folder or a drive in it is refused, as it would be found through the current folder.
// The cache has a lock, as any thread of a process may call these exports.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/portable/text_routines.h"
#include "base/win32/library_folder.h"
#include "base/win32/registry_values.h"
#include "zp2api/win32/plugin_loader.h"
#include "zp2api/win32/record_access.h"
#include "zp2api/win32/zx_exports.h"

namespace zp {
namespace {

constexpr char kFallbackLibrary[] = "QNRes.DLL";
constexpr char kDriversKey[] = "Software\\Kelvo\\Zerapath\\Drivers\\";
constexpr size_t kMaxDriverName = 32;
constexpr DWORD kMaxResourceValue = 1024;
constexpr int kDefaultTitleString = 8;
constexpr int kDefaultMessageString = 9;

struct PluginEntry {
  std::string file;
  HMODULE module = nullptr;
  ZX_GetStatusMessageProc get_status_message = nullptr;
  ZX_PropertySupportProc property_support = nullptr;
  ZX_FindPaperSizeProc find_paper_size = nullptr;
  ZX_KindMailBoxProc kind_mail_box = nullptr;
};

struct PluginCache {
  CRITICAL_SECTION lock;
  std::vector<std::unique_ptr<PluginEntry>> entries;  // loading order; only added
  PluginCache() { InitializeCriticalSection(&lock); }
  ~PluginCache() { DeleteCriticalSection(&lock); }
};
PluginCache* g_cache = nullptr;
HMODULE g_module = nullptr;

// The cached entry for file, loading it when new; null when it cannot be loaded (nothing is
// remembered, so the next call tries again).
const PluginEntry* FindByFile(const std::string& file) {
  if (file.empty() || g_cache == nullptr) return nullptr;
  EnterCriticalSection(&g_cache->lock);
  const PluginEntry* found = nullptr;
  for (const auto& entry : g_cache->entries)
    if (EqualNamesIgnoreCase(entry->file.c_str(), file.c_str())) found = entry.get();
  if (found == nullptr) {
    HMODULE module = LoadFromLibraryFolderOrPath(g_module, file.c_str());
    if (module != nullptr) {
      auto entry = std::make_unique<PluginEntry>();
      entry->file = file;
      entry->module = module;
      entry->get_status_message = reinterpret_cast<ZX_GetStatusMessageProc>(
          reinterpret_cast<void*>(GetProcAddress(module, kPluginGetStatusMessage)));
      entry->property_support = reinterpret_cast<ZX_PropertySupportProc>(
          reinterpret_cast<void*>(GetProcAddress(module, kPluginPropertySupport)));
      entry->find_paper_size = reinterpret_cast<ZX_FindPaperSizeProc>(
          reinterpret_cast<void*>(GetProcAddress(module, kPluginFindPaperSize)));
      entry->kind_mail_box = reinterpret_cast<ZX_KindMailBoxProc>(
          reinterpret_cast<void*>(GetProcAddress(module, kPluginKindMailBox)));
      found = entry.get();
      g_cache->entries.push_back(std::move(entry));
    }
  }
  LeaveCriticalSection(&g_cache->lock);
  return found;
}

// The driver name of a monitored printer (shorter than 32 bytes), else empty.
std::string DriverOf(const char* printer) {
  ListedPrinter line;
  if (FindMonitoredPrinter(printer, &line) != 0 || line.driver.size() >= kMaxDriverName) return "";
  return line.driver;
}

const PluginEntry* FindByPrinter(const char* printer, std::string* driver = nullptr) {
  if (printer == nullptr || printer[0] == '\0') return nullptr;
  std::string name = DriverOf(printer);
  if (driver != nullptr) *driver = name;
  if (name.empty()) return nullptr;
  char value[kMaxResourceValue + 1] = {};
  DWORD size = kMaxResourceValue, type = 0;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, (kDriversKey + name).c_str(), "Resource", &type, value,
                        &size) != 0 ||
      type != REG_SZ)
    return nullptr;
  value[size < kMaxResourceValue ? size : kMaxResourceValue] = '\0';
  return FindByFile(value);
}

const PluginEntry* Fallback() { return FindByFile(kFallbackLibrary); }

HBITMAP BitmapFrom(const PluginEntry* entry, int id) {
  return entry == nullptr ? nullptr : LoadBitmapA(entry->module, MAKEINTRESOURCEA(id));
}

HICON IconFrom(const PluginEntry* entry, int id) {
  return entry == nullptr ? nullptr : LoadIconA(entry->module, MAKEINTRESOURCEA(id));
}

}  // namespace

void StartPluginCache(HMODULE own_module) {
  g_module = own_module;
  if (g_cache == nullptr) g_cache = new PluginCache;
}

void FreePluginCache() {
  if (g_cache == nullptr) return;
  for (auto it = g_cache->entries.rbegin(); it != g_cache->entries.rend(); ++it)
    FreeLibrary((*it)->module);
  delete g_cache;
  g_cache = nullptr;
}

}  // namespace zp

using namespace zp;

extern "C" {

int WINAPI ZX_FindResourceDll(const char* printer) {
  return FindByPrinter(printer) != nullptr ? 1 : 0;
}

int WINAPI ZX_GetStatusMessage(const char* printer, ZX_StatusMessage* record) {
  if (printer == nullptr || printer[0] == '\0' || record == nullptr) return 0;
  record->BitmapId = 0;
  record->IconId = 0;
  record->Title[0] = '\0';
  record->Message[0] = '\0';
  const PluginEntry* plugin = FindByPrinter(printer);
  if (plugin != nullptr && plugin->get_status_message != nullptr) {
    int result = plugin->get_status_message(record);
    if (result != 0) return result;
  }
  record->BitmapId = kPicturePrinterModel;
  record->IconId = kSeverityError;
  char text[sizeof record->Message];
  if (LoadStringA(g_module, kDefaultTitleString, text, sizeof text) > 0)
    CopyTextCut(record->Title, sizeof record->Title, text);
  if (LoadStringA(g_module, kDefaultMessageString, text, sizeof text) > 0) {
    // The message's one conversion is the status code ("%ld"); a text with any other
    // conversion is shown as it stands.
    const char* conversion = std::strchr(text, '%');
    if (conversion != nullptr && std::strncmp(conversion, "%ld", 3) == 0 &&
        std::strchr(conversion + 1, '%') == nullptr)
      std::snprintf(record->Message, sizeof record->Message, text,
                    static_cast<long>(static_cast<int32_t>(record->Code)));
    else
      CopyTextCut(record->Message, sizeof record->Message, text);
  }
  return 0;
}

HBITMAP WINAPI ZX_GetBitmapData(const char* printer, int bitmap_id) {
  if (printer == nullptr || printer[0] == '\0') return nullptr;
  HBITMAP bitmap = BitmapFrom(FindByPrinter(printer), bitmap_id);
  if (bitmap == nullptr) bitmap = BitmapFrom(Fallback(), bitmap_id);
  if (bitmap == nullptr) bitmap = BitmapFrom(Fallback(), kPictureGenericPrinter);
  return bitmap;
}

HICON WINAPI ZX_GetIconData(const char* printer, int icon_id) {
  if (printer == nullptr || printer[0] == '\0') return nullptr;
  HICON icon = IconFrom(FindByPrinter(printer), icon_id);
  return icon != nullptr ? icon : IconFrom(Fallback(), icon_id);
}

HICON WINAPI ZX_GetIconDataQNList(const char*, int icon_id) { return IconFrom(Fallback(), icon_id); }

int WINAPI ZX_PropertySupport(const char* printer, DWORD property) {
  const PluginEntry* plugin = FindByPrinter(printer);
  return plugin != nullptr && plugin->property_support != nullptr
             ? plugin->property_support(printer, property)
             : 0;
}

void WINAPI ZX_FindPaperSize(const char* printer, DWORD code, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  const PluginEntry* plugin = FindByPrinter(printer);
  if (plugin != nullptr && plugin->find_paper_size != nullptr)
    plugin->find_paper_size(code, buffer, size);
}

int WINAPI ZX_KindMailBox(const char* printer, int memory_kb) {
  std::string driver;
  const PluginEntry* plugin = FindByPrinter(printer, &driver);
  return plugin != nullptr && plugin->kind_mail_box != nullptr
             ? plugin->kind_mail_box(driver.c_str(), memory_kb)
             : 0;
}

}  // extern "C"
