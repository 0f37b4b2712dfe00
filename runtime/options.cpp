// Option parsing. The text is gathered into one fixed buffer: the
// environment value first, then the first word of the file "JAVA_COMPCMD" in
// the current directory, then, while the tokens are read, the first word of
// each "@" option file. Nothing is ever written past that buffer: a word or
// an environment token that would not fit whole is left out, so no option is
// ever seen cut short (a cut "ICOUNT=1000" would read as ICOUNT=10).
#include "runtime/options.h"

#include "runtime/global_alloc.h"
#include "runtime/output.h"
#include "runtime/vtune.h"
#include "runtime/vm_interface.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32.h"

long timerStart = -1;
int exceptionTrace = 0;
int forceSignOn = 0;
int signOnDone = 0;
int showSilentExceptions = 0;
int verboseGC = 0;
int gcThreadMillis = 0;
int backgroundCompile = 1;
int compileThreshold = 255;
int strictGiven = 0;
int strictFP = 1;
int precompiledNatives = 1;
int stackTraceOption = 0;
int preemption = 2;
int compileTimerTrace = 0;
int outputDebugString = 0;
int memoryUsageInfo = 0;
int persist = 1;
int persistDebug = 0;
int fastMonitors = 0;

char* optionBuffer = nullptr;
char* optionCursor = nullptr;

uint8_t compileThresholdTiers[kCompileThresholdTierCount];

// Profiling and the compilation threads are started from here but built
// elsewhere; until they are part of the library the references stay empty
// and the options that ask for them do nothing.
void StartCompilationThreads(VmThreadEnv* ee, int startLazyThreads) __attribute__((weak));

namespace {

// Set by DISABLE; later tokens are still read.
int compCmdDisabled = 0;

// atoi without its undefined overflow: out-of-range values saturate.
int OptionNumber(const char* text) {
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

// Room left for appended text: the bytes after the unread text's end, less
// the terminating zero.
size_t OptionRoom(char** end) {
  *end = optionCursor + strlen(optionCursor);
  return (size_t)(optionBuffer + kCompCmdBufferSize - 1 - *end);
}

// Appends ";" and the first whitespace-delimited word of the file to the
// unread option text, when the file opens and the word fits whole.
void AppendOptionFileWord(const char* fileName) {
  FILE* f = fopen(fileName, "r");
  if (!f) return;
  // The word can never be longer than the buffer, so a width of one less
  // than the buffer reads every word that could fit and stops a long one.
  char word[kCompCmdBufferSize + 1];
  word[0] = ';';
  int got = fscanf(f, "%255s", word + 1);
  fclose(f);
  if (got != 1) return;
  size_t len = strlen(word);
  char* end;
  if (len > OptionRoom(&end)) return;
  memcpy(end, word, len + 1);
}

void ApplyDisable(const char*) { compCmdDisabled = 1; }
void ApplyTimer(const char*) { timerStart = JitMilliseconds(); }
void ApplyExcept(const char*) { exceptionTrace = 1; }
void ApplyNoExcept(const char*) { exceptionTrace = 0; }
void ApplyWait(const char*) { getchar(); }
void ApplyForceSignOn(const char*) { forceSignOn = 1; }
void ApplyNoSignOn(const char*) { signOnDone = 1; }
void ApplyShowSilentExceptions(const char*) { showSilentExceptions = 1; }
void ApplyVerboseGC(const char*) { verboseGC = 1; }

void ApplyGcThread(const char* token) {
  char value[kCompCmdBufferSize];
  char* text = value;
  gcThreadMillis = GetCompCmdValue(&text, token, 0) ? OptionNumber(value) : 15;
}

void ApplyForceJit(const char*) { backgroundCompile = 0; compileThreshold = 0; }
void ApplyNoThread(const char*) { backgroundCompile = 0; compileThreshold = 32; }
void ApplyStrict(const char*) { strictGiven = 1; strictFP = 1; }
void ApplyNoNatives(const char*) { precompiledNatives = 0; }
void ApplyNoStrict(const char*) { strictGiven = 1; strictFP = 0; }

void ApplyOptionFile(const char* token) {
  char name[kCompCmdBufferSize];
  char* text = name;
  if (GetCompCmdValue(&text, token, 0)) AppendOptionFileWord(name);
}

void ApplyStackTrace(const char*) { stackTraceOption = 1; }

void ApplyPreemption(const char* token) {
  char value[kCompCmdBufferSize];
  char* text = value;
  if (GetCompCmdValue(&text, token, 0)) preemption = OptionNumber(value);
}

void ApplyICount(const char* token) {
  char value[kCompCmdBufferSize];
  char* text = value;
  if (GetCompCmdValue(&text, token, 0)) compileThreshold = OptionNumber(value);
}

void ApplyNoIMonitors(const char*) { fastMonitors = 0; }
void ApplyVTune(const char*) {
  VTuneInit();
}
void ApplyCompilationTimerTrace(const char*) { compileTimerTrace = 1; }
void ApplyOutputDebugString(const char*) { outputDebugString = 1; }
void ApplyMemoryUsageInfo(const char*) { memoryUsageInfo = 1; }
void ApplyPersist(const char*) { persist = 1; }
void ApplyNoPersist(const char*) { persist = 0; }
void ApplyPersistDbg(const char*) { persistDebug = 1; }

}  // namespace

const CompCmdKeyword compCmdKeywords[kCompCmdKeywordCount] = {
    {"DISABLE", 3, ApplyDisable},
    {"TIMER", 5, ApplyTimer},
    {"EXCEPT", 2, ApplyExcept},
    {"NOEXCEPT", 4, ApplyNoExcept},
    {"WAIT", 4, ApplyWait},
    {"FORCE_SIGNON", 12, ApplyForceSignOn},
    {"NO_SIGNON", 9, ApplyNoSignOn},
    {"SHOW_SILENT_EXCEPTIONS", 22, ApplyShowSilentExceptions},
    {"VERBOSEGC", 10, ApplyVerboseGC},
    {"GCTHREAD", 8, ApplyGcThread},
    {"FORCEJIT", 1, ApplyForceJit},
    {"NOTHREAD", 3, ApplyNoThread},
    {"STRICT", 3, ApplyStrict},
    {"NONATIVES", 3, ApplyNoNatives},
    {"NOSTRICT", 5, ApplyNoStrict},
    {"@", 1, ApplyOptionFile},
    {"STACKTRACE", 3, ApplyStackTrace},
    {"PREEMPTION", 4, ApplyPreemption},
    {"ICOUNT", 2, ApplyICount},
    {"NOIMONITORS", 4, ApplyNoIMonitors},
    {"VTUNE", 1, ApplyVTune},
    {"COMPILATION_TIMER_TRACE", 23, ApplyCompilationTimerTrace},
    {"OUTPUT_DEBUG_STRING", 19, ApplyOutputDebugString},
    {"MEMORY_USAGE_INFO", 17, ApplyMemoryUsageInfo},
    {"PERSIST", 1, ApplyPersist},
    {"NOPERSIST", 3, ApplyNoPersist},
    {"PERSISTDBG", 10, ApplyPersistDbg},
};

char* NextCompCmdToken() {
  char* p = optionCursor;
  if (p == nullptr || *p == 0) return nullptr;
  char* token = p;
  // Option file names keep the case the user wrote: on this platform file
  // names are case-sensitive. No keyword has letters after an "@", so
  // matching is not affected.
  bool inValue = *p == '@';
  for (; *p != 0 && *p != ';'; ++p) {
    if (*p == ':' || *p == '=') inValue = true;
    else if (!inValue && *p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  }
  if (*p == ';') {
    *p = 0;
    optionCursor = p + 1;
  } else {
    optionCursor = p;
  }
  return token;
}

int MatchCompCmdKeyword(const char* token, uint16_t minLength, const char* keyword) {
  // The first minLength characters must agree; a keyword shorter than that
  // must be matched with its terminating zero, which makes the token exact.
  for (size_t i = 0; i < minLength; ++i) {
    if (token[i] != keyword[i]) return 0;
    if (keyword[i] == 0) return 1;
  }
  size_t tokenLength = strlen(token);
  if (tokenLength <= minLength) return 1;
  char c = token[minLength];
  if (c == ':' || c == '=') return 1;
  if (keyword[0] == '@' && keyword[1] == 0) return 1;
  // Beyond the minimum the token must go on spelling the keyword until it
  // ends or a value begins; a token longer than the keyword fails.
  for (size_t i = minLength;; ++i) {
    c = token[i];
    if (c == 0 || c == ':' || c == '=') return 1;
    if (c != keyword[i]) return 0;
  }
}

int GetCompCmdValue(char** text, const char* token, int allocate) {
  const char* value = strpbrk(token, ":=@");
  if (value == nullptr) return 0;
  ++value;
  // Tokens live in the option buffer, so a value is always shorter than it.
  size_t length = strnlen(value, kCompCmdBufferSize - 1);
  char* out = *text;
  if (allocate) {
    out = static_cast<char*>(GlobalDataAlloc(length + 1));
    *text = out;
  }
  memcpy(out, value, length);
  out[length] = 0;
  return (int)length;
}

int ProcessCompCmd() {
  optionBuffer = static_cast<char*>(GlobalDataAlloc(kCompCmdBufferSize));
  optionCursor = optionBuffer;
  compCmdDisabled = 0;

  // An environment value too long for the buffer keeps its leading tokens
  // that fit whole.
  DWORD length = GetEnvironmentVariableA("JAVA_COMPCMD", optionBuffer, kCompCmdBufferSize);
  if (length >= kCompCmdBufferSize) {
    std::vector<char> whole(length + 1);
    DWORD got = GetEnvironmentVariableA("JAVA_COMPCMD", whole.data(), length + 1);
    size_t keep = 0;
    if (got <= length) {
      keep = kCompCmdBufferSize - 1;
      while (keep > 0 && whole[keep] != ';') --keep;
      memcpy(optionBuffer, whole.data(), keep);
    }
    optionBuffer[keep] = 0;
  }
  AppendOptionFileWord("JAVA_COMPCMD");

  while (char* token = NextCompCmdToken()) {
    for (const CompCmdKeyword& k : compCmdKeywords) {
      if (MatchCompCmdKeyword(token, k.minLength, k.keyword)) {
        k.apply(token);
        break;
      }
    }
  }
  // No compiler, but the collector thread was asked for: it runs alone.
  if (compCmdDisabled && gcThreadMillis != 0 && StartCompilationThreads)
    StartCompilationThreads(CurrentThreadEnv(), 0);
  return compCmdDisabled ? 0 : 1;
}

void InitCompileThresholds() {
  // Tier offsets below the threshold: untrusted loop / no loop, trusted
  // loop / no loop, the same four with a persisted form, natives. A start
  // value is clamped to what the 8-bit counter holds: a wrapped value would
  // turn "wait longer" into "compile at once" for thresholds below 128.
  static constexpr int kTierOffset[kCompileThresholdTierCount] = {0, 32, 64, 128, 0, 8, 1, 8, 3};
  for (int i = 0; i < kCompileThresholdTierCount; ++i) {
    int64_t v = (int64_t)compileThreshold - kTierOffset[i];
    compileThresholdTiers[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}
