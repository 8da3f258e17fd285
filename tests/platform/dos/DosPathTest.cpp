/*
 * Checks the dos path layer against a real directory tree: DOS spellings go in, and the resulting
 * Linux paths and the effects on disk are compared. The fixture builds roots for C: and D: and a
 * program directory, and resets the mapping around each test, because that state is shared by the
 * whole process. The tests climb from mapping as text (MapPath) through lookup without regard to
 * case (ToLinux, ResolveCase) to searches and file operations built on such names. Environment
 * variables and the current directory are outside the fixture's care, so a test that changes them
 * must put them back itself.
 */
#include "platform/dos/DosPath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// inspected at once. An existing file is truncated; a missing parent directory gives no file and
// no error.
void Touch(const std::string& p, const std::string& content = "x") {
  std::ofstream(p, std::ios::binary) << content;
}

// A private program directory and drive roots in a fresh temp directory.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_ + "/c/KELVOWIN");
    fs::create_directories(root_ + "/d");
    dos::ResetDriveMap();
    // Names a file that does not exist, so no drive map found elsewhere can add roots to the ones
    // set below.
    dos::SetDriveMapFile(root_ + "/no-such-drives.ini");
    dos::SetProgramDir(root_ + "/c/KELVOWIN");
    dos::SetDriveRoot('C', root_ + "/c");
    // The lower-case letter and the trailing slash are deliberate: D:\ADR must still become
    // root_/d/ADR, with a single slash.
    dos::SetDriveRoot('d', root_ + "/d/");
  }
  void TearDown() override {
    dos::ResetDriveMap();
    // An empty name removes the override, so ProgramDir falls back to the environment or the
    // directory of the binary.
    dos::SetProgramDir("");
  }
  testsupport::TempDir tmp_{"dos_test"};  // removed with the fixture
  std::string root_;
};

// MapPath works on the text alone: DATEN, ADR and SAVE do not exist here, and the case given is
// kept. D:ADR starts at the root of D:, as there is no current directory per drive.
TEST_F(DosTest, MapsDosPathsThroughTheDriveMap) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\KELVOWIN\\DATEN", root_ + "/c/KELVOWIN/DATEN"},
      {"c:\\x\\", root_ + "/c/x/"},
      {"D:\\ADR", root_ + "/d/ADR"},
      {"D:ADR", root_ + "/d/ADR"},
      {"\\SAVE", root_ + "/c/SAVE"},             // drive of the program directory
      {"tarvo.INI", root_ + "/c/KELVOWIN/tarvo.INI"},  // relative to the program
      {"/usr/share\\x", "/usr/share/x"},          // Linux paths pass through
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::MapPath(c.in), c.out) << c.in;
}

TEST_F(DosTest, UnmappedDriveGetsADefaultRootAndRootRelativeFollowsTheProgram) {
  // The fixture sets no root for X:, so the default below this directory is used.
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  EXPECT_EQ(dos::DriveRoot('x'), root_ + "/data/kelvo/drive_x");
  EXPECT_EQ(dos::MapPath("X:\\A"), root_ + "/data/kelvo/drive_x/A");
  unsetenv("XDG_DATA_HOME");
  // Program directory on drive D: root-relative paths go to D:.
  fs::create_directories(root_ + "/d/PROG");
  dos::SetProgramDir(root_ + "/d/PROG");
  // The program directory now lies below the root of D:, so a path without a drive letter follows
  // it there.
  EXPECT_EQ(dos::MapPath("\\DATEN"), root_ + "/d/DATEN");
  // A character that is not a letter names no drive and gets an empty root, not a default one.
  EXPECT_EQ(dos::DriveRoot('1'), "");
}

TEST_F(DosTest, ReadsTheDriveMapFile) {
  // Drops the fixture's roots and its map file name, so DRIVES.INI in the program directory is
  // consulted. The program directory itself survives the reset.
  dos::ResetDriveMap();
  // Packs the awkward cases into one file: a comment, CRLF line ends, an E in a foreign section
  // that must not count, a section name in lower case, blanks around key and value, and a key with
  // or without its colon.
  Touch(root_ + "/c/KELVOWIN/DRIVES.INI",
        "; Laufwerke\r\n[Andere]\r\nE=/nowhere\r\n[laufwerke]\r\n E: = " + root_ + "/e \r\nF=rel\r\n");
  EXPECT_EQ(dos::MapPath("E:\\X"), root_ + "/e/X");
  // A relative root is taken from the program directory, not from the current one.
  EXPECT_EQ(dos::DriveRoot('F'), root_ + "/c/KELVOWIN/rel");
  // An override wins over the file.
  dos::SetDriveRoot('E', root_ + "/d");
  EXPECT_EQ(dos::MapPath("E:\\X"), root_ + "/d/X");
}

TEST_F(DosTest, EnvironmentNamesTheProgramDirectory) {
  dos::SetProgramDir("");
  setenv("KELVO_PROGDIR", (root_ + "/d/").c_str(), 1);
  EXPECT_EQ(dos::ProgramDir(), root_ + "/d");
  // A relative directory is taken from where the program started, and the
  // mapping does not follow later changes of the current directory.
  std::string cwd = fs::current_path().string();
  fs::current_path(root_);
  setenv("KELVO_PROGDIR", "d/../c/KELVOWIN/", 1);
  // The result is absolute and normalised: d/.. cancels out and the trailing slash goes.
  EXPECT_EQ(dos::ProgramDir(), root_ + "/c/KELVOWIN");
  fs::current_path("/");
  EXPECT_EQ(dos::ProgramDir(), root_ + "/c/KELVOWIN");
  fs::current_path(root_);
  // Set while root_ is still the current directory, since a relative override is anchored there.
  // The backslash counts as a separator here too.
  dos::SetProgramDir("c\\KELVOWIN");
  fs::current_path(cwd);
  EXPECT_EQ(dos::ProgramDir(), root_ + "/c/KELVOWIN");
  EXPECT_EQ(dos::MapPath("tarvo.ini"), root_ + "/c/KELVOWIN/tarvo.ini");
  // Both the override and the variable must be gone before the fallback to the binary's directory
  // is reached.
  dos::SetProgramDir("");
  unsetenv("KELVO_PROGDIR");
  // Without override nor environment: the directory of this test binary.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(dos::ProgramDir(), exe.substr(0, exe.rfind('/')));
}

// ToLinux maps first and then matches the components against the names on disk, so the result
// carries the spelling of the disk.
TEST_F(DosTest, ResolvesExistingNamesWithoutCase) {
  fs::create_directories(root_ + "/c/KELVOWIN/DATEN");
  Touch(root_ + "/c/KELVOWIN/TARVO.INI");
  Touch(root_ + "/c/KELVOWIN/DATEN/Adressen.DBF");
  EXPECT_EQ(dos::ToLinux("tarvo.ini"), root_ + "/c/KELVOWIN/TARVO.INI");
  EXPECT_EQ(dos::ToLinux("c:\\kelvowin\\daten\\ADRESSEN.dbf"), root_ + "/c/KELVOWIN/DATEN/Adressen.DBF");
  EXPECT_EQ(dos::ToLinux("C:\\KELVOWIN\\daten\\"), root_ + "/c/KELVOWIN/DATEN/");
  // A missing name keeps the spelling given, also below it.
  EXPECT_EQ(dos::ToLinux("C:\\kelvowin\\Neu\\Datei.Txt"), root_ + "/c/KELVOWIN/Neu/Datei.Txt");
  EXPECT_TRUE(dos::FileExists("C:\\KELVOWIN\\tarvo.ini"));
  EXPECT_FALSE(dos::FileExists("C:\\KELVOWIN\\daten"));
  EXPECT_TRUE(dos::DirectoryExists("C:\\KELVOWIN\\daten"));
  EXPECT_FALSE(dos::DirectoryExists("C:\\KELVOWIN\\tarvo.ini"));
  // An exact match wins; among others the first in byte order.
  Touch(root_ + "/c/KELVOWIN/tarvo.INI");
  Touch(root_ + "/c/KELVOWIN/Tarvo.ini");
  EXPECT_EQ(dos::ToLinux("tarvo.INI"), root_ + "/c/KELVOWIN/tarvo.INI");
  // No exact match exists, so byte order decides: upper-case letters sort before lower-case ones,
  // which puts TARVO.INI ahead of Tarvo.ini and tarvo.INI.
  EXPECT_EQ(dos::ToLinux("TARVO.ini"), root_ + "/c/KELVOWIN/TARVO.INI");
  EXPECT_EQ(dos::ToLinux("tarvo.ini"), root_ + "/c/KELVOWIN/TARVO.INI");
}

// Dots stay in the result instead of being collapsed, because behind a link ".." may lead
// elsewhere than the text suggests. A dangling link or a plain file in the middle is still matched
// itself, but what follows keeps the spelling given.
TEST_F(DosTest, ResolvesThroughDotsAndLinksOfEveryDepth) {
  fs::create_directories(root_ + "/c/KELVOWIN/DATEN");
  Touch(root_ + "/c/KELVOWIN/DATEN/Adressen.DBF");
  fs::create_directory_symlink(root_ + "/c/KELVOWIN", root_ + "/c/Link");
  fs::create_symlink(root_ + "/c/nowhere", root_ + "/c/Dangling");
  Touch(root_ + "/c/Datei");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\kelvowin\\daten\\..\\daten\\adressen.dbf", root_ + "/c/KELVOWIN/DATEN/../DATEN/Adressen.DBF"},
      {"C:\\link\\daten\\ADRESSEN.DBF", root_ + "/c/Link/DATEN/Adressen.DBF"},
      {"C:\\.\\kelvowin\\.\\daten\\", root_ + "/c/./KELVOWIN/./DATEN/"},
      {"C:\\dangling\\daten", root_ + "/c/Dangling/daten"},
      {"C:\\datei\\daten", root_ + "/c/Datei/daten"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::ToLinux(c.in), c.out) << c.in;
  // Deep but legal: a hundred levels down and up again.
  std::string deep = "C:\\KELVOWIN", want = root_ + "/c/KELVOWIN";
  // Adds 200 components but just 900 characters, so depth alone must not stop the walk.
  for (int i = 0; i < 100; ++i) {
    deep += "\\daten\\..";
    want += "/DATEN/..";
  }
  EXPECT_EQ(dos::ToLinux(deep + "\\daten\\adressen.dbf"), want + "/DATEN/Adressen.DBF");
}

TEST_F(DosTest, AbsurdPathsFailFastInsteadOfBeingWalked) {
  // A "Laufwerk" of some megabytes with thousands of ".." once took
  // seconds per mapping, in every request that opened a table. Such a path
  // is not walked at all: it comes back as mapped, so the program
  // directory keeps the spelling given ("kelvowin", on disk "KELVOWIN").
  // (What the mapping costs is measured in bench/dos, not timed here: a
  // time limit fails on a loaded machine.)
  std::string absurd = "C:\\kelvowin\\" + std::string(3 * 1024 * 1024, 'x');
  for (int i = 0; i < 5000; ++i) absurd += "\\..";
  absurd += "\\ADRESSEN.DBF";
  for (int i = 0; i < 3; ++i) {
    const std::string mapped = dos::ToLinux(absurd);
    EXPECT_EQ(mapped, dos::MapPath(absurd));
    // The 12 is the length of "/c/kelvowin/".
    EXPECT_EQ(mapped.substr(0, root_.size() + 12), root_ + "/c/kelvowin/") << "an overlong path is not walked";
    EXPECT_FALSE(dos::FileExists(absurd));
  }
  // Right at the limit the walk still resolves.
  fs::create_directories(root_ + "/c/KELVOWIN/DATEN");
  std::string longest = root_ + "/c/kelvowin/";
  while (longest.size() + std::string("/./../daten").size() <= dos::kMaxPathLength) longest += "/.";
  // The loop kept 11 characters free, 2 for another "/." and 9 for this tail, so the path ends at
  // the limit or one below it. Only its start is compared, as ".." leaves KELVOWIN again.
  longest += "/../daten";
  ASSERT_LE(longest.size(), dos::kMaxPathLength);
  EXPECT_EQ(dos::ResolveCase(longest).substr(0, root_.size() + 12), root_ + "/c/KELVOWIN/");
}

TEST_F(DosTest, ResolvesUmlautsWithoutCase) {
  // In UTF-8 these letters take two bytes, C3 84 and C3 A4, so folding ASCII letters alone would
  // not find the directory.
  fs::create_directories(root_ + "/c/ÄNDERUNG");
  EXPECT_EQ(dos::ToLinux("C:\\änderung"), root_ + "/c/ÄNDERUNG");
}

TEST(DosMask, MatchesDosWildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"ADRESSEN.DBF", "*.DBF", true},   {"adressen.dbf", "*.DBF", true},
      {"ADRESSEN.NSX", "*.DBF", false},  {"README", "*.*", true},
      {"README", "*", true},             {"A.B.C", "*.C", true},
      {"XX12.TMP", "XX??.TMP", true},    {"XX1.TMP", "XX??.TMP", false},
      {"XX123.TMP", "XX??.TMP", false},  {"DATEN", "DATEN.*", true},
      {"Änderung.txt", "ä*.TXT", true},  {"AB", "A*B*", true},
      {"ABC", "A*B", false},             {"", "*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST_F(DosTest, FindFirstNextListsMatchesInOrder) {
  std::string d = root_ + "/c/KELVOWIN/";
  Touch(d + "b.dbf");
  Touch(d + "A.DBF");
  Touch(d + "c.txt");
  fs::create_directories(d + "SUB.DBF");
  dos::SearchRec r;
  std::vector<std::string> names;
  // With attribute 0 directories are left out, so SUB.DBF is missing although it fits the mask.
  for (bool ok = dos::FindFirst("C:\\KELVOWIN\\*.dbf", 0, r); ok; ok = dos::FindNext(r)) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.DBF", "b.dbf"}));
  names.clear();
  // faDirectory adds directories to the files rather than limiting the search to them.
  for (bool ok = dos::FindFirst("c:\\kelvowin\\*.DBF", dos::faDirectory, r); ok; ok = dos::FindNext(r)) {
    names.push_back(r.Name);
    EXPECT_EQ((r.Attr & dos::faDirectory) != 0, r.Name == "SUB.DBF");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A.DBF", "SUB.DBF", "b.dbf"}));
  EXPECT_FALSE(dos::FindFirst("C:\\NODIR\\*.*", 0, r));
  EXPECT_FALSE(dos::FindFirst("C:\\KELVOWIN\\*.XYZ", 0, r));
}

TEST_F(DosTest, TempFileNamesAreUniqueAndCreated) {
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    // The prefix is cut to three characters. Each file stays on disk, so later calls must avoid
    // the names already taken.
    std::string n = dos::TempFileName("XXX_long", "C:\\KELVOWIN");
    ASSERT_FALSE(n.empty());
    EXPECT_TRUE(fs::is_regular_file(n));
    std::string leaf = n.substr(n.rfind('/') + 1);
    EXPECT_EQ(leaf.size(), 11u) << leaf;  // XXX + 4 hex + .TMP
    EXPECT_EQ(leaf.substr(0, 3), "XXX");
    EXPECT_EQ(leaf.substr(7), ".TMP");
    EXPECT_TRUE(names.insert(n).second);
  }
  std::string t = dos::TempFileName("XX");
  ASSERT_FALSE(t.empty());
  // Searching backwards from position 0 can match just there, which makes this a test for "starts
  // with".
  EXPECT_EQ(t.rfind(dos::TempDir(), 0), 0u);
  // This file lies in the general temp directory, which the fixture does not remove.
  fs::remove(t);
  EXPECT_TRUE(dos::TempFileName("XX", "C:\\NO\\SUCH").empty());
}

TEST_F(DosTest, FileOperations) {
  std::string d = root_ + "/c/KELVOWIN/";
  // The -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(dos::FileAge("C:\\KELVOWIN\\MISSING.DAT"), -1);
  EXPECT_EQ(dos::FileSize("C:\\KELVOWIN\\MISSING.DAT"), -1);
  Touch(d + "QUELLE.DAT", "12345");
  // A fixed time in the past, so a copy that got the current time instead of the source's would
  // show.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d + "QUELLE.DAT").c_str(), times, 0), 0);
  EXPECT_EQ(dos::FileAge("c:\\kelvowin\\quelle.dat"), 1000000000);

  ASSERT_TRUE(dos::CopyFile("C:\\KELVOWIN\\quelle.dat", "C:\\KELVOWIN\\Kopie.dat"));
  EXPECT_EQ(dos::FileAge(d + "Kopie.dat"), 1000000000);
  EXPECT_EQ(dos::FileSize(d + "Kopie.dat"), 5);
  EXPECT_FALSE(dos::CopyFile(d + "QUELLE.DAT", d + "Kopie.dat", true));
  // Must follow the failed copy directly, before another call can change errno.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(dos::CopyFile(d + "QUELLE.DAT", d + "Kopie.dat", false));
  EXPECT_FALSE(dos::CopyFile(d + "FEHLT.DAT", d + "X.dat"));
  // No temporary file is left behind.
  int count = 0;
  // Counts names that begin with a dot, after successful and failed copies alike.
  for (auto& e : fs::directory_iterator(d)) count += e.path().filename().string()[0] == '.';
  EXPECT_EQ(count, 0);

  ASSERT_TRUE(dos::RenameFile("C:\\KELVOWIN\\KOPIE.DAT", "C:\\KELVOWIN\\Neu.dat"));
  EXPECT_TRUE(fs::exists(d + "Neu.dat"));
  EXPECT_TRUE(dos::DeleteFile("c:\\kelvowin\\NEU.DAT"));
  EXPECT_FALSE(fs::exists(d + "Neu.dat"));
  EXPECT_FALSE(dos::DeleteFile("c:\\kelvowin\\NEU.DAT"));

  EXPECT_TRUE(dos::CreateDir("C:\\KELVOWIN\\Sub"));
  EXPECT_TRUE(fs::is_directory(d + "Sub"));
  // CreateDir makes just the last level and fails as "a" is missing; ForceDirectories below makes
  // the parents too.
  EXPECT_FALSE(dos::CreateDir("C:\\KELVOWIN\\a\\b"));
  EXPECT_TRUE(dos::ForceDirectories("C:\\KELVOWIN\\a\\b\\"));
  EXPECT_TRUE(fs::is_directory(d + "a/b"));
  EXPECT_TRUE(dos::RemoveDir("C:\\KELVOWIN\\SUB"));
}

// Works on the text alone. Backslash, slash and colon each end the directory part, and the path
// keeps its last separator, so path plus name gives the input again.
TEST(DosNames, ExtractFileNameAndPath) {
  EXPECT_EQ(dos::ExtractFileName("C:\\A\\B.INI"), "B.INI");
  EXPECT_EQ(dos::ExtractFileName("C:B.INI"), "B.INI");
  EXPECT_EQ(dos::ExtractFileName("/x/y"), "y");
  EXPECT_EQ(dos::ExtractFilePath("C:\\A\\B.INI"), "C:\\A\\");
  EXPECT_EQ(dos::ExtractFilePath("B.INI"), "");
}

}  // namespace
