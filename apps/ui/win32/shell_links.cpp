/*
 * Wraps the shell's link object to create a link file and read a link's target, and lists the
 * *.lnk files of a folder through a plain file search. Each link operation builds its own
 * LinkObject. Its constructor creates the object, queries the file interface, and records the
 * first failure in result. Callers check result before they use either pointer, and the destructor
 * releases whatever was obtained. The link's paths go through IShellLinkA as ANSI text, but
 * IPersistFile takes wide paths, so link_path passes through Wide.
 */
#include "apps/ui/win32/shell_links.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace zp::ui {
namespace {

// The size query counts the terminator. The converted text is trimmed at its first NUL, and a
// failed conversion gives an empty string rather than a negative size.
std::wstring Wide(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// A shell link object and its file interface, released with the object.
struct LinkObject {
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT result;
  // result holds the creation failure, or else the QueryInterface result, so file is usable only
  // when result succeeded.
  LinkObject() {
    result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result))
      result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  }
  ~LinkObject() {
    if (file) file->Release();
    if (link) link->Release();
  }
  LinkObject(const LinkObject&) = delete;
  LinkObject& operator=(const LinkObject&) = delete;
};

}  // namespace

HRESULT CreateShellLink(const std::string& link_path, const std::string& target,
                        const std::string& description) {
  LinkObject object;
  if (FAILED(object.result)) return object.result;
  HRESULT result = object.link->SetPath(target.c_str());
  if (SUCCEEDED(result)) result = object.link->SetDescription(description.c_str());
  // Saving into a folder that does not exist fails, and that HRESULT is returned unchanged.
  if (SUCCEEDED(result)) result = object.file->Save(Wide(link_path).c_str(), TRUE);
  return result;
}

bool ReadShellLinkTarget(const std::string& link_path, std::string* target) {
  LinkObject object;
  if (FAILED(object.result)) return false;
  if (FAILED(object.file->Load(Wide(link_path).c_str(), STGM_READ))) return false;
  // Without user interface: no dialog when the target has moved; the stored path is read
  // whether or not the resolution found it.
  object.link->Resolve(nullptr, SLR_NO_UI);
  char path[MAX_PATH] = "";
  // The buffer starts empty, so a link with no stored path yields an empty target rather than
  // stale bytes.
  if (FAILED(object.link->GetPath(path, sizeof path, nullptr, 0))) return false;
  *target = path;
  return true;
}

std::vector<std::string> ShellLinksIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.lnk").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The pattern also matches folders named like *.lnk, and they are skipped.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace zp::ui
