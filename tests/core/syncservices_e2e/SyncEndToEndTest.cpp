// The synchronous services of a running QUELM, asked by suitecall as the
// suite's programs ask them: each request crosses two process boundaries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/core/syncservices/SyncFixture.h"
#include "tests/core/syncservices_e2e/Spawn.h"

namespace synctest {
namespace {

using namespace kelvo;
namespace fs = std::filesystem;

// A request run through suitecall. rc keeps -1 when suitecall could not be started or was ended by
// a signal, so a comparison with 0 or 1 also catches a crash; out holds its standard output only.
struct Result {
  int rc = -1;
  std::string out;
};

// Gives each test a QUELM process of its own on freshly inserted tables. The rows are written
// before QUELM starts, and after that the test talks to it only through Call, apart from reading
// the stored tables back.
class SyncEndToEnd : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    session_ = base_ + "/session";
    fs::create_directory(session_);
    // The directory also serves as XDG_RUNTIME_DIR, which by convention belongs to its user alone.
    // Replacing the permissions gives exactly owner rights, whatever the umask left.
    fs::permissions(session_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(MELDROS_EXE, base_ + "/MELDROS");
    Insert(kADRESSEN, {{"KU_NR", "10020"}, {"NAME", "Müller GmbH"}, {"ORT", "Köln"}});
    Insert(kMATERIAL, {{"LIEFERANT", "ABC"}, {"MATNR", "SCHR8"}, {"KZ", "V"}, {"KURZTEXT", "Schraube M8"},
                       {"TXDATA", "Langtext M8"}});
    Insert(kDOKUMENT, {{"ID", "3"}, {"NAME", "R012A26"}, {"BETREFF", "Bad"}, {"BETRAG", "1955.83"},
                       {"ISEURO", "T"}});
    Insert(kDOKUMENT, {{"ID", "6"}, {"NAME", "N001A26"}, {"BETREFF", "Nachkalkulation"}});
    Insert(kFLOSKEL, {{"NR", "001"}, {"BEZ", "Gruss"}, {"TXDATA", "Mit freundlichen Gruessen"},
                      {"TXFIELDS", std::string(130, 'f')}});
    Insert(kFLOSKEL, {{"NR", "002"}, {"BEZ", "Ohne Text"}});
    Insert(kLEISTUNG, {{"GEWERK", "SAN"}, {"LSTNR", "WC1"}, {"KURZTEXT", "WC montieren"}, {"ZEIT", "90"}});
    // The header's MENGE 7 differs from the 1 that the 3079 reply must show, so a reply that
    // merely copied the stored quantity would fail. Its POSNR 3 is also the number of the last
    // position below, which tells the two apart in the 3081 cases.
    Insert(kJUMBO, {{"ID", "J"}, {"JUMBONR", "BAD1"}, {"POSNR", "3"}, {"KURZTEXT", "Bad komplett"},
                    {"MENGE", "7"}});
    Insert(kJUMBO, {{"ID", "M"}, {"JUMBONR", "BAD1"}, {"POSNR", "1"}, {"GEW_LIEF", "ABC"}, {"ARTNR", "SCHR8"},
                    {"KURZTEXT", "Schrauben"}, {"MENGE", "12"}});
    Insert(kJUMBO, {{"ID", "L"}, {"JUMBONR", "BAD1"}, {"POSNR", "2"}, {"GEW_LIEF", "SAN"}, {"ARTNR", "WC1"},
                    {"KURZTEXT", "WC"}, {"MENGE", "1"}});
    // Stored with a small "l", while the 3081 case with LIEFERANT=2 expects "ID=L". The index
    // counts from 0 over the positions 1, 2 and 3, so 2 means this row.
    Insert(kJUMBO, {{"ID", "l"}, {"JUMBONR", "BAD1"}, {"POSNR", "3"}, {"GEW_LIEF", "SAN"}, {"ARTNR", "WB1"},
                    {"KURZTEXT", "Waschbecken"}, {"MENGE", "2.5"}});
    // This is the whole environment of the child processes, nothing is inherited from the test
    // run. It has to be filled before the first Spawn, and QUELM and suitecall must share it
    // because KELVO_SESSION_DIR is how both get to the same session.
    env_ = {"KELVO_SESSION_DIR=" + session_, "KELVO_PROGDIR=" + base_, "QT_QPA_PLATFORM=offscreen",
            "LC_ALL=C", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + session_};
    quelm_ = Spawn({QUELM_EXE}, nullptr);
    ASSERT_GT(quelm_, 0);
    // A generous deadline: on a loaded machine QUELM takes a while to start.
    bool found = false;
    const auto started = std::chrono::steady_clock::now();
    // Each pass starts a new suitecall, which ends with 0 once it finds QUELM. The clock is read
    // before a call and not during it, so the last call may end after the 60 seconds.
    while (!found && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
      found = Call({"find"}).rc == 0;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A fatal failure here skips the test body, but TearDown still runs and ends the process that
    // was started.
    ASSERT_TRUE(found) << "QUELM nicht gefunden";
  }
  // Asks QUELM to end with 3024, gives it about five seconds (100 waits of 50 ms) and kills it if
  // it is still running. The base fixture comes last, when no process works on its directory any
  // more.
  void TearDown() override {
    if (quelm_ > 0) {
      Call({"post", "3024", "0", "--timeout", "0"});
      int status = 0;
      for (int i = 0; i < 100; ++i) {
        // With WNOHANG waitpid returns 0 while the process runs and its pid once it has been
        // reaped. Setting quelm_ to 0 then keeps the kill below from hitting a pid that no longer
        // belongs to this test.
        if (waitpid(quelm_, &status, WNOHANG) == quelm_) {
          quelm_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (quelm_ > 0) {
        kill(quelm_, SIGKILL);
        waitpid(quelm_, &status, 0);
      }
    }
    SyncFixture::TearDown();
  }

  pid_t Spawn(std::vector<std::string> args, int* outFd) { return SpawnWith(std::move(args), env_, outFd); }

  // Runs suitecall to its end and returns exit code and output. The pipe is read to end of file
  // before waitpid: the other way round, a suitecall with more output than the pipe holds would
  // block on writing while the test waits for it.
  Result Call(std::vector<std::string> args) {
    args.insert(args.begin(), SUITECALL_EXE);
    int fd = -1;
    pid_t pid = Spawn(args, &fd);
    Result r;
    if (pid <= 0) return r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  static bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

  std::string session_;
  std::vector<std::string> env_;
  pid_t quelm_ = 0;
};

TEST_F(SyncEndToEnd, RequestsOfTheSuitesPrograms) {
  // Reading requests first (3083 below deletes a document). A case passes
  // when every text of "want" is in suitecall's output and none of "not".
  struct Case {
    std::vector<std::string> args;
    // Null where the answer is not a fixed number, as for a 3082 that finds its document. Such a
    // case still expects exit code 0 and leaves the rest to the texts.
    const char* result;
    std::vector<std::string> want;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      // Phrases: the text comes in a block of its own, merge fields (130 bytes = 2 x 65) in another.
      {{"--record", "TFloskelUebernahme", "send", "3076", "0", "NR=001"}, "1",
       {"BEZ=Gruss\n", "Text:\n  Mit freundlichen Gruessen\n", "FieldCount=2\n", ": 130 Bytes Feldbeschreibungen\n"},
       {}},
      {{"--record", "TFloskelUebernahme", "send", "3076", "0", "NR=002"}, "1",
       {"BEZ=Ohne Text\n", "FieldCount=0\n", "hFields=0\n"}, {"hFields "}},
      {{"--record", "TFloskelUebernahme", "send", "3076", "0", "NR=01"}, "0", {}, {}},
      {{"--record", "TFloskelUebernahme", "send", "3076", "0", "NR=003"}, "0", {}, {}},
      // The older material and service records.
      {{"--record", "TAltMaterial", "send", "3077", "0", "LIEFERANT=abc", "MATNR=schr8", "KZ=V"}, "1",
       {"LIEFERANT=ABC\n", "MATNR=SCHR8\n", "KURZTEXT=Schraube M8\n", "MENGE=1\n"}, {}},
      {{"--record", "TAltMaterial", "send", "3077", "0", "LIEFERANT=AB", "MATNR=SCHR8", "KZ=V"}, "0", {}, {}},
      {{"--record", "TAltMaterial", "send", "3077", "0", "LIEFERANT=ABC", "MATNR=", "KZ=V"}, "0", {}, {}},
      {{"--record", "TAltLeistung", "send", "3078", "0", "GEWERK=san", "LSTNR=wc1"}, "1",
       {"GEWERK=SAN\n", "LSTNR=WC1\n", "KURZTEXT=WC montieren\n", "ZEIT=90\n"}, {}},
      {{"--record", "TAltLeistung", "send", "3078", "0", "GEWERK=SA", "LSTNR=WC1"}, "0", {}, {}},
      // Jumbo header and one of its material positions.
      {{"--record", "TAltJumbo", "send", "3079", "0", "JUMBONR=bad1"}, "1",
       {"ID=J\n", "JUMBONR=BAD1\n", "POSNR=3\n", "KURZTEXT=Bad komplett\n", "MENGE=1\n"}, {}},
      {{"--record", "TAltJumbo", "send", "3079", "0", "JUMBONR="}, "0", {}, {}},
      {{"--record", "TAltJumbo", "send", "3080", "0", "ID=M", "JUMBONR=BAD1", "GEW_LIEF=ABC", "ARTNR=SCHR8"}, "1",
       {"ID=M\n", "POSNR=1\n", "GEW_LIEF=ABC\n", "ARTNR=SCHR8\n", "KURZTEXT=Schrauben\n"}, {}},
      {{"--record", "TAltJumbo", "send", "3080", "0", "ID=M", "JUMBONR=BAD1", "GEW_LIEF=AB", "ARTNR=SCHR8"}, "0",
       {}, {}},
      // 3081 'J': without an index the header, with index 2 the position numbered 3.
      {{"--record", "TPosUebernahme", "send", "3081", "0", "ID=J", "MATNR=bad1"}, "1",
       {"ID=J\n", "MATNR=BAD1\n", "KURZTEXT=Bad komplett\n", "MENGE=1\n"}, {}},
      {{"--record", "TPosUebernahme", "send", "3081", "0", "ID=J", "LIEFERANT=2", "MATNR=BAD1"}, "1",
       {"ID=L\n", "LIEFERANT=\n", "KURZTEXT=Waschbecken\n", "MENGE=2.5\n"}, {}},
      {{"--record", "TPosUebernahme", "send", "3081", "0", "ID=M", "LIEFERANT=ABC", "MATNR=", "KZ=V"}, "0", {}, {}},
      {{"--record", "TPosUebernahme", "send", "3081", "0", "ID=X", "MATNR=BAD1"}, "0", {}, {}},
      // Documents: N (post-calculation) is stored under the ID "6"; keys of 7 or 8 characters only.
      {{"--pstring", "n001a26", "send", "3082", "0"}, nullptr,
       {"ID=6\n", "NAME=N001A26\n", "BETREFF=Nachkalkulation\n"}, {"Ergebnis=0\n"}},
      {{"--pstring", "R012A2", "send", "3082", "0"}, "0", {}, {}},
      {{"--pstring", "R012A2600", "send", "3082", "0"}, "0", {}, {}},
      {{"--record", "TAdressUebernahme", "send", "3075", "0", "KU_NR=1002"}, "0", {}, {"Müller"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    Result r = Call(c.args);
    // suitecall ends with 1 when the service answers 0.
    EXPECT_EQ(r.rc, c.result && std::string(c.result) == "0" ? 1 : 0) << r.out;
    // The line end belongs to the text looked for; without it "Ergebnis=1" would also match an
    // answer of 10 or 15.
    if (c.result) EXPECT_TRUE(Has(r.out, std::string("Ergebnis=") + c.result + "\n")) << r.out;
    for (const auto& w : c.want) EXPECT_TRUE(Has(r.out, w)) << w << "\n" << r.out;
    for (const auto& w : c.absent) EXPECT_FALSE(Has(r.out, w)) << w << "\n" << r.out;
  }

  // The full number finds the address. The 1002 in the table above is a beginning of it and the
  // 100200 below a continuation, and both must answer 0, so the match is exact in both directions.
  Result r = Call({"--record", "TAdressUebernahme", "send", "3075", "0", "KU_NR=10020"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(Has(r.out, "Ergebnis=1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Müller GmbH")) << r.out;

  r = Call({"--record", "TAdressUebernahme", "send", "3075", "0", "KU_NR=100200"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=0\n")) << r.out;

  // Sent with 1 after the request number where the 3081 cases above send 0, and the long text is
  // expected as well. The keys are in small letters while the stored ones are capitals.
  r = Call({"--record", "TPosUebernahme", "send", "3081", "1", "ID=M", "LIEFERANT=abc", "MATNR=schr8", "KZ=V"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Schraube M8")) << r.out;
  EXPECT_TRUE(Has(r.out, "Langtext M8")) << r.out;

  r = Call({"--pstring", "r012a26", "send", "3082", "0"});
  EXPECT_FALSE(Has(r.out, "Ergebnis=0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "R012A26")) << r.out;

  // The same order twice must end in one row: the first request appends it with 3, the second adds
  // 3 more, which is stored as 6.00 with the field's two decimals.
  for (int i = 0; i < 2; ++i) {
    r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=SCHR8", "MENGE=3"});
    EXPECT_TRUE(Has(r.out, "Ergebnis=1\n")) << r.out;
  }
  EXPECT_EQ(RecCount(kBESTELL), 1u);
  EXPECT_EQ(Stored(kBESTELL, 1, "MENGE"), "6.00");

  // A Pascal string packed into the 32 bits of the parameter: length in the lowest byte, then the
  // characters. For "ABC" the bytes are 03 41 42 43, which is 0x43424103 or 1128415491 in the
  // decimal form suitecall is given.
  const uint32_t abc = 3u | 'A' << 8 | 'B' << 16 | uint32_t('C') << 24;
  r = Call({"--lparam", std::to_string(abc), "send", "3096", "0"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=1\n")) << r.out;
  // The identical request must now answer 0, so the first one has changed what the second finds.
  // The two calls cannot be swapped or run alone.
  r = Call({"--lparam", std::to_string(abc), "send", "3096", "0"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=0\n")) << r.out;

  // Stands at the end because the 3082 call for this document further up needs it to be there. The
  // 3082 after it shows that the document can no longer be fetched, not merely that 3083 answered
  // 1.
  r = Call({"--pstring", "R012A26", "send", "3083", "0"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=1\n")) << r.out;
  r = Call({"--pstring", "R012A26", "send", "3082", "0"});
  EXPECT_TRUE(Has(r.out, "Ergebnis=0\n")) << r.out;
}

}  // namespace
}  // namespace synctest
