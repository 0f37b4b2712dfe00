// The type verifier on every class of a folder: verify_soak CLASSLIB [DIR]
// loads each class file under DIR (the class library itself when DIR is
// absent), with DIR as the class path, and checks its types without
// initialising it. Every class must pass, except those whose name starts
// with "Refused" (the test programs' deliberately type-confused classes),
// which must get a VerifyError; any other outcome is reported and makes
// the exit status 1.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vm.h"

namespace {

void CollectClasses(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (stat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) CollectClasses(root, r, out);
    else if (n.size() > 6 && n.compare(n.size() - 6, 6, ".class") == 0) out->push_back(r.substr(0, r.size() - 6));
  }
  closedir(d);
}

std::string PendingText(VmThreadEnv* ee) {
  std::string s = VmObjectClass(ee->exception)->name;
  VmField* f = VmFieldOf(gThrowableClass, "detailMessage");
  if (VmObject msg = reinterpret_cast<VmObject>(*FieldAddr(ee->exception, f))) s += ": " + VmStringToUtf8(msg);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: verify_soak CLASSLIB [DIR]\n");
    return 2;
  }
  std::string dir = argc == 3 ? argv[2] : argv[1];
  gVmOptions.bootClassPath = {argv[1]};
  if (argc == 3) {
    gVmOptions.userClassPath = {dir};
    gVmOptions.classPathText = dir;
  }
  gVmOptions.compiler = "NONE";
  VmThreadEnv* ee = VmStartup();
  if (!ee) return 1;
  std::vector<std::string> names;
  CollectClasses(dir, "", &names);
  int failed = 0, refused = 0;
  for (const std::string& n : names) {
    size_t slash = n.rfind('/');
    bool mustRefuse = n.compare(slash == std::string::npos ? 0 : slash + 1, 7, "Refused") == 0;
    VmClass* c = VmFindClass(ee, n.c_str());
    bool ok = c && VmVerifyClassTypes(ee, c);
    if (ok && mustRefuse) {
      fprintf(stderr, "%s: accepted\n", n.c_str());
      ++failed;
    } else if (!ok) {
      std::string why = PendingText(ee);
      VmClearPending(ee);
      if (mustRefuse && why.rfind("java/lang/VerifyError", 0) == 0) {
        ++refused;
        continue;
      }
      fprintf(stderr, "%s: %s\n", n.c_str(), why.c_str());
      ++failed;
    }
  }
  printf("%s: %zu classes, %d refused as they should be, %d wrong\n", dir.c_str(), names.size(), refused, failed);
  return failed ? 1 : 0;
}
