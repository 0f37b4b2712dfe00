// The `java` command: java [options] MainClass [args...]
//   -classpath PATH | -cp PATH   user class path (directories, ':'-separated)
//   -Dname=value                 a system property
//   -Xmx<n>[k|m|g]               heap limit
//   -Xbootclasspath:PATH         boot class path (default: ../classes next to this program)
//   -verbose                     report class loading
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vm.h"

namespace {

// Turns the command line into gVmOptions, starts the VM and runs the main class. The options are
// filled in completely before VmStartup is called, with both class paths cut into lists by
// SplitPath. A bad option or a missing class name ends the program with status 1 before the VM
// starts.
std::vector<std::string> SplitPath(const std::string& s) {
  std::vector<std::string> out;
  size_t b = 0;
  for (;;) {
    size_t e = s.find(':', b);
    // Empty parts are kept, so "a::b" gives three entries.
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

std::string ProgramDir() {
  char buf[PATH_MAX];
  // readlink does not end the text with a zero, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p = buf;
  size_t slash = p.rfind('/');
  // For "/opt/vm/bin/java" this gives "/opt/vm/bin", and main then looks for the boot classes in
  // "/opt/vm/bin/../classes".
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Accepts a decimal number with an optional k, m or g and leaves *out alone on failure. For
// example, "64m" gives 64 * 1048576 = 67108864.
bool ParseSize(const char* s, size_t* out) {
  char* end;
  unsigned long long v = strtoull(s, &end, 10);
  if (end == s) return false;
  unsigned long long mul = 1;
  if (*end == 'k' || *end == 'K') mul = 1024, ++end;
  else if (*end == 'm' || *end == 'M') mul = 1024 * 1024, ++end;
  else if (*end == 'g' || *end == 'G') mul = 1024ull * 1024 * 1024, ++end;
  // Dividing the 3 GB limit avoids an overflow in the product: "3g" passes as 3 > 3 is false, and
  // "4g" fails. Text after the suffix, as in "64mb", is refused too.
  if (*end || v == 0 || v > (3ull << 30) / mul) return false;
  *out = size_t(v * mul);
  return true;
}

int Usage() {
  fprintf(stderr,
          "Usage: java [-options] class [args...]\n"
          "where options include:\n"
          "    -classpath <directories separated by :>\n"
          "    -cp <directories separated by :>\n"
          "    -D<name>=<value>     set a system property\n"
          "    -Xmx<size>           set the maximum heap size\n"
          "    -Xbootclasspath:<directories separated by :>\n"
          "    -verbose             enable verbose output\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  VmOptions& o = gVmOptions;
  std::string classPath = ".";
  std::string bootPath = ProgramDir() + "/../classes";
  int i = 1;
  // Parsing stops at the first argument without a dash, so dashes after the class name reach the
  // program untouched.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-classpath") || !strcmp(a, "-cp")) {
      if (i + 1 >= argc) return Usage();
      classPath = argv[++i];
    } else if (!strncmp(a, "-D", 2)) {
      std::string kv = a + 2;
      size_t eq = kv.find('=');
      // The first '=' splits the pair, so "-Da=b=c" sets a to "b=c". Without one, the value is
      // empty.
      std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
      if (k.empty()) return Usage();
      // This property is also copied to its own option, and it still goes into the list below.
      if (k == "java.compiler") o.compiler = v;
      o.properties.push_back({k, v});
    } else if (!strncmp(a, "-Xmx", 4)) {
      if (!ParseSize(a + 4, &o.heapLimit)) {
        fprintf(stderr, "Invalid maximum heap size: %s\n", a);
        return 1;
      }
    } else if (!strncmp(a, "-Xbootclasspath:", 16)) {
      bootPath = a + 16;
    } else if (!strcmp(a, "-verbose")) {
      o.verbose = true;
    } else if (!strcmp(a, "-help") || !strcmp(a, "-?")) {
      Usage();
      return 0;
    } else {
      fprintf(stderr, "Unrecognized option: %s\n", a);
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  o.classPathText = classPath;
  o.userClassPath = SplitPath(classPath);
  o.bootClassPath = SplitPath(bootPath);
  const char* mainClass = argv[i++];
  // What follows the class name becomes the program's arguments, possibly none.
  std::vector<std::string> args(argv + i, argv + argc);
  VmThreadEnv* ee = VmStartup();
  if (!ee) return 1;
  int code = VmRunMain(ee, mainClass, args);
  VmExit(code);
}
