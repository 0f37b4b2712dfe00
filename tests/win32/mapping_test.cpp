/*
 * Tests file mappings and named sections, within one process and between several. A child started
 * with StartChild runs its lambda in another process; its return value becomes the exit status, so
 * each nonzero number marks the step that failed. Creating a named mapping either makes a new
 * object or joins a live one, and the last error tells which, so it is read before any other call.
 * Contents pass between parent and child through the mapped views alone, and a name lasts as long
 * as something holds the section.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "w1_child.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

// Object names unique to this test process, so parallel runs never meet.
std::string Unique(const char* stem) { return std::string(stem) + "_" + std::to_string(getpid()); }

class Win32Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zz-map-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // OPEN_ALWAYS creates the file on the first call and reopens it later; the share flags admit a
  // second handle, such as the child's, while the first is open.
  HANDLE OpenDb() const {
    return CreateFileA((dir + "\\db.jdb").c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string dir;
};

}  // namespace

TEST_F(Win32Mapping, OneFileMappedByTwoProcesses) {
  std::string name = Unique("FMtest_80000_");
  HANDLE file = OpenDb();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A mapping larger than the file extends it.
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0x80000, name.c_str());
  ASSERT_NE(map, nullptr);
  // ERROR_SUCCESS means the name was new; joining an existing mapping reports
  // ERROR_ALREADY_EXISTS, which the child expects below.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(GetFileSize(file, nullptr), 0x80000u);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // Views start on the 64 KB allocation granularity of Win32, not merely on a page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % 65536, 0u);
  strcpy(view, "from the parent");

  Child child = StartChild([&] {
    HANDLE f = OpenDb();
    if (f == INVALID_HANDLE_VALUE) return 1;
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0x80000, name.c_str());
    if (m == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
    // The offset comes as a high and a low word, so this view covers 0x1000 bytes from 0x10000.
    // The next one has length 0 and runs to the end of the mapping.
    char* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0x10000, 0x1000));
    if (v == nullptr) return 3;
    char* whole = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    if (whole == nullptr || strcmp(whole, "from the parent") != 0) return 4;
    strcpy(v, "from the child");
    // A flush length of 0 means up to the end of the view.
    if (!FlushViewOfFile(v, 0) || !UnmapViewOfFile(v) || !UnmapViewOfFile(whole)) return 5;
    CloseHandle(m);
    CloseHandle(f);
    return 0;
  });
  EXPECT_TRUE(ExitedWith(FinishChild(child), 0));
  // The parent never wrote here: the text came through the shared pages, at the offset the child
  // mapped.
  EXPECT_STREQ(view + 0x10000, "from the child");
  EXPECT_NE(FlushViewOfFile(view, 0x100), FALSE);
  EXPECT_NE(UnmapViewOfFile(view), FALSE);
  CloseHandle(map);
  CloseHandle(file);
  // What the views wrote is in the file.
  FILE* f = fopen((dir + "/db.jdb").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[16] = {};
  fseek(f, 0x10000, SEEK_SET);
  // "from the child" has 14 characters; the zeroed 16-byte buffer supplies the terminator.
  EXPECT_EQ(fread(text, 1, 14, f), 14u);
  fclose(f);
  EXPECT_STREQ(text, "from the child");
}

TEST_F(Win32Mapping, ViewOutlivesItsHandles) {
  HANDLE file = OpenDb();
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0x10000, nullptr);
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // Both handles go before the write, so from here on the view alone must keep the section alive.
  CloseHandle(map);
  CloseHandle(file);
  strcpy(view + 100, "still mapped");
  // The flush may start inside the view, while unmapping below needs the base.
  EXPECT_NE(FlushViewOfFile(view + 100, 12), FALSE);
  EXPECT_NE(UnmapViewOfFile(view), FALSE);
}

TEST_F(Win32Mapping, RejectsBadViewsAndMappings) {
  HANDLE file = OpenDb();
  // Size 0 takes the size of the file, and OpenDb has just created it empty.
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  EXPECT_EQ(map, nullptr) << "an empty file has nothing to map";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
  // INVALID_HANDLE_VALUE asks for a section without a file, so there is no size for 0 to stand
  // for.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0x1000, nullptr), nullptr)
      << "a read-only mapping cannot extend the file";

  // Also grows the file to 0x20000, which gives the read-only mapping below a size to take over.
  map = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
  ASSERT_NE(map, nullptr);
  HANDLE readOnly = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(readOnly, nullptr);
  // In table order: 0x1000 is no multiple of 0x10000; 0x20000 is aligned but leaves nothing to
  // map; 0x10000 + 0x10001 ends one byte past 0x20000; a read-only mapping gives no write view;
  // and a file handle is not a mapping.
  struct Case {
    HANDLE mapping;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {map, FILE_MAP_READ, 0x1000, 0, ERROR_MAPPED_ALIGNMENT},
      {map, FILE_MAP_READ, 0x20000, 0, ERROR_INVALID_PARAMETER},
      {map, FILE_MAP_READ, 0x10000, 0x10001, ERROR_ACCESS_DENIED},
      {readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {file, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.offset;
    EXPECT_EQ(GetLastError(), c.error) << c.offset;
  }
  char* view = static_cast<char*>(MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0x10000, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(UnmapViewOfFile(view + 4096)) << "only the base unmaps";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_NE(UnmapViewOfFile(view), FALSE);
  // The first unmapping forgot the base, so a second one is refused.
  EXPECT_FALSE(UnmapViewOfFile(view));
  CloseHandle(readOnly);
  CloseHandle(map);
  CloseHandle(file);
}

// A section backed by the paging file is shared by name, starts zeroed, and
// exists only while somebody holds it: a holder killed outright leaves
// nothing behind.
TEST_F(Win32Mapping, NamedSectionSharedAndGoneWithItsHolders) {
  std::string name = Unique("SHc:zhomezdbzzuvizazdb23.jdb");
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, name.c_str());
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  uint32_t* words = static_cast<uint32_t*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[0], 0u);
  // The last 32-bit word: 0x20000 / 4 - 1 = 32767.
  EXPECT_EQ(words[0x20000 / 4 - 1], 0u);
  words[0] = 0x100000;

  Child child = StartChild([&] {
    HANDLE s = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, name.c_str());
    if (s == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    uint32_t* w = static_cast<uint32_t*>(MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (w == nullptr || w[0] != 0x100000) return 2;
    // The child leaves without unmapping or closing anything. The parent still holds the section,
    // so the value survives as 0x100000 | 1.
    w[0] |= 1;  // "busy", and then the holder dies
    return 0;
  });
  EXPECT_TRUE(ExitedWith(FinishChild(child), 0));
  EXPECT_EQ(words[0], 0x100001u);
  // View and handle both hold the section, so both must go before the name is free.
  UnmapViewOfFile(words);
  CloseHandle(section);

  // Nobody holds it now: the next creator starts afresh.
  child = StartChild([&] {
    HANDLE s = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, name.c_str());
    // ERROR_SUCCESS shows a new object; the zero word then shows that nothing of the old contents
    // came back.
    if (s == nullptr || GetLastError() != ERROR_SUCCESS) return 1;
    uint32_t* w = static_cast<uint32_t*>(MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (w == nullptr || w[0] != 0) return 2;
    w[0] = 3;
    // Reports only after the store, so the parent cannot kill the child before the section exists
    // and is marked.
    ReportToParent('r');
    pause();  // killed here, still holding it
    return 0;
  });
  ASSERT_EQ(AwaitChild(child), 'r');
  kill(child.pid, SIGKILL);
  // Waiting for the child's end comes before the name is used again; otherwise it might still hold
  // the section.
  EXPECT_TRUE(KilledBy(FinishChild(child), SIGKILL));
  section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, name.c_str());
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "a killed holder still counts";
  words = static_cast<uint32_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(words, nullptr);
  // Would be 3 if the killed child's section had survived.
  EXPECT_EQ(words[0], 0u);
  UnmapViewOfFile(words);
  CloseHandle(section);
}

TEST_F(Win32Mapping, NamesFromPathsStayApart) {
  // Names that differ only in characters a file name cannot hold (or that
  // would climb out of a directory) are different objects.
  std::string stem = Unique("SH");
  // "a_b" catches a mapping of separators to underscores, and "a%5cb" an escape of the backslash
  // that leaves the percent sign itself unescaped.
  const char* suffixes[] = {"a\\b", "a/b", "a%5cb", "a_b", "..\\..\\x", "../../x"};
  HANDLE h[6];
  for (int i = 0; i < 6; ++i) {
    // All six stay open together, so two names falling on one object would show as
    // ERROR_ALREADY_EXISTS.
    h[i] = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                              (stem + suffixes[i]).c_str());
    ASSERT_NE(h[i], nullptr) << suffixes[i];
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << suffixes[i];
  }
  // The opposite check: the same spelling must find the object that h[0] still holds.
  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                    (stem + "a\\b").c_str());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  for (HANDLE x : h) CloseHandle(x);
  // A very long name (a deep path) still makes one object of its own.
  std::string deep = stem + std::string(400, 'z');
  HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, deep.c_str());
  ASSERT_NE(a, nullptr);
  // The names differ only in their last character, after more than 400 others, so cutting them to
  // a file name's length would merge them. a is still open and would be found.
  HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (deep + "y").c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(a);
  CloseHandle(b);
}
