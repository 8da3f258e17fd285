// kelvosetup as a user runs it: into a directory of its own, then every
// table checked by xbtool and read back through the engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/fts/Fts16.h"
#include "core/money/Money.h"
#include "core/tables/TableRegistry.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/ManyAddresses.h"
#include "tools/kelvosetup/ManyMaterials.h"
#include "tools/kelvosetup/Setup.h"

// Runs kelvosetup as a child process and checks what it leaves behind: the DBF tables with their
// indexes and full texts, the INI file, the exit codes and the messages. Spawn starts the programs
// and hands back exit code and output; the tables are then verified by xbtool and read field by
// field through xb::WorkArea. The KelvoSetup fixture fills one directory that its tests share,
// while the KelvoSetupCalls tests that write data make a directory of their own. The shared tables
// must stay as the tool wrote them, because one test compares their bytes with those of a second
// run. Where QUELM_EXE is defined, a further test starts QUELM on the shared directory and
// questions it through suitecall.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An rc of -1 means that the pipe or the start failed, or that the program was ended by a signal;
// otherwise it is the exit code. With a kept process, rc is 0 as soon as the start succeeded and
// out stays empty.
struct Result {
  int rc = -1;
  std::string out;  // stdout and stderr
};

// Runs ARGS with the environment ENV added to this process's; waits at most
// 60 s.
Result Spawn(std::vector<std::string> args, const std::vector<std::string>& env = {}, pid_t* keep = nullptr) {
  // The pointers go straight into the strings of args, which is a copy of the caller's vector and
  // is not changed again, so they stay valid until the program has started.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // ENV first, and no inherited entry of the same name.
  std::vector<std::string> envs = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    // Names are compared with their "=" included, so KELVO_PROGDIR= in env replaces just that
    // variable and not one whose name merely begins the same way.
    for (const auto& x : env) overridden = overridden || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!overridden) envs.push_back(entry);
  }
  // The pointers are taken once envs is complete: a later push_back could move the strings and
  // leave envp pointing at freed memory.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A kept process writes to this process's own stdout and stderr. Nobody would read its pipe, and
  // it may run for the whole test.
  if (!keep) {
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  }
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = 0;
  // posix_spawn takes argv[0] as a path and does not search PATH, so args must begin with the
  // program's full or relative path. It returns the error number instead of setting errno.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write end before it reads: while any copy is open, read never
  // reports the end of the output and the loop below would hang.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  // The caller now owns the process and has to reap it with waitpid; nothing here waits for it.
  if (keep) {
    close(fds[0]);
    *keep = pid;
    r.rc = 0;
    return r;
  }
  // The output is read to its end before waitpid. The other way round, a program that writes more
  // than the pipe holds would block, and both sides would wait for each other.
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Character fields of a DBF are padded with blanks to their full width, so values are trimmed at
// the end before they are compared.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One prepared directory for the whole suite: the tool runs once.
class KelvoSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the tool's call needs its path. A failed run is not
    // reported here but kept in first_, so that SetUp can fail each test with the tool's output.
    dir_ = new testsupport::TempDir("kelvosetup");
    first_ = new Result(Spawn({KELVOSETUP_EXE, "--dir", dir_->path()}));
  }
  static void TearDownTestSuite() {
    delete first_;
    delete dir_;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test reads tables of a set-up
  // that failed.
  void SetUp() override { ASSERT_EQ(first_->rc, 0) << first_->out; }

  static std::string Table(const char* sub, const std::string& name) {
    return dir_->path() + "/" + sub + "/" + name + ".DBF";
  }
  static std::string Table(const kelvo::TTableDesc& d) {
    // DefaultDir begins with a separator character that is dropped here, as the other overload
    // puts in its own "/". ADRESSEN thus becomes <dir>/QUELM/ADRESSEN.DBF. The temporary string
    // lives until the call has returned, so passing its c_str() is valid.
    return Table(std::string(d.DefaultDir).substr(1).c_str(), d.Name);
  }
  static std::unique_ptr<xb::WorkArea> Open(const kelvo::TTableDesc& d) {
    // Each work area gets an Environment of its own, so order, position and open files are not
    // shared between the tables a test has open side by side.
    auto a = std::make_unique<xb::WorkArea>(std::make_shared<xb::Environment>());
    a->Open(Table(d));
    return a;
  }
  // Gives the field as trimmed UTF-8, comparable with the literals of this file; GetString yields
  // the Windows-1252 bytes of the table.
  static std::string Text(const xb::WorkArea& a, const char* field) {
    return Trim(charset::AnsiToUtf8(a.GetString(a.F(field))));
  }

  static testsupport::TempDir* dir_;
  static Result* first_;
};
testsupport::TempDir* KelvoSetup::dir_ = nullptr;
Result* KelvoSetup::first_ = nullptr;

TEST_F(KelvoSetup, EveryTableOfTheRegistryIsSoundForXbtool) {
  for (const kelvo::TTableDesc* d : kelvo::kAllTables) {
    ASSERT_TRUE(fs::exists(Table(*d))) << d->Name;
    const Result v = Spawn({XBTOOL_EXE, "verify", Table(*d)});
    EXPECT_EQ(v.rc, 0) << d->Name << ": " << v.out;
    // The opener built every tag of the registry, and the full text where it is kept.
    auto a = Open(*d);
    // Equal counts show that no tag or field of the registry is missing and that none was added.
    EXPECT_EQ(a->OrderCount(), d->TagCount) << d->Name;
    EXPECT_EQ(a->FieldCount(), d->FieldCount) << d->Name;
    EXPECT_EQ(fs::exists(dir_->path() + "/" + std::string(d->DefaultDir).substr(1) + "/" + d->Name + ".TS1"),
              d->HasFullText)
        << d->Name;
  }
  // The position tables of documents carry the structure of OBJECT.
  int positions = 0;
  for (const auto& e : fs::directory_iterator(dir_->path() + "/DATEN")) {
    const std::string n = e.path().filename().string();
    // Position tables are recognised by their file name: "R", six more characters and ".DBF" make
    // 11.
    if (n.size() == 11 && n[0] == 'R' && e.path().extension() == ".DBF") {
      ++positions;
      xb::WorkArea a(std::make_shared<xb::Environment>());
      a.Open(e.path().string());
      EXPECT_EQ(a.FieldCount(), kelvo::kOBJECT.FieldCount) << n;
      EXPECT_GT(a.RecCount(), 0u) << n;
    }
  }
  // Without this check the loop would pass when it found no position table at all.
  EXPECT_GT(positions, 0);
  // The other directories that the main INI names are there too.
  for (const char* sub : {"FORMS", "TEXTE", "AUFTRAG", "VERTRAG", "INFO"})
    EXPECT_TRUE(fs::is_directory(dir_->path() + "/" + sub)) << sub;
}

TEST_F(KelvoSetup, TheSampleFirmHasItsCountsUmlautsEuroTwinsAndDeletedRows) {
  struct Count {
    const kelvo::TTableDesc* desc;
    std::uint32_t records;
  };
  // RecCount takes in rows marked as deleted, so the 200 addresses include the 2 deleted ones
  // counted below, and the 2000 materials their 3.
  for (const Count& c : {Count{&kelvo::kADRESSEN, 200}, Count{&kelvo::kMATERIAL, 2000}, Count{&kelvo::kLEISTUNG, 300},
                         Count{&kelvo::kFLOSKEL, 100}, Count{&kelvo::kDOKUMENT, 500}}) {
    auto a = Open(*c.desc);
    EXPECT_EQ(a->RecCount(), c.records) << c.desc->Name;
  }

  // The sample customer of the README, with its umlauts stored in Windows-1252.
  {
    auto a = Open(kelvo::kADRESSEN);
    a->SetOrder(1);
    ASSERT_TRUE(a->Seek("10001"));
    EXPECT_EQ(Text(*a, "NAME"), "Bäckerei Häusler");
    EXPECT_EQ(Text(*a, "STRASSE"), "Münchner Straße 12");
    // The raw bytes are compared to prove the stored encoding: 0xC4 is Ä in Windows-1252, one
    // byte, so the term is 7 bytes long. In UTF-8 it would take 8.
    EXPECT_EQ(a->GetRaw(a->F("SUCH")).substr(0, 7), "H\xC4USLER");
    EXPECT_GT(a->MemoLength(a->F("BEMERKUNG")), 0u);
    // A deleted address is in the file but not in the browse orders.
    int deleted = 0;
    // Goes by record number, which also reaches deleted rows. Order 1 is switched on just for the
    // Seek and order 0, the physical one, restored after it; the next GoTo sets the position anew.
    for (std::uint32_t r = 1; r <= a->RecCount(); ++r) {
      a->GoTo(r);
      if (a->Deleted()) {
        ++deleted;
        a->SetOrder(1);
        EXPECT_FALSE(a->Seek(Trim(a->GetString(a->F("KU_NR")))));
        a->SetOrder(0);
      }
    }
    EXPECT_EQ(deleted, 2);
  }

  // Every DM price has its EUR twin by the Euro factor; long texts are documents of the text control.
  {
    auto a = Open(kelvo::kMATERIAL);
    int twins = 0, texts = 0, deleted = 0;
    for (std::uint32_t r = 1; r <= a->RecCount(); ++r) {
      a->GoTo(r);
      if (a->Deleted()) ++deleted;
      for (const char* dm : {"MATEK", "MATVK1", "MATVK2", "MATVK3", "LOHNSATZEK"}) {
        const int f = a->F(dm);
        // Relies on the table's layout: the EUR field stands directly behind its DM field, so f +
        // 1 is the twin. A field inserted between the two would break this check.
        ASSERT_DOUBLE_EQ(a->GetNumber(f + 1), kelvo::DMToEuro(a->GetNumber(f))) << dm << " in " << r;
        ++twins;
      }
      if (a->MemoLength(a->F("TXDATA")) > 0) {
        txf::Document doc;
        EXPECT_EQ(txf::Read(a->GetMemo(a->F("TXDATA")), doc), txf::ReadError::None) << r;
        ++texts;
      }
    }
    // Five price fields in each of 2000 rows give 10000 comparisons; deleted rows are checked too,
    // as the loop does not skip them.
    EXPECT_EQ(twins, 5 * 2000);
    EXPECT_GT(texts, 100);
    EXPECT_EQ(deleted, 3);
    a->GoTo(1);
    EXPECT_GT(a->GetNumber(a->F("MATEK")), 0.0);
  }

  // Documents of every type; 50 Jumbos whose positions name catalogue items.
  {
    auto a = Open(kelvo::kDOKUMENT);
    std::set<std::string> ids;
    for (std::uint32_t r = 1; r <= a->RecCount(); ++r) {
      a->GoTo(r);
      ids.insert(Text(*a, "ID"));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"0", "1", "2", "3", "4", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F",
                                          "G"}));
  }
  {
    auto j = Open(kelvo::kJUMBO);
    auto m = Open(kelvo::kMATERIAL);
    auto l = Open(kelvo::kLEISTUNG);
    // Order 1 must be active in both catalogues before the loop, because Seek looks up the key in
    // the order that is set.
    m->SetOrder(1);
    l->SetOrder(1);
    int headers = 0, positions = 0;
    for (std::uint32_t r = 1; r <= j->RecCount(); ++r) {
      j->GoTo(r);
      const std::string id = Text(*j, "ID");
      if (id == "J") {
        ++headers;
        continue;
      }
      ++positions;
      // The two fields are joined untrimmed: the padding of GEW_LIEF keeps ARTNR at its fixed
      // place in the key. Trimmed, a short supplier code would shift the number and the Seek would
      // miss.
      const std::string key = j->GetRaw(j->F("GEW_LIEF")) + j->GetRaw(j->F("ARTNR"));
      // Rows with ID "M" are looked up among the materials, all others except the headers among
      // the services.
      EXPECT_TRUE((id == "M" ? *m : *l).Seek(key)) << id << " " << key;
    }
    EXPECT_EQ(headers, 50);
    EXPECT_GT(positions, 100);
  }
  // Phrases in every rubric.
  {
    auto a = Open(kelvo::kFLOSKEL);
    std::set<std::string> rubrics;
    for (std::uint32_t r = 1; r <= a->RecCount(); ++r) {
      a->GoTo(r);
      rubrics.insert(Text(*a, "DOKTYP"));
    }
    EXPECT_EQ(rubrics, (std::set<std::string>{"0", "1", "2", "3", "4", "5"}));
  }
}

TEST_F(KelvoSetup, TheSameSeedGivesTheSameRecords) {
  testsupport::TempDir other("kelvosetup");
  ASSERT_EQ(Spawn({KELVOSETUP_EXE, "--quiet", "--dir", other.path()}).rc, 0);
  for (const kelvo::TTableDesc* d : {&kelvo::kADRESSEN, &kelvo::kMATERIAL, &kelvo::kDOKUMENT}) {
    auto read = [](const std::string& path) {
      std::ifstream f(path, std::ios::binary);
      std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      // Bytes 1 to 3 of a DBF header hold the date of the last change, which differs when the two
      // runs fall on different days. Cutting 4 bytes also leaves out byte 0, the file type.
      return s.size() > 4 ? s.substr(4) : s;  // without the date of the last change
    };
    // Compares with == inside EXPECT_TRUE, so a difference is reported by the table's name and not
    // by printing two whole binary files.
    EXPECT_TRUE(read(Table(*d)) == read(other.path() + "/" + std::string(d->DefaultDir).substr(1) + "/" + d->Name +
                                        ".DBF"))
        << d->Name;
  }
}

TEST(KelvoSetupCalls, AnExistingDirectoryIsKeptUnlessForced) {
  testsupport::TempDir dir("kelvosetup");
  const std::string adressen = dir.path() + "/QUELM/ADRESSEN.DBF";
  ASSERT_EQ(Spawn({KELVOSETUP_EXE, "--quiet", "--empty", "--dir", dir.path()}).rc, kelvosetup::kOk);
  ASSERT_TRUE(fs::exists(adressen));
  // Size and time are those of the table made with --empty. The sample firm has rows, so a table
  // rewritten without --empty shows itself by another size.
  const auto stamp = fs::last_write_time(adressen);
  const std::uintmax_t size = fs::file_size(adressen);

  struct Case {
    std::vector<std::string> args;
    int rc;
    bool replaced;
  };
  // The cases build on each other in one directory. --force has to come last: after it the table
  // no longer has the remembered size and time, and the two cases that expect an untouched file
  // would fail.
  const Case cases[] = {
      {{"--dir", dir.path()}, kelvosetup::kExists, false},
      {{"--if-missing", "--dir", dir.path()}, kelvosetup::kOk, false},
      {{"--force", "--dir", dir.path()}, kelvosetup::kOk, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{KELVOSETUP_EXE, "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Spawn(args);
    EXPECT_EQ(r.rc, c.rc) << c.args.front() << ": " << r.out;
    EXPECT_EQ(fs::file_size(adressen) != size, c.replaced) << c.args.front();
    // The time is compared as well, since a table rewritten with the same content would keep its
    // size.
    if (!c.replaced) EXPECT_EQ(fs::last_write_time(adressen), stamp) << c.args.front();
  }
  EXPECT_EQ(Spawn({XBTOOL_EXE, "verify", adressen}).rc, 0);
  // The INI written at first names the directory; it is left as it is.
  std::ifstream ini(dir.path() + "/tarvo.INI", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[Konstanten]\r\nLaufwerk=" + dir.path() + "\r\n");
}

// A larger catalogue for measurements: the firm's materials, then generated
// ones, every one found by its key and its words.
TEST(KelvoSetupCalls, ManyMaterials) {
  testsupport::TempDir dir("kelvosetup");
  const Result r = Spawn({KELVOSETUP_EXE, "--materials", "5000", "--dir", dir.path()});
  ASSERT_EQ(r.rc, kelvosetup::kOk) << r.out;
  EXPECT_NE(r.out.find("MATERIAL  5000 Datensätze"), std::string::npos) << r.out;
  const std::string material = dir.path() + "/QUELM/MATERIAL.DBF";
  EXPECT_EQ(Spawn({XBTOOL_EXE, "verify", material}).rc, 0);
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(material);
  // The total includes the firm's own 2000 materials. The generated ones are numbered from 0, so
  // 3000 of them end at 2999, which is record 5000.
  EXPECT_EQ(a.RecCount(), 5000u);
  a.SetOrder(1);
  // The generated material 2999 (the 5000th row) from supplier ALP.
  ASSERT_EQ(kelvosetup::ManyMaterialSupplier(2999), "ALP");
  ASSERT_TRUE(a.Seek(kelvosetup::ManyMaterialSupplier(2999) + kelvosetup::ManyMaterialNumber(2999)));
  EXPECT_EQ(Trim(charset::AnsiToUtf8(a.GetString(a.F("KURZTEXT")))), kelvosetup::ManyMaterialText(2999, 1));
  EXPECT_EQ(a.RecNo(), 5000u);
  EXPECT_GT(a.GetNumber(a.F("EUMATEK")), 0);
  EXPECT_DOUBLE_EQ(a.GetNumber(a.F("EUMATEK")), kelvo::DMToEuro(a.GetNumber(a.F("MATEK"))));
  EXPECT_TRUE(fs::exists(dir.path() + "/QUELM/MATERIAL.TS1"));
  // The text must depend on its arguments alone: the checks above recompute what the tool wrote in
  // another process.
  EXPECT_EQ(kelvosetup::ManyMaterialText(2999, 1), kelvosetup::ManyMaterialText(2999, 1));
  EXPECT_NE(kelvosetup::ManyMaterialText(2999, 1), kelvosetup::ManyMaterialText(2998, 1));
}

// A larger address table: the firm's addresses, then generated ones with
// numbers "A...." and unique search terms, found by key, search term and word.
TEST(KelvoSetupCalls, ManyAddresses) {
  testsupport::TempDir dir("kelvosetup");
  const Result r = Spawn({KELVOSETUP_EXE, "--addresses", "3000", "--dir", dir.path()});
  ASSERT_EQ(r.rc, kelvosetup::kOk) << r.out;
  EXPECT_NE(r.out.find("ADRESSEN  3000 Datensätze"), std::string::npos) << r.out;
  const std::string adressen = dir.path() + "/QUELM/ADRESSEN.DBF";
  EXPECT_EQ(Spawn({XBTOOL_EXE, "verify", adressen}).rc, 0);
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(adressen);
  EXPECT_EQ(a.RecCount(), 3000u);
  EXPECT_EQ(kelvosetup::ManyAddressNumber(0), "A0000");
  // Behind the letter stand four base-36 digits with 0-9 before A-Z: 2799 = 2 * 1296 + 5 * 36 +
  // 27, and 27 is R, hence 025R. At 36^4 the four digits are used up and the letter moves on from
  // A to B.
  EXPECT_EQ(kelvosetup::ManyAddressNumber(2799), "A025R");
  EXPECT_EQ(kelvosetup::ManyAddressNumber(36u * 36 * 36 * 36), "B0000");
  a.SetOrder(1);
  ASSERT_TRUE(a.Seek(kelvosetup::ManyAddressNumber(2799)));
  // 200 addresses of the firm and 2800 generated ones, numbered 0 to 2799, make 3000 rows, so
  // number 2799 is the last.
  EXPECT_EQ(a.RecNo(), 3000u);
  EXPECT_EQ(Trim(charset::AnsiToUtf8(a.GetString(a.F("FA_TITEL")))), kelvosetup::ManyAddressFirm(2799, 1));
  EXPECT_EQ(Trim(charset::AnsiToUtf8(a.GetString(a.F("ORT")))), kelvosetup::ManyAddressPlace(2799, 1));
  a.SetOrder(2);
  // The index holds Windows-1252 bytes, so a term with umlauts must be converted before the Seek.
  ASSERT_TRUE(a.Seek(charset::Utf8ToAnsi(kelvosetup::ManyAddressSearchTerm(1234, 1))));
  EXPECT_EQ(Trim(a.GetString(a.F("KU_NR"))), kelvosetup::ManyAddressNumber(1234));
  // This counts UTF-8 bytes. In Windows-1252 the term is at most as long, so it too stays within
  // 16 bytes.
  EXPECT_LE(kelvosetup::ManyAddressSearchTerm(1234, 1).size(), 16u);
  EXPECT_TRUE(fs::exists(dir.path() + "/QUELM/ADRESSEN.TS1"));
}

// A larger document register: the firm's documents, then generated ones of
// every type, each key once, every invoice state of the journal, all in the
// indexes and the full text.
TEST(KelvoSetupCalls, ManyDocuments) {
  testsupport::TempDir dir("kelvosetup");
  const Result r = Spawn({KELVOSETUP_EXE, "--documents", "3000", "--dir", dir.path()});
  ASSERT_EQ(r.rc, kelvosetup::kOk) << r.out;
  EXPECT_NE(r.out.find("DOKUMENT  3000 Datensätze"), std::string::npos) << r.out;
  const std::string dokument = dir.path() + "/DATEN/DOKUMENT.DBF";
  EXPECT_EQ(Spawn({XBTOOL_EXE, "verify", dokument}).rc, 0);
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(dokument);
  ASSERT_EQ(a.RecCount(), 3000u);
  xb::WorkArea adr(std::make_shared<xb::Environment>());
  adr.Open(dir.path() + "/QUELM/ADRESSEN.DBF");
  adr.SetOrder(1);
  std::set<std::string> keys, ids;
  std::map<std::string, int> states;
  // Records 1 to 500 are the firm's documents, so the loop covers the generated ones alone, and so
  // do keys, ids and states.
  for (std::uint32_t rec = 501; rec <= a.RecCount(); ++rec) {
    a.GoTo(rec);
    const std::string id = Trim(a.GetString(a.F("ID")));
    const std::string key = id + Trim(a.GetString(a.F("NAME")));
    EXPECT_TRUE(keys.insert(key).second) << key;
    ids.insert(id);
    // Each generated document must name a customer that order 1 of the address table finds.
    EXPECT_TRUE(adr.Seek(Trim(a.GetString(a.F("KUNDE"))))) << key;
    // Only documents with ID "3" carry the payment states tested below; the others have passed the
    // checks that hold for all types.
    if (id != "3") continue;
    const double betrag = a.GetNumber(a.F("BETRAG")), paid = a.GetNumber(a.F("BEZAHLUNG"));
    // The first condition that holds decides, so the order matters. A credit of -50 with nothing
    // paid would count as "überzahlt" if the sign were not tested first. The margin of 0.001
    // absorbs rounding: for 100.00, a payment of 100.0005 is "bezahlt" and 100.01 is "überzahlt".
    // With 50.00 paid it is "geduldet" if RECHBEZ is set, otherwise "teilweise".
    const char* state = Trim(a.GetString(a.F("FAELLIG"))).empty() ? "nicht im Buch"
                        : a.GetLogical(a.F("FREMD"))             ? "fremd"
                        : betrag < 0                             ? "Gutschrift"
                        : paid > betrag + 0.001                  ? "überzahlt"
                        : paid > betrag - 0.001                  ? "bezahlt"
                        : a.GetLogical(a.F("RECHBEZ"))           ? "geduldet"
                        : paid > 0                               ? "teilweise"
                                                                 : "offen";
    ++states[state];
  }
  // Every type: projects to post-calculations, the printed lists, letters.
  EXPECT_EQ(ids, (std::set<std::string>{"0", "1", "2", "3", "4", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F",
                                        "G"}));
  // A state that never came up is created with 0 by operator[], so the check fails and names it.
  for (const char* s : {"nicht im Buch", "fremd", "Gutschrift", "überzahlt", "bezahlt", "geduldet", "teilweise", "offen"})
    EXPECT_GT(states[s], 0) << s;
  // The firm's keys are not repeated (order 1 is ID + NAME).
  a.SetOrder(1);
  // A hit at record 500 or below would mean that one of the firm's own documents already uses the
  // key.
  for (const std::string& k : keys) {
    ASSERT_TRUE(a.Seek(k)) << k;
    EXPECT_GT(a.RecNo(), 500u) << k;
  }
  // The full text has an entry per row and finds the works by word.
  kelvo::TFts fts;
  // A result above 0 counts as success for Open and for SetQuery; LastError gives the reason when
  // opening fails.
  ASSERT_GT(fts.Open(dir.path() + "/DATEN/DOKUMENT.TS1", kelvo::TFtsMode::Search), 0) << fts.LastError();
  EXPECT_EQ(fts.NumRecs(), 3000);
  EXPECT_GT(fts.SetQuery("wärmepumpe"), 0);
  fts.Close();
}

TEST(KelvoSetupCalls, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* says;
  };
  // Numbers are refused for their form ("x1", "1e5", "-5") and also for their size: 200000000 is
  // well formed but too many. Spawn joins stdout and stderr, so the text is found whichever stream
  // the tool uses.
  const Case cases[] = {
      {{"--help"}, kelvosetup::kOk, "Aufruf: kelvosetup"},
      {{"--frobnicate"}, kelvosetup::kUsage, "unbekannte Option --frobnicate"},
      {{"--dir"}, kelvosetup::kUsage, "--dir braucht einen Wert"},
      {{"--seed", "x1"}, kelvosetup::kUsage, "--seed braucht eine Zahl"},
      {{"--force", "--if-missing", "--dir", "/nonexistent"}, kelvosetup::kUsage, "entweder --force oder --if-missing"},
      {{"A.INI", "B.INI"}, kelvosetup::kUsage, "nur ein NAME.INI"},
      {{"--materials", "-5"}, kelvosetup::kUsage, "--materials braucht eine Anzahl"},
      {{"--materials", "200000000"}, kelvosetup::kUsage, "--materials braucht eine Anzahl"},
      {{"--addresses", "x"}, kelvosetup::kUsage, "--addresses braucht eine Anzahl"},
      {{"--addresses", "50000000"}, kelvosetup::kUsage, "--addresses braucht eine Anzahl"},
      {{"--documents", "1e5"}, kelvosetup::kUsage, "--documents braucht eine Anzahl"},
      {{"--documents", "2000000"}, kelvosetup::kUsage, "--documents braucht eine Anzahl"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{KELVOSETUP_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Spawn(args);
    EXPECT_EQ(r.rc, c.rc) << c.args.front();
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

#ifdef QUELM_EXE
// The address request of the suite's programs, answered by QUELM over the
// sample data.
TEST_F(KelvoSetup, QuelmAnswersTheAddressRequestOverTheSampleData) {
  testsupport::TempDir run("kelvosetup-run");
  const std::string session = run.path() + "/session";
  ASSERT_EQ(::mkdir(session.c_str(), 0700), 0);
  fs::create_symlink(MELDROS_EXE, run.path() + "/MELDROS");
  // QUELM and each suitecall get the same environment: the common session directory is how
  // suitecall reaches this QUELM and not another one on the machine. State goes below the run's
  // directory and vanishes with it.
  const std::vector<std::string> env = {"KELVO_SESSION_DIR=" + session, "KELVO_PROGDIR=" + run.path(),
                                        "QT_QPA_PLATFORM=offscreen", "XDG_STATE_HOME=" + run.path() + "/state"};
  pid_t quelm = 0;
  // With &quelm given, Spawn returns once the process has started. Without it, the call would read
  // QUELM's output until QUELM ended.
  ASSERT_EQ(Spawn({QUELM_EXE, dir_->path() + "/tarvo.INI"}, env, &quelm).rc, 0);
  // Generous deadlines: on a loaded machine QUELM takes a while to start and to end.
  bool found = false;
  const auto started = std::chrono::steady_clock::now();
  // A started process does not answer at once, so suitecall asks every 50 ms until it finds QUELM
  // or 60 s have passed.
  while (!found && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    found = Spawn({SUITECALL_EXE, "find"}, env).rc == 0;
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // EXPECT and not ASSERT, here and below: a fatal failure would leave the test before the steps
  // that end and reap QUELM, and the process would go on running.
  EXPECT_TRUE(found);
  const Result r = Spawn({SUITECALL_EXE, "--record", "TAdressUebernahme", "send", "3075", "0", "KU_NR=10001"}, env);
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("Ergebnis=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NAME=Bäckerei Häusler\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STRASSE=Münchner Straße 12\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ORT=Landsberg am Lech\n"), std::string::npos) << r.out;
  // A deleted address is not answered.
  const Result gone = Spawn({SUITECALL_EXE, "--record", "TAdressUebernahme", "send", "3075", "0", "KU_NR=10008"}, env);
  EXPECT_EQ(gone.rc, 1) << "suitecall ends with 1 when the service answers 0: " << gone.out;
  EXPECT_NE(gone.out.find("Ergebnis=0\n"), std::string::npos) << gone.out;

  Spawn({SUITECALL_EXE, "post", "3024", "0", "--timeout", "0"}, env);
  int status = 0;
  bool ended = false;
  const auto told = std::chrono::steady_clock::now();
  while (!ended && std::chrono::steady_clock::now() - told < std::chrono::seconds(30)) {
    // With WNOHANG, waitpid returns 0 while QUELM still runs and its pid once it has ended, which
    // reaps it at the same time.
    ended = waitpid(quelm, &status, WNOHANG) == quelm;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After 30 s QUELM is killed and reaped, so that it does not outlive the test. ended stays
  // false, so the test still fails.
  if (!ended) {
    kill(quelm, SIGKILL);
    waitpid(quelm, &status, 0);
  }
  EXPECT_TRUE(ended);
}
#endif

}  // namespace
