// xbtool as a shell sees it: its exit codes, what it prints, and that no
// file in place of a table makes it wait.
#include "tools/xbtool/XbTool.h"

#include "core/tables/TableRegistry.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/xbase/Engine.h"
#include "platform/xbase/index/Nsx.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
  bool killed = false;  // still running after the deadline
};

// Runs the real program; one that does not end within the deadline is
// killed, so that a tool that blocks fails the test instead of hanging it.
ToolRun Xbtool(std::vector<std::string> args, int deadlineSeconds = 20) {
  args.insert(args.begin(), XBTOOL_EXE);
  ToolRun r;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      r.killed = true;
      break;
    }
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(p, 2, 100);
    char buf[4096];
    if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) outOpen = false; else r.out.append(buf, static_cast<std::size_t>(n));
    }
    if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
      const ssize_t n = ::read(err[0], buf, sizeof buf);
      if (n <= 0) errOpen = false; else r.err.append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(err[0]);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::shared_ptr<xb::Environment> SuiteEnv() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  return env;
}

// The header length of a DBF, for tests that change a record's bytes.
int HeaderLength(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(8);
  unsigned char h[2] = {0, 0};
  f.read(reinterpret_cast<char*>(h), 2);
  return h[0] | (h[1] << 8);
}

void Overwrite(const std::string& path, std::streamoff at, std::string_view bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A catalogue table with an index, two records, the second deleted.
class XbtoolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    mat_ = dir_.File("MAT.DBF");
    xb::CreateTable(mat_, {{"LIEFERANT", 'C', 3, 0, 0},
                           {"MATNR", 'C', 15, 0, 0},
                           {"KZ", 'C', 1, 0, 0},
                           {"MATEK", 'N', 9, 2, 0},
                           {"INLAGER", 'L', 1, 0, 0}});
    xb::WorkArea wa(SuiteEnv());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(mat_, o);
    wa.CreateTag({"SNR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted()", true, false});
    wa.CreateTag({"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", true, false});
    const struct {
      const char* lief;
      const char* nr;
      double price;
      bool inLager;
    } rows[] = {{"001", "4711", 1.25, true}, {"002", "0815", 0, false}};
    for (const auto& row : rows) {
      wa.Append();
      wa.SetString(wa.F("LIEFERANT"), row.lief);
      wa.SetString(wa.F("MATNR"), row.nr);
      wa.SetNumber(wa.F("MATEK"), row.price);
      wa.SetLogical(wa.F("INLAGER"), row.inLager);
      wa.Post();
    }
    wa.Delete();
  }

  testsupport::TempDir dir_{"kelvo-xbtool"};
  std::string mat_;
};

TEST_F(XbtoolTable, ExitCodesOfEveryKindOfCall) {
  const std::string text = dir_.File("NOTIZ.DBF");
  std::ofstream(text, std::ios::binary) << "not a table, but somebody's data";
  const std::string empty = dir_.File("LEER.DBF");
  std::ofstream(empty, std::ios::binary).flush();
  // A table header whose lengths cannot be right: a DBF, but damaged.
  const std::string damaged = dir_.File("KAPUTT.DBF");
  std::filesystem::copy_file(mat_, damaged);
  Overwrite(damaged, 8, std::string("\x05\x00", 2));
  // A key field changed behind the engine's back.
  const std::string changed = dir_.File("ANDERS.DBF");
  std::filesystem::copy_file(mat_, changed);
  std::filesystem::copy_file(dir_.File("MAT.NSX"), dir_.File("ANDERS.NSX"));
  Overwrite(changed, HeaderLength(changed) + 1 + 3, "9999");
  // An index whose writer died in an update: its header still carries the mark.
  const std::string stale = dir_.File("HALB.DBF");
  std::filesystem::copy_file(mat_, stale);
  std::filesystem::copy_file(dir_.File("MAT.NSX"), dir_.File("HALB.NSX"));
  Overwrite(dir_.File("HALB.NSX"), xb::kUpdateMarkOffset, "KXUP");

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;  // in standard output or error
  };
  const Case cases[] = {
      {{}, xbtool::kUsage, "Befehl und Datei fehlen"},
      {{"--help"}, xbtool::kOk, "Aufruf: xbtool"},
      {{"-h"}, xbtool::kOk, "Rückgabewerte"},
      {{"list", "--help"}, xbtool::kOk, "Aufruf: xbtool"},
      {{"frob", mat_}, xbtool::kUsage, "unbekannter Befehl frob"},
      {{"list"}, xbtool::kUsage, "die Datei fehlt"},
      {{"list", mat_, mat_}, xbtool::kUsage, "zu viele Argumente"},
      {{"--bogus", "list", mat_}, xbtool::kUsage, "unbekannte Option --bogus"},
      {{"--width", "0", "list", mat_}, xbtool::kUsage, "ungültige Breite 0"},
      {{"list", mat_, "--width"}, xbtool::kUsage, "--width braucht eine Zahl"},
      {{"struct", mat_}, xbtool::kOk, "2 Datensätze"},
      {{"tags", mat_}, xbtool::kOk, "SNR"},
      {{"list", mat_}, xbtool::kOk, "|LIEFERANT|"},
      {{"--width", "5", "list", mat_}, xbtool::kOk, "|LIEFERANT|"},
      {{"verify", mat_}, xbtool::kOk, "2 Tags, 2 Datensätze: in Ordnung"},
      {{"verify", changed}, xbtool::kProblems, "Tag SNR"},
      {{"verify", stale}, xbtool::kProblems, "Index nicht benutzbar"},
      {{"tags", stale}, xbtool::kProblems, "Index nicht benutzbar"},
      {{"list", stale}, xbtool::kOk, "|LIEFERANT|"},
      {{"verify", dir_.File("FEHLT.DBF")}, xbtool::kUnreadable, "FEHLT.DBF gibt es nicht"},
      {{"list", dir_.path()}, xbtool::kUnreadable, "ist ein Verzeichnis"},
      {{"struct", damaged}, xbtool::kUnreadable, "beschädigt"},
      {{"list", text}, xbtool::kNotDbf, "NOTIZ.DBF ist keine DBF-Tabelle"},
      {{"struct", empty}, xbtool::kNotDbf, "LEER.DBF ist keine DBF-Tabelle"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const ToolRun r = Xbtool(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.says)) << r.out << r.err;
    // Usage errors name the reason first, then show the usage.
    if (c.code == xbtool::kUsage) EXPECT_TRUE(Has(r.err, "\nAufruf: xbtool")) << r.err;
    if (c.code == xbtool::kUsage || c.code >= xbtool::kUnreadable) EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(XbtoolTable, AFileTheOwnerMayNotReadIsNamedSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod(mat_.c_str(), 0);
  const ToolRun r = Xbtool({"list", mat_});
  ::chmod(mat_.c_str(), 0644);
  EXPECT_EQ(r.code, xbtool::kUnreadable);
  EXPECT_TRUE(Has(r.err, "keine Berechtigung")) << r.err;
}

// A FIFO in place of any of the three files of a table is refused at once;
// an ordinary open would wait for a writer that never comes.
TEST_F(XbtoolTable, AFifoInPlaceOfAFileIsRefusedAtOnce) {
  for (const char* name : {"MAT.DBF", "MAT.NSX", "MEMO.SMT"}) {
    SCOPED_TRACE(name);
    testsupport::TempDir dir("kelvo-xbtool-fifo");
    const std::string dbf = dir.File(std::string(name) == "MEMO.SMT" ? "MEMO.DBF" : "MAT.DBF");
    xb::CreateTable(dbf, {{"NAME", 'C', 4, 0, 0}, {"TEXT", 'M', 10, 0, 0}});
    const std::string fifo = dir.File(name);
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* cmd : {"struct", "list", "verify"}) {
      const ToolRun r = Xbtool({cmd, dbf}, 10);
      EXPECT_FALSE(r.killed) << cmd << " waited on the FIFO";
      EXPECT_EQ(r.code, xbtool::kUnreadable) << cmd << r.out << r.err;
      EXPECT_TRUE(Has(r.err, std::string(name) + " ist eine FIFO")) << r.err;
    }
  }
}

// The engine itself opens nothing but regular files, and never waits for a
// FIFO either.
TEST(XbtoolEngine, OpeningAFifoAsATableFailsAtOnce) {
  testsupport::TempDir dir("kelvo-xbtool-fifo");
  const std::string fifo = dir.File("F.DBF");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);  // an open that waits ends the test here, not at the test runner's timeout
  for (xb::OpenAccess access : {xb::OpenAccess::ReadOnly, xb::OpenAccess::ReadWrite}) {
    try {
      xb::FileSystem::Default().Open(fifo, access);
      ADD_FAILURE() << "a FIFO was opened";
    } catch (const xb::EngineError& e) {
      EXPECT_EQ(e.code(), xb::kErrOpen);
    }
  }
  ::alarm(0);
}

TEST_F(XbtoolTable, StructAndTagsInGerman) {
  ToolRun r = Xbtool({"struct", mat_});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.out, "2 Datensätze, 30 Bytes je Satz, Zeichensatz Windows-1252\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n  4  MATEK      N       9,2\n")) << r.out;
  r = Xbtool({"tags", mat_});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.out, "  2  SLANR      Schlüssel: UPPER(LIEFERANT+MATNR+KZ)  für: .not.deleted().and.INLAGER  "
                         "eindeutig\n"))
      << r.out;
  std::filesystem::remove(dir_.File("MAT.NSX"));
  r = Xbtool({"tags", mat_});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "kein Index\n");
}

// list: a header row, texts in UTF-8 from the table's code page, dates as
// dates, memo texts (plain or formatted) on one line cut to the width.
TEST(XbtoolList, HeaderUmlautsDatesAndMemos) {
  testsupport::TempDir dir("kelvo-xbtool");
  const std::string path = dir.File("NOTIZEN.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 12, 0, 0},
                         {"AM", 'D', 8, 0, 0},
                         {"TXDATA", 'M', 10, 0, 0},
                         {"TXFIELDS", 'M', 10, 0, 0}});
  txf::Document doc;
  doc.paragraphs[0].runs.push_back({txf::Run::Text, 0, 0, 0, "Sehr geehrte Frau Müller,", 0});
  doc.paragraphs.push_back({});
  doc.paragraphs[1].runs.push_back({txf::Run::Text, 0, 0, 0, "anbei", 0});
  {
    xb::WorkArea wa(SuiteEnv());
    wa.Open(path);
    wa.Append();
    wa.SetString(0, "Gr\xF6\xDF" "e \xC4\xD6\xDC");  // Windows-1252: "Größe ÄÖÜ"
    wa.SetString(1, "24.12.2026");
    wa.SetMemo(2, "Erste Zeile\r\nZweite Zeile mit \xE4");
    wa.SetMemo(3, std::string(130, '\0'));
    wa.Post();
    wa.Append();
    wa.SetString(0, "Brief");
    wa.SetMemo(2, txf::Write(doc));
    wa.Post();
    wa.Append();
    wa.SetString(0, "weg");
    wa.Post();
    wa.Delete();
  }
  ToolRun r = Xbtool({"list", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string memo40(40, ' ');
  EXPECT_EQ(r.out,
            "   Satz |NAME        |AM        |TXDATA                                  |TXFIELDS\n"
            "      1 |Größe ÄÖÜ   |24.12.2026|Erste Zeile¶Zweite Zeile mit ä          |<130 Bytes>\n"
            "      2 |Brief       |          |Sehr geehrte Frau Müller,¶anbei         |\n"
            "      3*|weg         |          |" + memo40 + "|\n");

  // Cut to the width with a mark that shows the cut.
  r = Xbtool({"--width", "12", "list", path});
  EXPECT_TRUE(Has(r.out, "|24.12.2026|Erste Zeile…|<130 Bytes>\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "|          |Sehr geehrt…|\n")) << r.out;

  // A DOS table (code page mark 2): the same letters from code page 850.
  Overwrite(path, 29, "\x02");
  Overwrite(path, HeaderLength(path) + 1, "\x84\x94\x81\xE1");
  r = Xbtool({"list", path});
  EXPECT_TRUE(Has(r.out, "\n      1 |äöüß")) << r.out;
  EXPECT_TRUE(Has(Xbtool({"struct", path}).out, "Zeichensatz DOS (Codepage 850)"));
}

// Memo fields of other formats (a 4-byte reference) are listed as their
// bytes; a damaged memo reference is shown as such and the listing goes on.
TEST(XbtoolList, ForeignAndDamagedMemoFields) {
  testsupport::TempDir dir("kelvo-xbtool");
  const std::string path = dir.File("F.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 4, 0, 0}, {"FOX", 'C', 4, 0, 0}, {"TEXT", 'M', 10, 0, 0}});
  {
    xb::WorkArea wa(SuiteEnv());
    wa.Open(path);
    for (const char* name : {"eins", "zwei"}) {
      wa.Append();
      wa.SetString(0, name);
      wa.SetString(1, "0007");
      wa.SetMemo(2, "Notiz");
      wa.Post();
    }
  }
  Overwrite(path, 32 + 32 + 11, "M");  // FOX becomes a memo field of another format
  Overwrite(path, HeaderLength(path) + 1 + 4 + 4 + 6, "\xFF\xFF\xFF\x0F");  // record 1, TEXT: far past the file
  const ToolRun r = Xbtool({"list", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "      1 |eins|0007|<beschädigt>")) << r.out;
  EXPECT_TRUE(Has(r.out, "      2 |zwei|0007|Notiz")) << r.out;
}

// verify names the tags of the table's descriptor that its index lacks; a
// table that is not one of the program's is checked against its own tags.
TEST(XbtoolVerify, ReportsTheRegistrysTagsThatTheIndexLacks) {
  testsupport::TempDir dir("kelvo-xbtool");
  const kelvo::TTableDesc& desc = kelvo::kKONTO;
  std::vector<xb::FieldDef> fields;
  for (int i = 0; i < desc.FieldCount; ++i)
    fields.push_back({desc.Fields[i].Name, desc.Fields[i].FieldType, desc.Fields[i].Width,
                      desc.Fields[i].DecimalPlaces, 0});
  ASSERT_GE(desc.TagCount, 3);
  for (const char* name : {"KONTO.DBF", "konto.dbf", "EIGENE.DBF"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    xb::CreateTable(path, fields);
    ToolRun r = Xbtool({"verify", path});
    if (std::string(name) == "EIGENE.DBF") {
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(r.out, "0 Tags, 0 Datensätze: in Ordnung\n");
      continue;
    }
    // Without an index every tag is missing.
    EXPECT_EQ(r.code, xbtool::kProblems) << r.out;
    for (int t = 0; t < desc.TagCount; ++t)
      EXPECT_TRUE(Has(r.out, std::string("Tag ") + desc.Tags[t].Name + " der Tabelle KONTO fehlt im Index\n"))
          << r.out;
    // With all but the last.
    {
      xb::WorkArea wa(SuiteEnv());
      xb::OpenOptions o;
      o.exclusive = true;
      wa.Open(path, o);
      for (int t = 0; t + 1 < desc.TagCount; ++t)
        wa.CreateTag({desc.Tags[t].Name, desc.Tags[t].KeyExpr, desc.Tags[t].Condition, desc.Tags[t].Unique, false});
    }
    r = Xbtool({"verify", path});
    EXPECT_EQ(r.code, xbtool::kProblems) << r.out;
    const std::string last = desc.Tags[desc.TagCount - 1].Name;
    EXPECT_EQ(r.out, "Tag " + last + " der Tabelle KONTO fehlt im Index\n1 Problem\n");
    std::filesystem::remove(dir.File(std::string(name) == "konto.dbf" ? "konto.nsx" : "KONTO.NSX"));
  }
}

}  // namespace
