// The option parser: keyword matching with its order traps, values and their
// limits, the three sources of option text and their order, and text that
// does not fit the option buffer.
#include "runtime/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Every option global, so a case can check that a token changed exactly
// what it should and nothing else.
struct OptionState {
  int timerOn;
  int exceptionTrace, forceSignOn, signOnDone, showSilentExceptions, verboseGC,
      gcThreadMillis, backgroundCompile, compileThreshold, strictGiven, strictFP,
      precompiledNatives, stackTraceOption, preemption, fastMonitors,
      compileTimerTrace, outputDebugString, memoryUsageInfo, persist, persistDebug;

  static OptionState Defaults() {
    // fastMonitors starts as 1 here, as if the VM library had the exports,
    // so that NOIMONITORS shows.
    return {0, 0, 0, 0, 0, 0, 0, 1, 255, 0, 1, 1, 0, 2, 1, 0, 0, 0, 1, 0};
  }
  static OptionState Current() {
    return {::timerStart != -1, ::exceptionTrace, ::forceSignOn, ::signOnDone,
            ::showSilentExceptions, ::verboseGC, ::gcThreadMillis, ::backgroundCompile,
            ::compileThreshold, ::strictGiven, ::strictFP, ::precompiledNatives,
            ::stackTraceOption, ::preemption, ::fastMonitors, ::compileTimerTrace,
            ::outputDebugString, ::memoryUsageInfo, ::persist, ::persistDebug};
  }
  bool operator==(const OptionState& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

void SetDefaults() {
  timerStart = -1;
  exceptionTrace = forceSignOn = signOnDone = showSilentExceptions = verboseGC = 0;
  gcThreadMillis = 0;
  backgroundCompile = 1;
  compileThreshold = 255;
  strictGiven = 0;
  strictFP = 1;
  precompiledNatives = 1;
  stackTraceOption = 0;
  preemption = 2;
  fastMonitors = 1;
  compileTimerTrace = outputDebugString = memoryUsageInfo = 0;
  persist = 1;
  persistDebug = 0;
}

std::string Describe(const OptionState& s) {
  char b[400];
  snprintf(b, sizeof b,
           "timer=%d except=%d forceSignOn=%d noSignOn=%d silent=%d verboseGC=%d gc=%d bg=%d "
           "threshold=%d strictGiven=%d strictFP=%d natives=%d stackTrace=%d preemption=%d "
           "fastMonitors=%d ctt=%d ods=%d mem=%d persist=%d persistDbg=%d",
           s.timerOn, s.exceptionTrace, s.forceSignOn, s.signOnDone, s.showSilentExceptions,
           s.verboseGC, s.gcThreadMillis, s.backgroundCompile, s.compileThreshold, s.strictGiven,
           s.strictFP, s.precompiledNatives, s.stackTraceOption, s.preemption, s.fastMonitors,
           s.compileTimerTrace, s.outputDebugString, s.memoryUsageInfo, s.persist,
           s.persistDebug);
  return b;
}

// Each test runs in a fresh empty directory (the parser reads the file
// "JAVA_COMPCMD" from the current directory) with a controlled environment.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "zz_options_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    unsetenv("JAVA_COMPCMD");
    SetDefaults();
  }
  void TearDown() override {
    unsetenv("JAVA_COMPCMD");
    EXPECT_EQ(chdir(oldDir_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  static void WriteFile(const char* name, const std::string& text) {
    FILE* f = fopen(name, "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  static int Run(const char* env) {
    if (env) setenv("JAVA_COMPCMD", env, 1);
    return ProcessCompCmd();
  }

  std::string dir_;
  char oldDir_[4096];
};

struct TokenCase {
  const char* text;
  int result;
  void (*expect)(OptionState&);
  const char* notice = "";  // what the token prints on standard error
};

const TokenCase kTokenCases[] = {
    {"", 1, [](OptionState&) {}},
    {"DISABLE", 0, [](OptionState&) {}},
    {"dis", 0, [](OptionState&) {}},
    {"DI", 1, [](OptionState&) {}},                        // below the minimum of 3
    {"DISABLEX", 1, [](OptionState&) {}},                  // longer than the keyword
    {"TIMER", 1, [](OptionState& s) { s.timerOn = 1; }},
    {"TIME", 1, [](OptionState&) {}},
    {"EX", 1, [](OptionState& s) { s.exceptionTrace = 1; }},
    {"E", 1, [](OptionState&) {}},
    {"EXCEPT;NOEX", 1, [](OptionState&) {}},               // NOEXCEPT turns it off again
    {"NOE", 1, [](OptionState&) {}},                       // no NO... keyword has "NOE" within its minimum
    {"FORCE_SIGNON", 1, [](OptionState& s) { s.forceSignOn = 1; }},
    {"F", 1, [](OptionState& s) { s.backgroundCompile = 0; s.compileThreshold = 0; }},
    {"FORCE", 1, [](OptionState& s) { s.backgroundCompile = 0; s.compileThreshold = 0; }},
    {"forcejit", 1, [](OptionState& s) { s.backgroundCompile = 0; s.compileThreshold = 0; }},
    {"NO_SIGNON", 1, [](OptionState& s) { s.signOnDone = 1; }},
    {"NO_SIGNO", 1, [](OptionState&) {}},
    {"SHOW_SILENT_EXCEPTIONS", 1, [](OptionState& s) { s.showSilentExceptions = 1; }},
    {"VERBOSEGC", 1, [](OptionState& s) { s.verboseGC = 1; }},
    {"VERBOSEGCX", 1, [](OptionState&) {}},
    {"VERBOSE", 1, [](OptionState&) {}},
    {"VERBOSEGC=1", 1, [](OptionState&) {}},               // its minimum exceeds its length: exact only
    {"GCTHREAD", 1, [](OptionState& s) { s.gcThreadMillis = 15; }},
    {"GCTHREAD=50", 1, [](OptionState& s) { s.gcThreadMillis = 50; }},
    {"GCTHREAD:abc", 1, [](OptionState& s) { s.gcThreadMillis = 0; }},
    {"NOT", 1, [](OptionState& s) { s.backgroundCompile = 0; s.compileThreshold = 32; }},
    {"STR", 1, [](OptionState& s) { s.strictGiven = 1; s.strictFP = 1; }},
    {"NON", 1, [](OptionState& s) { s.precompiledNatives = 0; }},
    {"NOSTR", 1, [](OptionState& s) { s.strictGiven = 1; s.strictFP = 0; }},
    {"NOS", 1, [](OptionState&) {}},
    {"STA", 1, [](OptionState& s) { s.stackTraceOption = 1; }},
    {"PREE=7", 1, [](OptionState& s) { s.preemption = 7; }},
    {"PREEMPTION", 1, [](OptionState&) {}},                // no value: unchanged
    {"PRE", 1, [](OptionState&) {}},                       // "P" is PERSIST, but "PRE" does not spell it
    {"IC", 1, [](OptionState&) {}},                        // ICOUNT without a value
    {"ICOUNT=1000", 1, [](OptionState& s) { s.compileThreshold = 1000; }},
    {"IC:1000", 1, [](OptionState& s) { s.compileThreshold = 1000; }},
    {"ICO=5", 1, [](OptionState& s) { s.compileThreshold = 5; }},
    {"ICOUNT=-5", 1, [](OptionState& s) { s.compileThreshold = -5; }},
    {"ICOUNT=99999999999", 1, [](OptionState& s) { s.compileThreshold = INT_MAX; }},
    {"icount=1000;nothread", 1, [](OptionState& s) { s.backgroundCompile = 0; s.compileThreshold = 32; }},
    {"NOIM", 1, [](OptionState& s) { s.fastMonitors = 0; }},
    // VTUNE, not VERBOSEGC; the profiling library is absent here.
    {"V", 1, [](OptionState&) {},
     "VTUNE: the profiling library iJITProf.dll was not found; profiling stays off.\n"},
    {"COMPILATION_TIMER_TRACE", 1, [](OptionState& s) { s.compileTimerTrace = 1; }},
    {"OUTPUT_DEBUG_STRING", 1, [](OptionState& s) { s.outputDebugString = 1; }},
    {"MEMORY_USAGE_INFO", 1, [](OptionState& s) { s.memoryUsageInfo = 1; }},
    {"NOP", 1, [](OptionState& s) { s.persist = 0; }},
    {"NOPERSIST;P", 1, [](OptionState&) {}},               // "P" is PERSIST
    {"PERSISTDBG", 1, [](OptionState& s) { s.persistDebug = 1; }},
    {"PERSISTD", 1, [](OptionState&) {}},
    {"BOGUS;;=;:5", 1, [](OptionState&) {}},               // unknown and empty tokens
    {"DISABLE;NO_SIGNON", 0, [](OptionState& s) { s.signOnDone = 1; }},
};

TEST_F(OptionsTest, TokenTable) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.text);
    SetDefaults();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(c.text), c.result);
    // Tokens that match nothing, and values that are no numbers, are silent.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice);
    OptionState want = OptionState::Defaults();
    c.expect(want);
    OptionState got = OptionState::Current();
    EXPECT_TRUE(got == want) << "got  " << Describe(got) << "\nwant " << Describe(want);
  }
}

TEST_F(OptionsTest, KeywordTableOrder) {
  // The order decides what short tokens mean; check the table itself, so a
  // reordering shows even where no token case covers it.
  static const char* const kOrder[] = {
      "DISABLE", "TIMER", "EXCEPT", "NOEXCEPT", "WAIT", "FORCE_SIGNON", "NO_SIGNON",
      "SHOW_SILENT_EXCEPTIONS", "VERBOSEGC", "GCTHREAD", "FORCEJIT", "NOTHREAD", "STRICT",
      "NONATIVES", "NOSTRICT", "@", "STACKTRACE", "PREEMPTION", "ICOUNT", "NOIMONITORS",
      "VTUNE", "COMPILATION_TIMER_TRACE", "OUTPUT_DEBUG_STRING", "MEMORY_USAGE_INFO",
      "PERSIST", "NOPERSIST", "PERSISTDBG"};
  static const uint16_t kMin[] = {3, 5, 2, 4, 4, 12, 9, 22, 10, 8, 1, 3, 3, 3,
                                  5, 1, 3, 4, 2, 4, 1, 23, 19, 17, 1, 3, 10};
  for (int i = 0; i < kCompCmdKeywordCount; ++i) {
    EXPECT_STREQ(compCmdKeywords[i].keyword, kOrder[i]) << i;
    EXPECT_EQ(compCmdKeywords[i].minLength, kMin[i]) << kOrder[i];
  }
}

TEST_F(OptionsTest, WaitReadsOneCharacter) {
  WriteFile("input", "xy");
  ASSERT_NE(freopen("input", "r", stdin), nullptr);
  EXPECT_EQ(Run("WAIT"), 1);
  EXPECT_EQ(getchar(), 'y');
  EXPECT_TRUE(OptionState::Current() == OptionState::Defaults());
}

TEST_F(OptionsTest, DisableWithCollectorThread) {
  // No compiler, but the collector thread is asked for.
  EXPECT_EQ(Run("DISABLE;GCTHREAD=50"), 0);
  EXPECT_EQ(gcThreadMillis, 50);
}

TEST_F(OptionsTest, CurrentDirectoryFileAddsItsFirstWordOnly) {
  WriteFile("JAVA_COMPCMD", "EXCEPT NOPERSIST\n");
  EXPECT_EQ(Run("TIMER"), 1);
  EXPECT_NE(timerStart, -1);
  EXPECT_EQ(exceptionTrace, 1);
  EXPECT_EQ(persist, 1);
}

TEST_F(OptionsTest, CurrentDirectoryFileComesAfterTheEnvironment) {
  WriteFile("JAVA_COMPCMD", "  nothread\n");
  EXPECT_EQ(Run("ICOUNT=100"), 1);
  EXPECT_EQ(compileThreshold, 32);
  SetDefaults();
  // Without the environment variable the file alone is the text.
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_EQ(backgroundCompile, 0);
}

TEST_F(OptionsTest, OptionFileIsReadAfterAllWaitingTokens) {
  WriteFile("opts", "FORCEJIT NOPERSIST");
  // The file's word is appended to the end of the text, so it acts after
  // NOTHREAD although its "@" token came first.
  EXPECT_EQ(Run("@opts;NOTHREAD"), 1);
  EXPECT_EQ(compileThreshold, 0);
  EXPECT_EQ(persist, 1);
}

TEST_F(OptionsTest, OptionFileNamesKeepTheirCase) {
  WriteFile("MixedCase.opt", "NO_SIGNON");
  EXPECT_EQ(Run("@MixedCase.opt"), 1);
  EXPECT_EQ(signOnDone, 1);
}

TEST_F(OptionsTest, OptionFileChains) {
  // An "@" word in the current directory's file, naming a further file.
  WriteFile("JAVA_COMPCMD", "@more");
  WriteFile("more", "@last");
  WriteFile("last", "icount=77");
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_EQ(compileThreshold, 77);
}

TEST_F(OptionsTest, MissingOrEmptyOptionFileIsIgnored) {
  WriteFile("empty", "   \n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run("@nosuchfile;@empty;@;EX"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(exceptionTrace, 1);
}

TEST_F(OptionsTest, SelfReferencingOptionFileEnds) {
  // Each round appends to the one buffer, which fills up and stops it.
  WriteFile("loop", "@loop");
  EXPECT_EQ(Run("@loop"), 1);
  EXPECT_LT(strlen(optionCursor), kCompCmdBufferSize);
}

TEST_F(OptionsTest, OverLongFileWordIsDropped) {
  std::string huge(100000, 'A');
  WriteFile("JAVA_COMPCMD", huge + " NOP");
  EXPECT_EQ(Run("EX"), 1);
  EXPECT_EQ(exceptionTrace, 1);
  EXPECT_EQ(persist, 1);
  EXPECT_EQ(optionBuffer[kCompCmdBufferSize - 1], 0);
}

TEST_F(OptionsTest, FileWordMustFitWhole) {
  // Text of n characters leaves 255 - n for ";" and the word.
  WriteFile("JAVA_COMPCMD", "EX");
  struct { size_t envLength; int traced; } cases[] = {{252, 1}, {253, 0}};
  for (auto c : cases) {
    SetDefaults();
    std::string env = "NOT;" + std::string(c.envLength - 4, 'Z');
    EXPECT_EQ(Run(env.c_str()), 1);
    EXPECT_EQ(compileThreshold, 32);
    EXPECT_EQ(exceptionTrace, c.traced) << c.envLength;
  }
}

TEST_F(OptionsTest, OverLongEnvironmentKeepsWholeLeadingTokens) {
  struct { std::string env; int threshold; int traced; } cases[] = {
      // The cut falls inside the second token, which is left out whole:
      // "ICOUNT=1000" must never become "ICOUNT=10".
      {std::string(244, 'Z') + ";EX;ICOUNT=1000;" + std::string(50, 'Y'), 255, 1},
      {"NOT;" + std::string(400, 'Z'), 32, 0},
      {std::string(400, 'Z') + ";EX", 255, 0},
  };
  for (auto& c : cases) {
    SetDefaults();
    EXPECT_EQ(Run(c.env.c_str()), 1);
    EXPECT_EQ(compileThreshold, c.threshold);
    EXPECT_EQ(exceptionTrace, c.traced);
  }
}

TEST(OptionsMatch, ValuesAndPrefixes) {
  struct { const char* token; uint16_t min; const char* keyword; int match; } cases[] = {
      {"IC", 2, "ICOUNT", 1},       {"I", 2, "ICOUNT", 0},        {"ICOUNTS", 2, "ICOUNT", 0},
      {"ICOUNT:9", 2, "ICOUNT", 1}, {"ICOUNT=", 2, "ICOUNT", 1},  {"ICX", 2, "ICOUNT", 0},
      {"@x", 1, "@", 1},            {"@", 1, "@", 1},             {"", 1, "@", 0},
      {"VERBOSEGC", 10, "VERBOSEGC", 1}, {"VERBOSEGC:", 10, "VERBOSEGC", 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(MatchCompCmdKeyword(c.token, c.min, c.keyword), c.match) << c.token;
}

TEST(OptionsValue, CopiedOrAllocated) {
  char buffer[kCompCmdBufferSize];
  char* text = buffer;
  EXPECT_EQ(GetCompCmdValue(&text, "GCTHREAD=a=b", 0), 3);
  EXPECT_STREQ(buffer, "a=b");
  EXPECT_EQ(text, buffer);
  EXPECT_EQ(GetCompCmdValue(&text, "@Name", 0), 4);
  EXPECT_STREQ(buffer, "Name");
  char* allocated = nullptr;
  EXPECT_EQ(GetCompCmdValue(&allocated, "PREEMPTION:12", 1), 2);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "12");
  char* untouched = nullptr;
  EXPECT_EQ(GetCompCmdValue(&untouched, "NOTHREAD", 1), 0);
  EXPECT_EQ(untouched, nullptr);
}

TEST(OptionsThresholds, StartValuesClampedToTheCounter) {
  struct { int threshold; uint8_t tiers[kCompileThresholdTierCount]; } cases[] = {
      {255, {255, 223, 191, 127, 255, 247, 254, 247, 252}},
      // Below 128 the lower tiers stop at 0 instead of wrapping to large counts.
      {32, {32, 0, 0, 0, 32, 24, 31, 24, 29}},
      {10, {10, 0, 0, 0, 10, 2, 9, 2, 7}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Above 255 the counter cannot reach the threshold; the start values
      // stop at its top.
      {1000, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {300, {255, 255, 236, 172, 255, 255, 255, 255, 255}},
  };
  int saved = compileThreshold;
  for (auto& c : cases) {
    compileThreshold = c.threshold;
    InitCompileThresholds();
    for (int i = 0; i < kCompileThresholdTierCount; ++i)
      EXPECT_EQ(compileThresholdTiers[i], c.tiers[i]) << c.threshold << " tier " << i;
  }
  compileThreshold = saved;
}

}  // namespace
