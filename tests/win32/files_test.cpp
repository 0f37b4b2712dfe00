/*
 * Exercises the Win32 file calls against a real host directory: opening, seeking, attributes, path
 * resolution, copying, wildcard search and the per-user directories. A test usually acts through a
 * Win32 path and then checks the outcome through the host's own file system, so both views of one
 * file must agree. Last-error values are part of the contract and are read directly after the call
 * they belong to. The private-directory tests add an environment variable that moves the per-user
 * base into the scratch directory, so it has to be set before the first directory query.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "win32.h"

namespace fs = std::filesystem;

namespace {

// A private scratch directory per test, named in Win32 form too.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zz-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // A test may leave a directory without owner permissions, and remove_all could then not enter
    // it.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // "C:\...\name" for a file under the scratch directory.
  std::string Win(const std::string& name) const {
    // With dir "/tmp/zz-files-ab", Win("old") gives "C:\tmp\zz-files-ab\old". Slashes inside name
    // are turned as well.
    std::string s = "C:" + dir + "/" + name;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  }
  std::string Host(const std::string& name) const { return dir + "/" + name; }
  void Touch(const std::string& name, const std::string& text = "") const {
    // Opening the stream truncates, so touching an existing file replaces its contents.
    std::ofstream(Host(name)) << text;
  }
  std::string dir;
};

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(Win32Files, CreationDispositions) {
  Touch("old", "contents");
  // The cases run in order on shared files: "old" must keep its contents through the failed
  // CREATE_NEW and the two plain opens until TRUNCATE_EXISTING empties it. A null contents means
  // there is no file to read afterwards.
  struct Case {
    const char* name;
    DWORD disposition;
    bool opens;
    DWORD error;  // last error afterwards
    const char* contents;  // of the file afterwards
  } cases[] = {
      {"new1", CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"old", CREATE_NEW, false, ERROR_FILE_EXISTS, "contents"},
      {"missing", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"nodir\\missing", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"old", OPEN_EXISTING, true, ERROR_SUCCESS, "contents"},
      {"old", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "contents"},
      {"new2", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"old", TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
      {"missing", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    HANDLE h = CreateFileA(Win(c.name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, c.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.disposition;
    // Success has to set the last error too: the OPEN_EXISTING of "old" follows a case that left
    // ERROR_PATH_NOT_FOUND and must still report ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_NE(CloseHandle(h), FALSE);
    }
    if (c.contents) {
      EXPECT_EQ(Read(Host(c.name)), c.contents) << c.name << " " << c.disposition;
    }
  }
  Touch("again", "x");
  HANDLE h = CreateFileA(Win("again").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS succeeds here, yet reports that it replaced a file, so this code alone is no
  // sign of failure.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(Read(Host("again")), "");
  // A directory is no file unless asked for with backup semantics.
  EXPECT_EQ(CreateFileA(dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(Win32Files, PointerEndAndSize) {
  HANDLE h = CreateFileA(Win("f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts nonzero so that the check below shows the call really stored a high word of 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 0u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 0x80000, nullptr, FILE_BEGIN), 0x80000u);
  // Seeking past the end does not grow the file by itself; SetEndOfFile makes the current position
  // the new size.
  ASSERT_NE(SetEndOfFile(h), FALSE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0x80000u);
  // 0x80000 - 0x1000 = 0x7F000 from the end, then 0x10 further on is 0x7F010, which becomes the
  // shortened size.
  EXPECT_EQ(SetFilePointer(h, -0x1000, nullptr, FILE_END), 0x7F000u);
  EXPECT_EQ(SetFilePointer(h, 0x10, nullptr, FILE_CURRENT), 0x7F010u);
  ASSERT_NE(SetEndOfFile(h), FALSE);
  EXPECT_EQ(fs::file_size(Host("f")), 0x7F010u);
  // 0x7F010 - 0x80000 would be -0xFF0, before the start of the file.
  EXPECT_EQ(SetFilePointer(h, -0x80000, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  // With a high word the distance is 64 bits: high -1, low -16 is -16.
  LONG hi = -1;
  EXPECT_EQ(SetFilePointer(h, -16, &hi, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  hi = 0;
  EXPECT_EQ(SetFilePointer(h, 100, &hi, FILE_BEGIN), 100u);
  // INVALID_SET_FILE_POINTER can also be the low word of a valid 64-bit position, so a caller
  // passing a high word relies on the last error, which success must therefore reset.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(h);
  EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Win32Files, BackslashPathsAndDirectories) {
  EXPECT_NE(CreateDirectoryA(Win("cache").c_str(), nullptr), FALSE);
  EXPECT_FALSE(CreateDirectoryA(Win("cache").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Only the last component is created; a missing parent is reported as a bad path, not as a
  // missing file.
  EXPECT_FALSE(CreateDirectoryA(Win("no\\such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(Win("cache").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(fs::is_directory(Host("cache")));

  Touch("cache/db.jdb", "data");
  EXPECT_EQ(GetFileAttributesA(Win("cache\\db.jdb").c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  // The parent exists here, so the error is about the file and not the path.
  EXPECT_EQ(GetFileAttributesA(Win("cache\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(Win("cache").c_str())) << "directories are not deleted as files";
  EXPECT_NE(DeleteFileA(Win("cache\\db.jdb").c_str()), FALSE);
  EXPECT_FALSE(fs::exists(Host("cache/db.jdb")));
  EXPECT_FALSE(DeleteFileA(Win("cache\\db.jdb").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  EXPECT_EQ(GetDriveTypeA("C:\\"), UINT(DRIVE_FIXED));
  // Any existing directory counts as a fixed drive, not just the root; a missing one has no root
  // directory.
  EXPECT_EQ(GetDriveTypeA(Win("cache\\").c_str()), UINT(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeA(Win("nowhere\\").c_str()), UINT(DRIVE_NO_ROOT_DIR));
}

TEST_F(Win32Files, FullPathName) {
  char buffer[MAX_PATH];
  LPSTR part = nullptr;
  // Covers "..", ".", doubled and forward slashes, and a climb above the root, which stops at
  // "C:\". part points at the last component, or is null when the result ends in a backslash.
  struct Case {
    const char* in;
    const char* out;
    const char* part;
  } cases[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c", "c"},
      {"/a/./b//c", "C:\\a\\b\\c", "c"},
      {"C:\\a\\b\\", "C:\\a\\b\\", nullptr},
      {"\\..\\..", "C:\\", nullptr},
  };
  for (const Case& c : cases) {
    DWORD n = GetFullPathNameA(c.in, sizeof buffer, buffer, &part);
    EXPECT_STREQ(buffer, c.out) << c.in;
    // When the buffer is large enough the returned length leaves out the NUL.
    EXPECT_EQ(n, strlen(c.out)) << c.in;
    if (c.part) {
      EXPECT_STREQ(part, c.part) << c.in;
    } else {
      EXPECT_EQ(part, nullptr) << c.in;
    }
  }
  // Relative names are taken from the current directory.
  std::string cwd = fs::current_path().string();
  ASSERT_NE(SetCurrentDirectoryA(Win("").c_str()), FALSE);
  EXPECT_EQ(fs::current_path().string(), dir);
  GetFullPathNameA("x.jdb", sizeof buffer, buffer, &part);
  EXPECT_EQ(std::string(buffer), Win("x.jdb"));
  // Too small a buffer: the size needed, NUL included, and nothing written.
  char small[4] = "abc";
  EXPECT_EQ(GetFullPathNameA("x.jdb", sizeof small, small, nullptr), Win("x.jdb").size() + 1);
  EXPECT_STREQ(small, "abc");
  DWORD need = GetCurrentDirectoryA(0, nullptr);
  // A zero-sized buffer asks for the size with the NUL; the successful call below returns the
  // length without it. The text is the host spelling, with no drive letter.
  EXPECT_EQ(need, dir.size() + 1);
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), dir.size());
  EXPECT_EQ(std::string(buffer), dir);
  EXPECT_FALSE(SetCurrentDirectoryA(Win("absent").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  fs::current_path(cwd);
}

TEST_F(Win32Files, CopyFile) {
  Touch("src", "the bytes");
  // The last argument refuses an existing destination: TRUE fails the second time, FALSE
  // overwrites.
  EXPECT_NE(CopyFileA(Win("src").c_str(), Win("dst").c_str(), TRUE), FALSE);
  EXPECT_EQ(Read(Host("dst")), "the bytes");
  EXPECT_FALSE(CopyFileA(Win("src").c_str(), Win("dst").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  Touch("src", "newer");
  EXPECT_NE(CopyFileA(Win("src").c_str(), Win("dst").c_str(), FALSE), FALSE);
  EXPECT_EQ(Read(Host("dst")), "newer");
  // Onto itself, even under another spelling: refused, the file intact.
  EXPECT_FALSE(CopyFileA(Win("src").c_str(), Host("./src").c_str(), FALSE));
  // Truncating the destination before noticing that it is the source would have left this empty.
  EXPECT_EQ(Read(Host("src")), "newer");
  EXPECT_FALSE(CopyFileA(Win("absent").c_str(), Win("dst").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32Files, FindFirstFileWildcards) {
  for (const char* f : {"a.jdb", "b.jdb", "abc.txt", "x", "C.JDB"}) Touch(f);
  fs::create_directory(Host("sub"));
  // Matching ignores case, so "*.jdb" finds C.JDB, and "*.*" also takes names without a dot, such
  // as "x" and "sub". The dot entries are listed like any others.
  struct Case {
    const char* pattern;
    std::set<std::string> names;
  } cases[] = {
      {"*.jdb", {"a.jdb", "b.jdb", "C.JDB"}},
      {"?.jdb", {"a.jdb", "b.jdb", "C.JDB"}},
      {"a*", {"a.jdb", "abc.txt"}},
      {"a?c.*", {"abc.txt"}},
      {"x", {"x"}},
      {"*.*", {".", "..", "a.jdb", "b.jdb", "abc.txt", "x", "C.JDB", "sub"}},
      {"*", {".", "..", "a.jdb", "b.jdb", "abc.txt", "x", "C.JDB", "sub"}},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(Win(c.pattern).c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.pattern;
    std::set<std::string> seen;
    // FindFirstFileA has already filled data with the first match, so the body runs before the
    // first FindNextFileA.
    do {
      seen.insert(data.cFileName);
      bool isDir = std::string(data.cFileName) == "sub" || data.cFileName[0] == '.';
      EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isDir) << data.cFileName;
    } while (FindNextFileA(h, &data));
    // Shows that the loop ended because the matches ran out and not through another failure.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_NE(FindClose(h), FALSE);
    EXPECT_EQ(seen, c.names) << c.pattern;
  }
  WIN32_FIND_DATAA data;
  Touch("sized", "12345");
  HANDLE h = FindFirstFileA(Win("sized").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // FILETIME counts 100 ns steps from 1601, so a present-day time has a nonzero high half.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  // No match in an existing directory and a missing directory give different errors.
  EXPECT_EQ(FindFirstFileA(Win("nothing*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA(Win("nodir\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// The temporary and Windows directories are per user and private.
class Win32PrivateDirs : public Win32Files {
 protected:
  void SetUp() override {
    Win32Files::SetUp();
    // Depends on dir, so the base SetUp has to come first. The directory itself is not made here:
    // the calls under test create it.
    base = Host("home");
    setenv("ZUVIZAZ_HOME", base.c_str(), 1);
  }
  void TearDown() override {
    // The environment outlives the fixture; left set, it would point later tests at a removed
    // directory.
    unsetenv("ZUVIZAZ_HOME");
    Win32Files::TearDown();
  }
  std::string base;
};

TEST_F(Win32PrivateDirs, CreatedPrivateWithWin32Conventions) {
  char buffer[MAX_PATH];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  EXPECT_EQ(std::string(buffer), base + "/temp/");
  // "/temp/" adds 6 characters. The temporary path ends in a slash while the Windows directory
  // does not, so that one adds 8.
  EXPECT_EQ(n, base.size() + 6);
  UINT w = GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), base + "/windows");
  EXPECT_EQ(w, base.size() + 8);
  for (const std::string& d : {base, base + "/temp", base + "/windows"}) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link would not pass with the mode of its
    // target.
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    EXPECT_EQ(st.st_uid, geteuid()) << d;
  }
  char small[5] = "keep";
  // Needed size with the NUL: the 6 characters of "/temp/" and one more.
  EXPECT_EQ(GetTempPathA(sizeof small, small), base.size() + 7);
  EXPECT_STREQ(small, "keep");
}

TEST_F(Win32PrivateDirs, RefusesDirectoriesOthersCouldUse) {
  char buffer[MAX_PATH];
  // This first call succeeds and creates the directories; the later refusals show that permissions
  // are checked again on each call.
  ASSERT_NE(GetTempPathA(sizeof buffer, buffer), 0u);
  chmod(base.c_str(), 0777);
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u) << "world-writable base";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  chmod(base.c_str(), 0700);
  chmod((base + "/temp").c_str(), 0770);
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u) << "group-writable temp";
  chmod((base + "/temp").c_str(), 0700);
  // Accepted again once both modes are back to 0700, so a refusal does not stick.
  ASSERT_NE(GetTempPathA(sizeof buffer, buffer), 0u);

  // A link, even to a private directory of ours, could be redirected.
  fs::create_directory(Host("elsewhere"));
  // Owner and mode are acceptable, which leaves the link as the only ground for refusal.
  chmod(Host("elsewhere").c_str(), 0700);
  fs::remove(base + "/windows");
  fs::create_directory_symlink(Host("elsewhere"), base + "/windows");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u) << "symbolic link";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

  // Comes last so that an ordinary user still runs the checks above before skipping.
  if (geteuid() != 0) GTEST_SKIP() << "a directory of another user needs root to make";
  // The mode is still 0700, so only the owner differs.
  ASSERT_EQ(chown((base + "/temp").c_str(), 65534, 65534), 0);
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u) << "another user's directory";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}
