// The host VM's class-file reader behind a narrow interface: its headers
// declare the VM's own view of the records, which the compiler's headers
// declare again, so the two never meet in one translation unit.
#include "soak_parse.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>

#include "classfile.h"

void* SoakParseClass(const unsigned char* bytes, unsigned length) {
  ParsedClassExtra extra;
  try {
    return ParseClassFile(bytes, length, &extra);
  } catch (...) {
    return nullptr;
  }
}

// The soak runs without linking, so no pool entry is resolved. The catch
// classes of exception tables are resolved here to the parsed class of
// that name, when the soak parsed one: a method with a try range would
// otherwise always stay interpreted and its handlers would go untested.
void SoakResolveCatchClasses(void* const* classes, unsigned count) {
  std::map<std::string, VmClass*> byName;
  for (unsigned i = 0; i < count; ++i) {
    auto* c = static_cast<VmClass*>(classes[i]);
    if (c) byName.emplace(c->name, c);
  }
  for (unsigned i = 0; i < count; ++i) {
    auto* c = static_cast<VmClass*>(classes[i]);
    if (!c) continue;
    uint32_t* cp = c->constantPool;
    uint8_t* tags = CpTags(cp);
    for (uint16_t k = 0; k < c->methodCount; ++k) {
      const VmMethod& m = c->methods[k];
      for (uint16_t e = 0; e < m.exceptionTableLength; ++e) {
        uint16_t index = m.exceptionTable[e].catchType;
        if (index == 0 || index >= c->constantPoolCount || tags[index] != CP_Class) continue;
        auto found = byName.find(reinterpret_cast<const char*>(cp[cp[index]]));
        if (found == byName.end()) continue;
        cp[index] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(found->second));
        tags[index] |= CP_RESOLVED;
      }
    }
  }
}

void SoakFindClassFiles(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) SoakFindClassFiles(path, out);
    else if (name.size() > 6 && name.compare(name.size() - 6, 6, ".class") == 0) out->push_back(path);
  }
  closedir(d);
}
