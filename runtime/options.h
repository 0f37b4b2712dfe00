// Compiler options: the option text from the environment variable
// "JAVA_COMPCMD", the first word of a file of that name in the current
// directory and of each "@" option file, split into tokens and matched
// against a fixed keyword table. The globals below are set once at start-up
// and read by the rest of the compiler for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

// The option text, the environment value and the words appended from option
// files share one buffer of this size (terminating zero included).
constexpr size_t kCompCmdBufferSize = 256;

// ---- Option globals -------------------------------------------------------
extern long timerStart;             // JitMilliseconds() when TIMER was read; -1 = off
extern int exceptionTrace;          // EXCEPT: trace file and exit notice
extern int forceSignOn;             // FORCE_SIGNON (kept for the option's sake)
extern int signOnDone;              // NO_SIGNON: the banner is printed only while 0
extern int showSilentExceptions;    // SHOW_SILENT_EXCEPTIONS
extern int verboseGC;               // VERBOSEGC: class unload prints a line
extern int gcThreadMillis;          // GCTHREAD: collector-thread delay; 0 = none
extern int backgroundCompile;       // lazy queue and compilation threads
extern int compileThreshold;        // calls before a method is compiled
extern int strictGiven;             // STRICT or NOSTRICT given: strictFP overrides
extern int strictFP;                // strict floating point when strictGiven
extern int precompiledNatives;      // NONATIVES clears it
extern int stackTraceOption;        // STACKTRACE (kept for the option's sake)
extern int preemption;              // PREEMPTION (kept for the option's sake)
extern int compileTimerTrace;       // COMPILATION_TIMER_TRACE
extern int outputDebugString;       // OUTPUT_DEBUG_STRING: output to the debugger
extern int memoryUsageInfo;         // MEMORY_USAGE_INFO: statistics at exit
extern int persist;                 // the persistent method database is used
extern int persistDebug;            // PERSISTDBG: the database's warning boxes
// Set at start-up from the VM library's exports; NOIMONITORS clears it.
extern int fastMonitors;

// The option text buffer (Global Data) and the next unread character in it.
extern char* optionBuffer;
extern char* optionCursor;

// Start values of a method's call counter, by tier (trusted, loop,
// persisted, native), derived from compileThreshold.
constexpr int kCompileThresholdTierCount = 9;
extern uint8_t compileThresholdTiers[kCompileThresholdTierCount];

// ---- Option keywords ------------------------------------------------------
// Tried in table order; the first keyword a token stands for acts. The order
// is part of the meaning: "F" is FORCEJIT because FORCE_SIGNON needs all 12
// characters, "NOT" is NOTHREAD because it comes before NONATIVES, "P" is
// PERSIST, "IC" is ICOUNT, "EX" is EXCEPT.
struct CompCmdKeyword {
  const char* keyword;
  uint16_t minLength;
  void (*apply)(const char* token);   // the option's effect; token as matched
};
constexpr int kCompCmdKeywordCount = 27;
extern const CompCmdKeyword compCmdKeywords[kCompCmdKeywordCount];

// ---- Interfaces -----------------------------------------------------------
// Gathers and applies the options. 1 = install the compiler, 0 = DISABLE.
int ProcessCompCmd();

// Next token of the option text (a pointer into optionBuffer), or null when
// the text is used up.
char* NextCompCmdToken();

// 1 when the token stands for the keyword: a prefix of it at least
// minLength characters long, optionally followed by ":" or "=" and a value.
int MatchCompCmdKeyword(const char* token, uint16_t minLength, const char* keyword);

// The value part of a token: the text after its first ":", "=" or "@".
// allocate 0: copied into the caller's buffer *text (kCompCmdBufferSize
// bytes at least); allocate 1: copied into a new Global Data block whose
// address is stored in *text. Returns the value's length, 0 when the token
// has no value part (then nothing is copied or allocated).
int GetCompCmdValue(char** text, const char* token, int allocate);

// Fills compileThresholdTiers from compileThreshold (start-up).
void InitCompileThresholds();
