#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/dos/DosPath.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const std::string& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; }

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    path_ = dir_ + "/TARVO.INI";
  }
  testsupport::TempDir tmp_{"ini_test"};  // removed with the fixture
  std::string dir_, path_;
};

// A file as another program of the suite leaves it: Windows-1252 bytes,
// comments, odd spacing, a section twice, keys in other cases.
const std::string kForeign =
    "; von KELVO-WIN geschrieben\r\n"
    "Vorspann=ohne Abschnitt\r\n"
    "[Konstanten]\r\n"
    "  Laufwerk = C:\\KELVOWIN  \r\n"
    "DIR_DATEN=\\DATEN\r\n"
    "Landesw\xE4hrung=DM\r\n"
    "Leer=\r\n"
    "Zoom=100\r\n"
    "Zoom=200\r\n"
    "; Kommentar im Abschnitt\r\n"
    "UnbekannterSchluessel=bleibt\r\n"
    "\r\n"
    "[Defaultwerte]\r\n"
    "StdErl\xF6sKonto=8400\r\n"
    "Material_ME=St\xFC" "ck\r\n"
    "\r\n"
    "[KONSTANTEN]\r\n"
    "Zweites=nicht gelesen\r\n";

TEST_F(IniTest, ReadsWithProfileSemantics) {
  WriteBytes(path_, kForeign);
  ini::IniFile f(path_);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Konstanten", "Laufwerk", "C:\\KELVOWIN"},       // trimmed
      {"KONSTANTEN", "laufwerk", "C:\\KELVOWIN"},       // without case
      {"konstanten", "LANDESWÄHRUNG", "DM"},            // umlaut key, other case
      {"Defaultwerte", "stderlöskonto", "8400"},
      {"Defaultwerte", "STDERLÖSKONTO", "8400"},
      {"Defaultwerte", "Material_ME", "Stück"},         // value to UTF-8
      {"Konstanten", "Leer", ""},                       // present but empty
      {"Konstanten", "Zoom", "100"},                    // first occurrence
      {"Konstanten", "Zweites", "<def>"},               // second section ignored
      {"Konstanten", "Vorspann", "<def>"},
      {"Konstanten", "; Kommentar im Abschnitt", "<def>"},
      {"Fehlt", "Laufwerk", "<def>"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.ReadString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(f.ValueExists("konstanten", "leer"));
  EXPECT_FALSE(f.ValueExists("konstanten", "fehlt"));
  EXPECT_TRUE(f.SectionExists("DEFAULTWERTE"));
  EXPECT_FALSE(f.SectionExists("Fehlt"));
  EXPECT_EQ(f.ReadSections(), (std::vector<std::string>{"Konstanten", "Defaultwerte"}));
  EXPECT_EQ(f.ReadSection("konstanten"),
            (std::vector<std::string>{"Laufwerk", "DIR_DATEN", "Landeswährung", "Leer", "Zoom",
                                      "UnbekannterSchluessel"}));
  auto values = f.ReadSectionValues("Defaultwerte");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"StdErlösKonto", "8400"}));
  EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"Material_ME", "Stück"}));
}

// The suite's programs quote a value to keep its outer blanks; the profile
// functions hand it over without the quotes.
TEST_F(IniTest, QuotedValuesReadWithoutTheirQuotes) {
  WriteBytes(path_,
             "[A]\r\n"
             "Blanks=\"  Summe  \"\r\n"
             "Single='x'\r\n"
             "Empty=\"\"\r\n"
             "Lone=\"\r\n"
             "Open=\"abc\r\n"
             "Mixed=\"abc'\r\n"
             "Inner=a \"b\" c\r\n"
             "Twice=\"\"x\"\"\r\n"
             "Number=\"42\"\r\n");
  ini::IniFile f(path_);
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"Blanks", "  Summe  "}, {"Single", "x"},          {"Empty", ""},          {"Lone", "\""},
      {"Open", "\"abc"},        {"Mixed", "\"abc'"},      {"Inner", "a \"b\" c"}, {"Twice", "\"x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(f.ReadString("A", c.key, "<def>"), c.expected) << c.key;
  EXPECT_EQ(f.ReadInteger("A", "Number", -1), 42);
  auto values = f.ReadSectionValues("A");
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"Blanks", "  Summe  "}));
}

TEST_F(IniTest, MissingFileReadsAsEmpty) {
  ini::IniFile f(dir_ + "/FEHLT.INI");
  EXPECT_EQ(f.ReadString("A", "B", "def"), "def");
  EXPECT_EQ(f.ReadInteger("A", "B", 7), 7);
  EXPECT_TRUE(f.ReadSections().empty());
  EXPECT_TRUE(f.ReadSection("A").empty());
  EXPECT_FALSE(f.SectionExists("A"));
}

TEST_F(IniTest, ReadIntegerFallsBackForNonIntegers) {
  struct Case {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"42", 42},       {" -17 ", -17},   {"+5", 5},           {"$FF", 255},
      {"0x10", 16},     {"", -1},         {"12a", -1},         {"1.5", -1},
      {"-", -1},        {"$", -1},        {"2147483647", 2147483647},
      {"2147483648", -1}, {"-2147483648", INT32_MIN}, {"99999999999999999999", -1},
      {"$FFFFFFFF", -1}, {"1 2", -1},
  };
  std::string content = "[S]\r\n";
  int n = 0;
  for (const auto& c : cases) content += "K" + std::to_string(n++) + "=" + c.value + "\r\n";
  WriteBytes(path_, content);
  ini::IniFile f(path_);
  n = 0;
  for (const auto& c : cases) EXPECT_EQ(f.ReadInteger("S", "K" + std::to_string(n++), -1), c.expected) << c.value;
}

TEST_F(IniTest, WrittenFileIsWindows1252WithCrLf) {
  ini::IniFile f(path_);
  f.WriteString("Konstanten", "Landeswährung", "DM");
  f.WriteString("Defaultwerte", "Material_ME", "Stück");
  f.WriteInteger("Defaultwerte", "TageBisFällig", 14);
  EXPECT_EQ(ReadBytes(path_),
            "[Konstanten]\r\nLandesw\xE4hrung=DM\r\n\r\n"
            "[Defaultwerte]\r\nMaterial_ME=St\xFC" "ck\r\nTageBisF\xE4llig=14\r\n");
  EXPECT_EQ(f.ReadString("DEFAULTWERTE", "material_me", ""), "Stück");
  EXPECT_EQ(f.ReadInteger("Defaultwerte", "TAGEBISFÄLLIG", 0), 14);
}

TEST_F(IniTest, NamesWithTrailingBlanksReadWhatTheyWrote) {
  // Forms name their sections after the class and a type name that ends in
  // a blank ("TDokumentFormRechnung "); the line is written trimmed, and the
  // same name must find it again.
  ini::IniFile f(path_);
  f.WriteInteger("TDokumentFormRechnung ", "Order ", 2);
  EXPECT_EQ(f.ReadInteger("TDokumentFormRechnung ", "Order", -1), 2);
  EXPECT_EQ(f.ReadInteger("TDokumentFormRechnung", " Order ", -1), 2);
  EXPECT_TRUE(f.SectionExists("TDokumentFormRechnung "));
  EXPECT_EQ(ReadBytes(path_), "[TDokumentFormRechnung]\r\nOrder=2\r\n");
}

TEST_F(IniTest, WritingKeepsForeignLinesAndPlaces) {
  WriteBytes(path_, kForeign);
  ini::IniFile f(path_);
  f.WriteString("konstanten", "LAUFWERK", "D:\\NEU");           // changed in place, file spelling kept
  f.WriteString("Konstanten", "NeuerSchluessel", "1");          // after the last key of the section
  f.WriteString("Neu", "Wert", "x");                            // new section at the end
  f.WriteString("Defaultwerte", "StdErlösKonto", "8400");       // unchanged value
  std::string expected = kForeign;
  expected.replace(expected.find("  Laufwerk = C:\\KELVOWIN  "), 26, "Laufwerk=D:\\NEU");
  expected.insert(expected.find("\r\n\r\n[Defaultwerte]") + 2, "NeuerSchluessel=1\r\n");
  expected += "\r\n[Neu]\r\nWert=x\r\n";
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(IniTest, UnchangedValueLeavesTheFileAlone) {
  WriteBytes(path_, "[A]\r\nB = 1 \n");  // LF only, odd spacing
  struct stat before, after;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ini::IniFile f(path_);
  f.WriteString("a", "b", "1");
  f.WriteInteger("A", "B", 1);
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nB = 1 \n");
}

TEST_F(IniTest, UntouchedLinesKeepTheirBytes) {
  WriteBytes(path_, "[A]\r\n  X = 1 \t\r\n;x=y\r\nohne Gleichheitszeichen\r\nY=2\r\n\x81\x8D=\xFF\r\n");
  ini::IniFile f(path_);
  EXPECT_EQ(f.ReadString("A", "\u0081\u008D", ""), "ÿ");
  f.WriteString("a", "y", "3");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\n  X = 1 \t\r\n;x=y\r\nohne Gleichheitszeichen\r\nY=3\r\n\x81\x8D=\xFF\r\n");
  // A file with LF line ends gets CR LF throughout when it is written.
  WriteBytes(path_, "[A]\nX=1\nY=2");
  f.WriteString("A", "Y", "4");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nX=1\r\nY=4\r\n");
  // So does one with a lone CR (old editors); nothing runs into one line.
  WriteBytes(path_, "[A]\rX=1\r\r[B]\rY=2\r");
  EXPECT_EQ(f.ReadString("B", "Y", ""), "2");
  f.WriteString("A", "X", "5");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nX=5\r\n\r\n[B]\r\nY=2\r\n");
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) leaves the old file whole and no temporary file behind.
TEST_F(IniTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string before = "[A]\r\nB=1\r\n";
  WriteBytes(path_, before);
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      ini::IniFile f(path_);
      f.WriteString("A", "B", std::string(200, 'x'));
    } catch (const ini::IniError&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(path_), before);
  for (auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "TARVO.INI" || n == ".TARVO.INI.lock") << n;
  }
}

// A failed sync of the directory after the rename is reported: the value is
// written (and read back), but its name may not survive a crash. A file system
// that cannot sync directories at all is no error.
int g_dirSyncErrno = 0;
int FailingDirSync(int) {
  errno = g_dirSyncErrno;
  return -1;
}

TEST_F(IniTest, FailedDirectorySyncIsReported) {
  WriteBytes(path_, "[A]\r\nB=1\r\n");
  struct Case {
    int err;
    const char* value;
    bool reported;
  } cases[] = {{EIO, "2", true}, {EINVAL, "3", false}, {ENOTSUP, "4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    g_dirSyncErrno = c.err;
    ini::testing::SetDirectorySyncHook(&FailingDirSync);
    bool reported = false;
    ini::IniFile f(path_);
    try {
      f.WriteString("A", "B", c.value);
    } catch (const ini::IniError& e) {
      reported = true;
      EXPECT_NE(std::string(e.what()).find("nicht sichern"), std::string::npos) << e.what();
    }
    ini::testing::SetDirectorySyncHook(nullptr);
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(f.ReadString("A", "B", ""), c.value);
    EXPECT_EQ(ini::IniFile(path_).ReadString("A", "B", ""), c.value);
  }
}

TEST_F(IniTest, EraseSectionAndDeleteKey) {
  WriteBytes(path_, kForeign);
  ini::IniFile f(path_);
  f.DeleteKey("Konstanten", "zoom");  // both lines of the duplicated key
  EXPECT_FALSE(f.ValueExists("Konstanten", "Zoom"));
  EXPECT_EQ(f.ReadString("Konstanten", "Laufwerk", ""), "C:\\KELVOWIN");
  f.EraseSection("KONSTANTEN");       // both occurrences
  EXPECT_FALSE(f.SectionExists("Konstanten"));
  EXPECT_EQ(f.ReadSections(), std::vector<std::string>{"Defaultwerte"});
  EXPECT_EQ(ReadBytes(path_),
            "; von KELVO-WIN geschrieben\r\nVorspann=ohne Abschnitt\r\n"
            "[Defaultwerte]\r\nStdErl\xF6sKonto=8400\r\nMaterial_ME=St\xFC" "ck\r\n\r\n");
  f.EraseSection("Fehlt");
  f.DeleteKey("Fehlt", "x");
}

TEST_F(IniTest, ValuesCannotAddLinesAndBadNamesAreRefused) {
  ini::IniFile f(path_);
  f.WriteString("A", "B", "eins\r\n[Konstanten]\nLaufwerk=X:");
  EXPECT_EQ(f.ReadSections(), std::vector<std::string>{"A"});
  EXPECT_EQ(f.ReadString("A", "B", ""), "eins  [Konstanten] Laufwerk=X:");
  EXPECT_THROW(f.WriteString("A", "K=V", "x"), std::invalid_argument);
  EXPECT_THROW(f.WriteString("A]", "K", "x"), std::invalid_argument);
  EXPECT_THROW(f.WriteString("A", "K\n", "x"), std::invalid_argument);
  EXPECT_THROW(f.WriteString("A", " ", "x"), std::invalid_argument);
  EXPECT_THROW(f.WriteString("", "K", "x"), std::invalid_argument);
}

TEST_F(IniTest, FailedWriteThrowsAndChangesNothing) {
  ini::IniFile f(dir_ + "/FEHLT/TARVO.INI");
  EXPECT_THROW(f.WriteString("A", "B", "C"), ini::IniError);
  EXPECT_FALSE(fs::exists(dir_ + "/FEHLT"));
}

TEST_F(IniTest, KeepsPermissions) {
  WriteBytes(path_, "[A]\r\nB=1\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ini::IniFile f(path_);
  f.WriteString("A", "B", "2");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nB=2\r\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left; only the lock file stays.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".TARVO.INI.lock", "TARVO.INI"}));
}

// A directory others can write (a shared program directory): links placed
// there must not make a write reach a file elsewhere.
TEST_F(IniTest, WritesNeverFollowLinks) {
  const std::string outside = dir_ + "/elsewhere";
  fs::create_directory(outside);
  WriteBytes(outside + "/FREMD.INI", "[A]\r\nB=1\r\n");
  struct Case {
    const char* what;
    std::string linkName, target;
  } cases[] = {
      {"INI is a link", path_, outside + "/FREMD.INI"},
      {"lock file is a link", dir_ + "/.TARVO.INI.lock", outside + "/NEU"},
      {"lock file is a dangling link", dir_ + "/.TARVO.INI.lock", outside + "/GIBTS_NICHT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    fs::remove(dir_ + "/.TARVO.INI.lock");
    if (c.linkName != path_) WriteBytes(path_, "[A]\r\nB=1\r\n");
    fs::create_symlink(c.target, c.linkName);
    ini::IniFile f(path_);
    try {
      f.WriteString("A", "B", "2");
      ADD_FAILURE() << "written through a link";
    } catch (const ini::IniError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolischer Verweis"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_symlink(c.linkName));
    EXPECT_EQ(ReadBytes(outside + "/FREMD.INI"), "[A]\r\nB=1\r\n");
    EXPECT_FALSE(fs::exists(outside + "/NEU"));
    EXPECT_FALSE(fs::exists(outside + "/GIBTS_NICHT"));
    if (c.linkName != path_) {
      EXPECT_EQ(ReadBytes(path_), "[A]\r\nB=1\r\n");
    } else {
      EXPECT_EQ(f.ReadString("A", "B", ""), "1");  // reading through the link still works
    }
  }
}

TEST_F(IniTest, FindsTheFileWithoutCaseThroughDosPaths) {
  WriteBytes(path_, "[A]\r\nB=1\r\n");
  dos::SetDriveRoot('Q', dir_);
  ini::IniFile f("Q:\\tarvo.ini");
  EXPECT_EQ(f.ReadString("A", "B", ""), "1");
  f.WriteString("A", "B", "2");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nB=2\r\n");
  EXPECT_FALSE(fs::exists(dir_ + "/tarvo.ini"));
  dos::ResetDriveMap();
}

TEST_F(IniTest, ReadsSeeOtherWritersChanges) {
  WriteBytes(path_, "[A]\r\nB=1\r\n");
  ini::IniFile reader(path_), writer(path_);
  EXPECT_EQ(reader.ReadString("A", "B", ""), "1");
  writer.WriteString("A", "B", "2");
  EXPECT_EQ(reader.ReadString("A", "B", ""), "2");
  // An editor that rewrites the file in place with the same size.
  WriteBytes(path_, "[A]\r\nB=3\r\n");
  EXPECT_EQ(reader.ReadString("A", "B", ""), "3");
  // A writer re-reads the file, so the editor's change is not lost.
  writer.WriteString("A", "C", "4");
  EXPECT_EQ(ReadBytes(path_), "[A]\r\nB=3\r\nC=4\r\n");
  fs::remove(path_);
  EXPECT_EQ(reader.ReadString("A", "B", "weg"), "weg");
}

// Two processes write different keys of one file at the same moment, many
// times, while a third reads it: no write may be lost, and every version a
// reader sees must be complete.
TEST_F(IniTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 150;
  WriteBytes(path_, "; fremd\r\n[Konstanten]\r\nFremd=1\r\n");
  int startPipe[2];
  ASSERT_EQ(pipe(startPipe), 0);
  auto spawn = [&](auto body) {
    pid_t pid = fork();
    if (pid == 0) {
      char c;
      close(startPipe[1]);
      if (read(startPipe[0], &c, 1) < 0) _exit(3);  // wait for the start
      _exit(body());
    }
    return pid;
  };
  auto writer = [&](const char* section, const char* prefix) {
    return [=, this]() {
      try {
        ini::IniFile f(path_);
        for (int i = 0; i < kWrites; ++i) {
          f.WriteString(section, std::string(prefix) + std::to_string(i), std::to_string(i * 7));
          f.WriteInteger(section, std::string(prefix) + "Zaehler", i);
        }
      } catch (...) {
        return 1;
      }
      return 0;
    };
  };
  pid_t a = spawn(writer("Konstanten", "A"));
  pid_t b = spawn(writer("Defaultwerte", "B"));
  pid_t r = spawn([this]() {
    for (int n = 0; n < 400; ++n) {
      std::string bytes = ReadBytes(path_);
      // Complete: starts with the foreign lines and ends with a line end.
      if (bytes.rfind("; fremd\r\n[Konstanten]\r\nFremd=1\r\n", 0) != 0) return 2;
      if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return 2;
      ini::IniFile f(path_);
      // Each writer's keys form an unbroken run: a write never drops one.
      for (const char* s : {"Konstanten", "Defaultwerte"}) {
        auto keys = f.ReadSection(s);
        int expected = 0;
        for (auto& k : keys)
          if (k != "Fremd" && k.find("Zaehler") == std::string::npos && std::stoi(k.substr(1)) != expected++) return 4;
      }
    }
    return 0;
  });
  close(startPipe[0]);
  close(startPipe[1]);  // EOF starts all three at once
  for (pid_t p : {a, b, r}) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << p;
  }
  ini::IniFile f(path_);
  EXPECT_EQ(f.ReadString("Konstanten", "Fremd", ""), "1");
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(f.ReadString("Konstanten", "A" + std::to_string(i), ""), std::to_string(i * 7));
    EXPECT_EQ(f.ReadString("Defaultwerte", "B" + std::to_string(i), ""), std::to_string(i * 7));
  }
  EXPECT_EQ(f.ReadInteger("Konstanten", "AZaehler", -1), kWrites - 1);
  EXPECT_EQ(f.ReadInteger("Defaultwerte", "BZaehler", -1), kWrites - 1);
  EXPECT_EQ(f.ReadSection("Konstanten").size(), static_cast<size_t>(kWrites + 2));
}

}  // namespace

TEST_F(IniTest, ReplaceSectionSwapsTheWholeSectionInOneWrite) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string after;
  };
  const Case cases[] = {
      {"in place, other sections kept", "[A]\r\nx=1\r\n\r\n[Liste]\r\n000=a\r\n001=b\r\n002=c\r\n\r\n[C]\r\ny=2\r\n",
       {{"000", "n"}, {"001", "m"}}, "[A]\r\nx=1\r\n\r\n[Liste]\r\n000=n\r\n001=m\r\n\r\n[C]\r\ny=2\r\n"},
      {"a second occurrence goes too", "[Liste]\r\n000=a\r\n[B]\r\nz=1\r\n[liste]\r\n001=b\r\n",
       {{"000", "n"}}, "[Liste]\r\n000=n\r\n[B]\r\nz=1\r\n"},
      {"missing: appended", "[A]\r\nx=1\r\n", {{"000", "Größe"}}, "[A]\r\nx=1\r\n\r\n[Liste]\r\n000=Gr\xf6\xdf" "e\r\n"},
      {"no pairs: removed", "[Liste]\r\n000=a\r\n[B]\r\nz=1\r\n", {}, "[B]\r\nz=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, c.before);
    ini::IniFile f(path_);
    f.ReplaceSection("Liste", c.pairs);
    EXPECT_EQ(ReadBytes(path_), c.after);
  }
  // a write that cannot be done leaves the old section whole
  WriteBytes(path_, "[Liste]\r\n000=a\r\n001=b\r\n");
  fs::remove(dir_ + "/.TARVO.INI.lock");
  fs::create_directory(dir_ + "/.TARVO.INI.lock");  // the lock cannot be taken
  ini::IniFile f(path_);
  EXPECT_THROW(f.ReplaceSection("Liste", {{"000", "n"}}), ini::IniError);
  EXPECT_EQ(ReadBytes(path_), "[Liste]\r\n000=a\r\n001=b\r\n");
}
