// Modules over the dynamic loader. A Win32 module name ("zuvizaz",
// "ZuviZaz.dll") names the shared object lib<name>.so or <name>.so, found
// without regard to case as Win32 finds modules. Handles are the loader's.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_util.h"
#include "win32.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

// "dir\ZuviZaz.dll" -> "ZuviZaz": the name without directory or ".dll".
std::string ModuleStem(const char* name) {
  std::string stem = BaseName(Win32HostPath(name));
  if (stem.size() > 4 && Lower(stem.substr(stem.size() - 4)) == ".dll")
    stem.erase(stem.size() - 4);
  return stem;
}

struct Search {
  std::string wanted[2];  // lower-case "<stem>.so", "lib<stem>.so"
  std::string found;
};

int MatchObject(struct dl_phdr_info* info, size_t, void* data) {
  Search* s = static_cast<Search*>(data);
  if (info->dlpi_name == nullptr || *info->dlpi_name == 0) return 0;
  std::string base = Lower(BaseName(info->dlpi_name));
  for (const std::string& w : s->wanted)
    if (base == w) {
      s->found = info->dlpi_name;
      return 1;
    }
  return 0;
}

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return dlopen(nullptr, RTLD_NOW);
  std::string stem = Lower(ModuleStem(moduleName));
  std::string program = Lower(BaseName(ProgramPath()));
  if (!stem.empty() && (program == stem || program == stem + ".exe"))
    return dlopen(nullptr, RTLD_NOW);
  Search search{{stem + ".so", "lib" + stem + ".so"}, ""};
  dl_iterate_phdr(MatchObject, &search);
  if (!search.found.empty()) {
    // NOLOAD takes a reference; dropping it at once leaves the handle valid
    // while the module stays loaded, which is all GetModuleHandle promises.
    void* handle = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
      dlclose(handle);
      return handle;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::string path;
  struct link_map* map = nullptr;
  if (module != nullptr && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
      *map->l_name) {
    char resolved[PATH_MAX];
    path = realpath(map->l_name, resolved) ? resolved : map->l_name;
  } else {
    path = ProgramPath();
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {  // truncated and terminated, as Win32 does
    memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host = Win32HostPath(fileName);
  std::string stem = ModuleStem(fileName);
  std::vector<std::string> candidates;
  if (host.find('/') != std::string::npos) {
    // A path: that directory only.
    std::string dir = host.substr(0, host.find_last_of('/') + 1);
    for (const std::string& s : {stem, Lower(stem)}) {
      candidates.push_back(dir + s + ".so");
      candidates.push_back(dir + "lib" + s + ".so");
    }
    candidates.push_back(host);
  } else {
    std::string program = ProgramPath();
    std::string dir = program.substr(0, program.find_last_of('/') + 1);
    for (const std::string& s : {stem, Lower(stem)}) {
      if (!dir.empty()) {
        candidates.push_back(dir + s + ".so");
        candidates.push_back(dir + "lib" + s + ".so");
      }
    }
    // Bare names go through the loader's own search (the library path).
    for (const std::string& s : {stem, Lower(stem)}) {
      candidates.push_back(s + ".so");
      candidates.push_back("lib" + s + ".so");
    }
    candidates.push_back(host);
  }
  for (const std::string& c : candidates)
    if (void* handle = dlopen(c.c_str(), RTLD_NOW)) return handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  // Decorated names ("_JVM_GC@0", "@monitorEnterImpl@12") are plain symbol
  // names, exported as they are or with "$" for "@". Lookups by ordinal (a
  // value below 64 K) find nothing.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = module ? module : dlopen(nullptr, RTLD_NOW);
  void* symbol = dlsym(handle, procName);
  if (symbol == nullptr && strchr(procName, '@')) {
    // The ELF linker takes "@" in a symbol name for a version tag, so host
    // libraries spell each "@" of a decorated export as "$".
    std::string spelled = procName;
    for (char& c : spelled)
      if (c == '@') c = '$';
    symbol = dlsym(handle, spelled.c_str());
  }
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
