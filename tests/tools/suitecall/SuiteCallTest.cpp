/*
 * Tests the suitecall tool at two levels: its logic inside the test process, and the built program
 * as a child process. Both drive the same fake service, which registers a window, answers numbered
 * messages with results, posted replies or memory blocks, and keeps what it received in plain
 * fields. A test registers the service, runs the tool with a command line, then compares exit code
 * and output with those fields. Much of the checking concerns block ownership: who frees a handle
 * after a send, a post or a hand-over. Expected output is German and holds UTF-8 umlauts.
 */
#include "tools/suitecall/SuiteCall.h"

#include "core/records/Records.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/win16/Session.h"
#include "tests/support/TempDir.h"
#include "tools/suitecall/RecordText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. The array is handed to posix_spawn, so the child
// sees the session directory that the fixture put into the environment.
extern char** environ;

namespace {

using namespace win16;
namespace fs = std::filesystem;

// A stand-in for the service: answers 3035 with one address and the zero
// reply, 3095 by checking and marking the order entry in place, 3029 by
// remembering the INI name.
struct FakeService {
  // The handlers fill these fields and the tests read them after the call. They are not reset
  // between calls, so a test that makes several calls sees the last value that was written.
  kelvo::TFormRequest request;
  // Stays false when LParam does not resolve to a whole form request or when Read refuses the
  // bytes.
  bool gotRequest = false;
  std::string filter, kunde, ini;
  HWND hwnd = 0;
  // Numbers of blocks whose ownership passes to the tool. They are kept after the hand-over so
  // that a test can ask GlobalSize about them: 0 means the tool has freed the block.
  HGLOBAL text = 0;
  HGLOBAL document = 0;
  int bestellCalls = 0;
  // Size and bytes of the block behind 3095's LParam, taken before the record is looked at or
  // changed. They show what really travelled, even when the record is then refused.
  uint32_t blockSize = 0;
  std::vector<uint8_t> blockBytes;
  LPARAM storeLParam = 0;
  std::string stored, journalKey;
  bool freedOk = false;
  // A block the service allocates right after freeing the tool's request block. If the tool freed
  // its handle a second time, this block could be the one to vanish.
  HGLOBAL kept = 0;
  std::vector<uint8_t> handed;

  // WPARAM often carries the window that wants the replies, and LPARAM a 32-bit far pointer or,
  // for 3105 and 3106, a handle in the low word. The return value counts only for sends; posted
  // requests are answered through PostMessage to w.
  LRESULT Handle(uint16_t msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case 3035: {
        // Asking for the full record size makes a shorter block or a wild pointer come back empty,
        // so the request is then left as it was.
        if (auto rec = ResolveFarPointer(static_cast<uint32_t>(l), kelvo::TFormRequest::Size)) {
          gotRequest = request.Read(rec->data(), rec->size());
          filter = ResolveFarPascalString(request.FilterText, 255).value_or("<none>");
          kunde = ResolveFarPascalString(request.KundeNr, 8).value_or("<none>");
        }
        kelvo::TAdressUebernahme a;
        a.KU_NR = "10023";
        a.NAME = "Müller";
        a.RABATT = 2.5;
        HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, kelvo::TAdressUebernahme::Size);
        a.Write(static_cast<uint8_t*>(GlobalLock(h)), kelvo::TAdressUebernahme::Size);
        GlobalUnlock(h);
        // A successful post passes the block to the receiver, which frees it. When the post fails
        // nobody else knows the handle, so it is freed here.
        if (!PostMessage(w, 3025, h, 3035)) GlobalFree(h);
        // The zero handle ends the answer: the tool stops waiting at this reply instead of running
        // into its timeout. LParam names the request that is being answered, here 3035.
        PostMessage(w, 3025, 0, 3035);
        return 0;
      }
      case 3095: {
        ++bestellCalls;
        // The selector of the far pointer serves as the block's handle, which gives access to the
        // whole block and not just to the record at its start. For a made-up LParam the lock fails
        // and blockBytes keeps its earlier content.
        const HGLOBAL sel = FarPointerSelector(static_cast<uint32_t>(l));
        blockSize = GlobalSize(sel);
        if (auto* p = static_cast<const uint8_t*>(GlobalLock(sel))) {
          blockBytes.assign(p, p + blockSize);
          GlobalUnlock(sel);
        }
        // A block shorter than the 29 bytes of the record does not resolve, and the answer is 0.
        // That is how the tests with garbage pointers and with a 10-byte raw file get their zero
        // result.
        auto rec = ResolveFarPointer(static_cast<uint32_t>(l), kelvo::TBestellEintrag::Size);
        if (!rec) return 0;
        kelvo::TBestellEintrag e;
        e.Read(rec->data(), rec->size());
        // A LIEFERANT of exactly three characters is the condition for success. "ABC" gives 1 and
        // a changed record, "AB" gives 0 and leaves the record untouched, so a test picks the
        // outcome with one argument.
        if (e.LIEFERANT.size() != 3) return 0;
        // Doubling makes the write-back visible: 1.25 sent comes back as 2.5, and 4 from a file
        // comes back as 8. A tool that printed its own copy of the record would still show the old
        // number.
        e.MENGE *= 2;
        e.Write(rec->data(), rec->size());
        return 1;
      }
      case 3029:
        ini = ResolveFarCString(static_cast<uint32_t>(l), 255).value_or("<none>");
        return 0;
      case 3025:  // a block handed over, as QUELM's hidden window takes a position
        // The bytes are copied into handed, so the test can check them after the tool has ended.
        if (auto b = suitelink::TakeBlock(static_cast<HGLOBAL>(w))) handed = *b;
        return 0;
      case 3036:  // a form that never answers
        return 0;
      case 3038:  // nothing chosen
        PostMessage(w, 3025, 0, 3038);
        return 0;
      case 3105: {
        // The block stays the caller's; the answer names it again.
        storeLParam = l;
        // LParam is not a far pointer here: the low word is the handle and the high word the
        // flags. With flags 1 and handle h it is 0x10000 + h, so the pointer has to be built from
        // the handle with offset 0.
        const HGLOBAL h = static_cast<HGLOBAL>(l & 0xFFFF);
        if (auto rec = ResolveFarPointer(MakeFarPointer(h, 0), kelvo::TDokumentUebernahme::Size)) {
          kelvo::TDokumentUebernahme d;
          d.Read(rec->data(), rec->size());
          stored = d.NAME;
        }
        PostMessage(w, 3105, stored.empty() ? 0 : 1, h);
        return 0;
      }
      case 3106: {
        // The request block is this program's to free.
        const HGLOBAL h = static_cast<HGLOBAL>(l & 0xFFFF);
        if (const auto* p = static_cast<const char*>(GlobalLock(h))) {
          // The key is a Pascal string: the first byte holds the length and the text follows
          // without a terminator. "R012A26" arrives as a 7 and seven characters; the limit of 8
          // keeps a larger length byte from reading further.
          journalKey.assign(p + 1, std::min<std::size_t>(static_cast<uint8_t>(p[0]), 8));
          GlobalUnlock(h);
        }
        // GlobalFree returns 0 on success. The lock taken above is released first, so a failure
        // here would point to a lock the sender still holds.
        freedOk = GlobalFree(h) == 0;
        kept = GlobalAlloc(GMEM_DDESHARE, 16);  // may get the number just freed
        PostMessage(w, 3106, 0, 0);
        return 0;
      }
      case 3082: {
        if (!ResolveFarPascalString(static_cast<uint32_t>(l), 255)) return 0;
        kelvo::TDokumentUebernahme d;
        d.ID = "3";
        d.NAME = "00012";
        d.BETRAG = 119.5;
        HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, kelvo::TDokumentUebernahme::Size);
        d.Write(static_cast<uint8_t*>(GlobalLock(h)), kelvo::TDokumentUebernahme::Size);
        GlobalUnlock(h);
        // The handle travels back as the result of the send, which makes the block the caller's to
        // free. The service only remembers the number.
        document = h;
        return h;
      }
      case 3081: {
        auto rec = ResolveFarPointer(static_cast<uint32_t>(l), kelvo::TPosUebernahme::Size);
        if (!rec) return 0;
        kelvo::TPosUebernahme pos;
        pos.Read(rec->data(), rec->size());
        pos.KURZTEXT = "Kabel";
        // WPARAM selects the long text: 2 gives a formatted document with two paragraphs, other
        // values the three plain bytes "abc". The record itself is changed in place, and its hText
        // names a second block that the caller must free as well.
        if (w == 2) {
          // A formatted long text.
          txf::Document doc;
          // A new document already has its first paragraph, so index 0 can be filled at once. The
          // second one has to be appended before it is used.
          doc.paragraphs[0].runs.push_back({txf::Run::Text, 0, 0, 0, "Erste Zeile", 0});
          doc.paragraphs.push_back({});
          doc.paragraphs[1].runs.push_back({txf::Run::Text, 0, 0, 0, "Zweite mit Ü", 0});
          const std::string bytes = txf::Write(doc);
          text = GlobalAlloc(GMEM_DDESHARE, static_cast<uint32_t>(bytes.size()));
          std::memcpy(GlobalLock(text), bytes.data(), bytes.size());
        } else {
          // Exactly three bytes and no terminating zero: the reader must take the text's length
          // from the block size.
          text = GlobalAlloc(GMEM_DDESHARE, 3);
          std::memcpy(GlobalLock(text), "abc", 3);
        }
        GlobalUnlock(text);
        pos.hText = w != 0 ? text : 0;
        pos.Write(rec->data(), rec->size());
        return 1;
      }
      case 3037: {
        // A material with its long text in a block of its own.
        text = GlobalAlloc(GMEM_DDESHARE, 8);
        std::memcpy(GlobalLock(text), "Langtext", 8);
        GlobalUnlock(text);
        kelvo::TPosUebernahme pos;
        pos.ID = 'M';
        pos.MATNR = "4711";
        pos.MENGE = 1;
        pos.hText = text;
        HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, kelvo::TPosUebernahme::Size);
        pos.Write(static_cast<uint8_t*>(GlobalLock(h)), kelvo::TPosUebernahme::Size);
        GlobalUnlock(h);
        PostMessage(w, 3025, h, 3037);
        PostMessage(w, 3025, 0, 3037);
        return 0;
      }
      default: return 0;
    }
  }

  // The window procedure captures this, so the object must stay at its address and outlive the
  // window's use. As a fixture member it does: TearDown drops the bus or leaves the session before
  // the member is destroyed.
  void Register() {
    hwnd = RegisterWindow("tarvo Stammdaten", "QUELM",
                          [this](HWND, uint16_t m, WPARAM w, LPARAM l) { return Handle(m, w, l); });
  }
};

// What a shell would see of one run. Both fixtures return it, so their tests read alike.
struct Result {
  int rc;
  std::string out, err;
};

// In one process, on the in-process bus: the tool's logic.
class SuiteCallLocal : public ::testing::Test {
 protected:
  // Each test gets a bus and a heap of its own. Windows or blocks left by one test therefore
  // cannot be found by the next, and find can count on an empty bus until the service registers.
  void SetUp() override {
    SetMessageBus(MakeLocalMessageBus());
    SetGlobalHeap(MakeLocalGlobalHeap());
  }
  void TearDown() override {
    SetMessageBus(nullptr);
    SetGlobalHeap(nullptr);
  }
  // Calls the tool's entry point directly, with string streams in place of standard output and
  // error. The arguments start with the first option or command; there is no program name in
  // front.
  static Result Call(std::vector<std::string> args) {
    std::ostringstream out, err;
    int rc = suitecall::Run(args, out, err);
    return {rc, out.str(), err.str()};
  }
  FakeService service;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The order matters: the first find must run before Register to see the missing service. With the
// window present, the output is its number and a newline, nothing more.
TEST_F(SuiteCallLocal, FindWithoutAndWithTheService) {
  Result r = Call({"find"});
  EXPECT_EQ(r.rc, suitecall::kNotFound);
  EXPECT_TRUE(r.out.empty());
  service.Register();
  r = Call({"find"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::to_string(service.hwnd) + "\n");
}

TEST_F(SuiteCallLocal, PostAFormRequestAndPrintTheReplies) {
  service.Register();
  // self in WPARAM stands for a window of the tool, and that is where the service posts its
  // replies. KundeNr fills its eight characters exactly, so the length limit is met but not
  // passed.
  Result r = Call({"--timeout", "5000", "--record", "TFormRequest", "post", "3035", "self", "Caption=Test",
                   "IniName=X.INI", "FilterText=ID='3'", "KundeNr=10023456", "SelectMode=1"});
  EXPECT_EQ(r.rc, 0) << r.err;
  ASSERT_TRUE(service.gotRequest);
  EXPECT_EQ(service.request.Caption, "Test");
  EXPECT_EQ(service.request.IniName, "X.INI");
  EXPECT_EQ(service.request.SelectMode, 1);
  EXPECT_EQ(service.filter, "ID='3'");
  EXPECT_EQ(service.kunde, "10023456");
  EXPECT_TRUE(Contains(r.out, "Antwort 3025: WParam=")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Block 608 Bytes (TAdressUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nKU_NR=10023\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=Müller\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nRABATT=2.5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Antwort 3025: WParam=0 LParam=3035\n")) << r.out;
  EXPECT_TRUE(r.err.empty()) << "ended with the zero reply, not the timeout: " << r.err;
}

TEST_F(SuiteCallLocal, SendFillsTheRecordInPlace) {
  service.Register();
  Result r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=4711", "MENGE=1.25",
                   "USEVERP=1"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Ergebnis=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nMENGE=2.5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nUSEVERP=1\n")) << r.out;

  r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=AB"});
  EXPECT_TRUE(Contains(r.out, "Ergebnis=0\n")) << r.out;
}

TEST_F(SuiteCallLocal, NestedBlocksAreTakenToo) {
  service.Register();
  Result r = Call({"post", "3037", "self"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Block 337 Bytes (TPosUebernahme)")) << r.out;
  // Empty fields are printed too, in record order, which is why LIEFERANT= stands between the two
  // fields the service filled.
  EXPECT_TRUE(Contains(r.out, "\nID=M\nLIEFERANT=\nMATNR=4711\n")) << r.out;
  // The line shows the handle's number from the record. service.text still holds that number
  // although the block behind it is gone by now.
  EXPECT_TRUE(Contains(r.out, "hText " + std::to_string(service.text) + ": 8 Bytes Text:\n  Langtext\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "|Langtext|")) << "hex dump only with --hex: " << r.out;
  EXPECT_EQ(GlobalSize(service.text), 0u) << "freed by the receiver";
}

TEST_F(SuiteCallLocal, BlocksThatSendsHandBack) {
  service.Register();
  // 3082 answers with a handle instead of a plain number. The tool has to treat this result as a
  // block, print it as a record and free it.
  Result r = Call({"--pstring", "300012", "send", "3082", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Block 412 Bytes (TDokumentUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=00012\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nBETRAG=119.5\n")) << r.out;
  EXPECT_EQ(GlobalSize(service.document), 0u) << "the caller frees the answer's block";

  r = Call({"--record", "TPosUebernahme", "send", "3081", "1", "ID=M", "LIEFERANT=ABC", "MATNR=1"});
  EXPECT_TRUE(Contains(r.out, "Ergebnis=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nKURZTEXT=Kabel\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "hText " + std::to_string(service.text) + ": 3 Bytes Text:\n  abc\n")) << r.out;
  // The sent record belongs to the tool from the start, but the text block was allocated by the
  // service during the send. It too must be freed once it has been printed.
  EXPECT_EQ(GlobalSize(service.text), 0u);
}

TEST_F(SuiteCallLocal, RecordFromAFile) {
  service.Register();
  const testsupport::TempDir tmp("kelvo-sc");
  const std::string dir = tmp.path();
  kelvo::TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "9";
  e.MENGE = 4;
  const auto bytes = e.ToBytes();
  const std::string file = dir + "/rec.bin";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool opens the file.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // Without a type: the size only (the bytes with --hex).
  Result r = Call({"--file", file, "send", "3095", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Ergebnis=1\nDatensatz, 29 Bytes\n")) << r.out;
  // With the type: decoded, and fields given on top of the file's.
  r = Call({"--file", file, "--record", "TBestellEintrag", "send", "3095", "0", "MATNR=10"});
  // MATNR comes from the command line and replaces the 9 in the file; MENGE comes from the file,
  // 4, and is doubled by the service to 8.
  EXPECT_TRUE(Contains(r.out, "\nMATNR=10\nMENGE=8\n")) << r.out;
  EXPECT_EQ(Call({"--file", dir + "/missing", "send", "3095", "0"}).rc, suitecall::kUsage);
}

TEST_F(SuiteCallLocal, StringsAndRawLParams) {
  service.Register();
  Result r = Call({"--cstring", "C:\\KELVO\\KELVO.INI", "send", "3029", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(service.ini, "C:\\KELVO\\KELVO.INI");
  // Garbage in LParam: the service sees no record.
  for (const char* raw : {"0x12345678", "-1", "1", "0xFFFFFFFF"}) {
    r = Call({"--lparam", raw, "send", "3095", "0"});
    EXPECT_EQ(r.rc, suitecall::kAnsweredZero) << raw << r.err;
    EXPECT_TRUE(Contains(r.out, "Ergebnis=0\n")) << raw;
  }
}

// Every kind of call with the exit code a shell script sees.
TEST_F(SuiteCallLocal, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    // Searched in both streams joined together, so a case need not say where its text appears. The
    // empty string is found in any text.
    const char* says;  // in standard output or error; "" = anything
  };
  // One character more than Caption holds: the field takes 63.
  const std::string tooLong(64, 'x');
  const Case cases[] = {
      {{"--help"}, suitecall::kOk, "Rückgabewerte"},
      {{"find", "-h"}, suitecall::kOk, "Aufruf:"},
      {{"find"}, suitecall::kOk, ""},
      {{"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=1"}, suitecall::kOk,
       "Ergebnis=1\n"},
      {{"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=AB", "MATNR=1"}, suitecall::kAnsweredZero,
       "Ergebnis=0\n"},
      {{"--lparam", "0", "send", "3095", "0"}, suitecall::kAnsweredZero, "Ergebnis=0\n"},
      // Answers nothing: delivered is done, sent or posted.
      {{"--cstring", "C:\\X.INI", "send", "3029", "0"}, suitecall::kOk, "Ergebnis=0\n"},
      {{"--timeout", "50", "--cstring", "C:\\X.INI", "post", "3029", "0"}, suitecall::kOk, "abgeschickt 3029"},
      {{"post", "3024", "0"}, suitecall::kOk, "abgeschickt 3024"},
      // A hand-over; only the zero reply; no reply at all.
      {{"--timeout", "5000", "post", "3035", "self"}, suitecall::kOk, "Block 608 Bytes"},
      {{"--timeout", "5000", "post", "3038", "self"}, suitecall::kAnsweredZero, "Antwort 3025: WParam=0 LParam=3038"},
      {{"--timeout", "200", "post", "3036", "self"}, suitecall::kNoReply, "nach 200 ms keine Antwort"},
      // Not the caller: the replies go elsewhere, nothing to wait for.
      {{"post", "3036", "0"}, suitecall::kOk, "abgeschickt 3036"},
      {{"--timeout", "0", "post", "3036", "self"}, suitecall::kOk, "abgeschickt 3036"},
      // --replies N: stops after N, fails when fewer come.
      {{"--replies", "1", "post", "3035", "self"}, suitecall::kOk, "Block 608 Bytes"},
      {{"--replies", "3", "--timeout", "200", "post", "3035", "self"}, suitecall::kNoReply, "2 von 3 Antworten"},
      {{"--replies", "1", "--timeout", "200", "--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC",
        "MATNR=1"},
       suitecall::kNoReply, "nach 200 ms 0 von 1 Antworten"},
      {{"--to", "12345", "post", "3035", "0"}, suitecall::kNotFound, "das Fenster 12345 (--to) gibt es nicht"},
      // Usage: the reason first.
      {{}, suitecall::kUsage, "suitecall: Befehl fehlt\nAufruf:"},
      {{"frob"}, suitecall::kUsage, "suitecall: unbekannter Befehl frob\nAufruf:"},
      {{"post"}, suitecall::kUsage, "suitecall: post braucht MSG und WPARAM\nAufruf:"},
      {{"send", "3035"}, suitecall::kUsage, "suitecall: send braucht WPARAM\nAufruf:"},
      {{"find", "extra"}, suitecall::kUsage, "find nimmt keine Argumente: extra"},
      {{"--timeout"}, suitecall::kUsage, "suitecall: --timeout braucht einen Wert\nAufruf:"},
      {{"--bogus", "find"}, suitecall::kUsage, "suitecall: unbekannte Option --bogus\nAufruf:"},
      {{"post", "x", "0"}, suitecall::kUsage, "ungültige Nachricht x"},
      {{"post", "3035", "-1"}, suitecall::kUsage, "ungültiger WPARAM -1"},
      {{"post", "70000", "0"}, suitecall::kUsage, "ungültige Nachricht 70000"},
      {{"--replies", "x", "post", "3035", "self"}, suitecall::kUsage, "ungültige Anzahl x"},
      {{"--replies", "0", "post", "3035", "self"}, suitecall::kUsage, "ungültige Anzahl 0"},
      {{"--record", "TNix", "post", "3035", "0"}, suitecall::kUsage, "unbekannter Datensatz TNix"},
      {{"--record", "TFormRequest", "post", "3035", "0", "Nix=1"}, suitecall::kUsage, "Unbekanntes Feld: Nix"},
      {{"--record", "TFormRequest", "post", "3035", "0", "FontSize=300"}, suitecall::kUsage, "FontSize"},
      {{"--record", "TFormRequest", "post", "3035", "0", "Caption"}, suitecall::kUsage, "ohne \"=\""},
      {{"post", "3035", "0", "Caption=x"}, suitecall::kUsage, "FELD=Wert nur mit --record"},
      {{"--lparam", "1", "--cstring", "x", "post", "3035", "0"}, suitecall::kUsage, "LParam entweder"},
      {{"--flags", "1", "--pstring", "x", "post", "3106", "self"}, suitecall::kUsage, "--flags nur mit --handle"},
      {{"--handle", "--lparam", "1", "post", "3106", "self"}, suitecall::kUsage, "--handle braucht einen Block"},
      {{"post", "3025", "block"}, suitecall::kUsage, "WPARAM block braucht einen Datensatz"},
      {{"--record", "TFormRequest", "post", "3035", "0", "Caption=" + tooLong}, suitecall::kUsage,
       "Wert für Caption zu lang: 64 Zeichen, das Feld fasst 63"},
  };
  // Registered once for the whole table. The cases share its state, which does no harm because
  // they check only exit code and output.
  service.Register();
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Result r = Call(c.args);
    EXPECT_EQ(r.rc, c.code) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, c.says)) << r.out << r.err;
    // A usage error writes to standard error alone, so a script that captures standard output does
    // not take the help text for an answer.
    if (c.code == suitecall::kUsage) EXPECT_TRUE(r.out.empty()) << r.out;
    // One language: German around the suite's own names (the usage names the options).
    if (!Contains(r.out, "Aufruf:"))
      for (const char* english : {"reply", "result", "bytes", "posted", "record", "block "})
        EXPECT_FALSE(Contains(r.out, english)) << english << "\n" << r.out;
  }
}

// A text longer than its field is refused, never cut, and nothing is sent;
// the length counts in the Windows characters that travel.
TEST_F(SuiteCallLocal, TooLongValuesAreRefused) {
  service.Register();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case refused[] = {
      {{"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABCD", "MATNR=1"},
       "Wert für LIEFERANT zu lang: 4 Zeichen, das Feld fasst 3"},
      {{"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=" + std::string(16, '1')},
       "Wert für MATNR zu lang: 16 Zeichen, das Feld fasst 15"},
      {{"--record", "TFormRequest", "send", "3095", "0", "KundeNr=100234567"},
       "Wert für KundeNr zu lang: 9 Zeichen, das Feld fasst 8"},
      {{"--record", "TFormRequest", "send", "3095", "0", "FilterText=" + std::string(256, 'f')},
       "Wert für FilterText zu lang: 256 Zeichen, das Feld fasst 255"},
      {{"--pstring", std::string(256, 'p'), "send", "3095", "0"}, "Text für --pstring zu lang: 256 Zeichen"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.says);
    const Result r = Call(c.args);
    EXPECT_EQ(r.rc, suitecall::kUsage) << r.out;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
  }
  // Every refused command above is addressed to 3095, even those with a TFormRequest, so this one
  // counter covers them all.
  EXPECT_EQ(service.bestellCalls, 0) << "nothing was sent";

  // Umlauts are one character each in the record; a field filled exactly fits.
  std::string umlauts;
  // Fifteen umlauts take 30 bytes in UTF-8 but 15 in the record, just what MATNR holds. A check
  // that counted UTF-8 bytes would refuse this value.
  for (int i = 0; i < 15; ++i) umlauts += "ä";
  Result r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=" + umlauts});
  EXPECT_EQ(r.rc, suitecall::kOk) << r.err;
  EXPECT_TRUE(Contains(r.out, "\nMATNR=" + umlauts + "\n")) << r.out;
  EXPECT_EQ(service.bestellCalls, 1);
}

// --raw: the file's bytes, exactly, in a block of exactly their length.
TEST_F(SuiteCallLocal, RawSendsTheBytesUnchanged) {
  service.Register();
  testsupport::TempDir dir("kelvo-suitecall");
  // Writes one file into the test's directory and returns its path, so the call can stand directly
  // in an argument list. The stream is closed before the path is returned.
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return dir / name;
  };
  // A short record: the service finds no record of 29 bytes behind LParam.
  const std::vector<uint8_t> shortRec = {3, 'A', 'B', 'C', 1, '9', 0xEE, 0xEE, 0xEE, 0xEE};
  Result r = Call({"--raw", write("short.bin", shortRec), "send", "3095", "0"});
  EXPECT_EQ(r.rc, suitecall::kAnsweredZero) << r.err;
  EXPECT_EQ(service.blockSize, shortRec.size());
  EXPECT_EQ(service.blockBytes, shortRec);
  EXPECT_TRUE(Contains(r.out, "Ergebnis=0\nDatensatz, 10 Bytes\n")) << r.out;

  // A whole record with a length byte above its capacity and junk behind
  // the texts: the bytes arrive as they are, the answer decoded with --record.
  kelvo::TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "9";
  e.MENGE = 4;
  const auto whole = e.ToBytes();
  std::vector<uint8_t> bytes(whole.begin(), whole.end());
  // MATNR starts at offset 4 with its length byte, here 1, and its single character at 5. Offset 6
  // is therefore behind the text: building the record anew from its fields could lose this byte,
  // sending the file as it is keeps it.
  bytes[6] = 0x7F;
  const std::string file = write("rec.bin", bytes);
  r = Call({"--raw", file, "--record", "TBestellEintrag", "send", "3095", "0"});
  EXPECT_EQ(service.blockBytes, bytes);
  EXPECT_EQ(r.rc, suitecall::kOk) << r.err;
  EXPECT_TRUE(Contains(r.out, "\nMENGE=8\n")) << r.out;
  bytes[4] = 200;  // MATNR's length byte far above 15
  r = Call({"--raw", write("bad.bin", bytes), "send", "3095", "0"});
  // blockBytes was copied before the service read the record, so the comparison sees the 200 as it
  // was sent.
  EXPECT_EQ(service.blockBytes, bytes);

  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--raw", file, "--record", "TBestellEintrag", "send", "3095", "0", "MATNR=1"}, "nicht mit --raw"},
      {{"--raw", file, "--file", file, "send", "3095", "0"}, "schließen einander aus"},
      {{"--raw", file, "--lparam", "1", "send", "3095", "0"}, "LParam entweder"},
      {{"--raw", write("empty.bin", {}), "send", "3095", "0"}, "ist leer"},
      {{"--raw", dir / "missing.bin", "send", "3095", "0"}, "kann nicht gelesen werden"},
  };
  for (const auto& c : refused) {
    r = Call(c.args);
    EXPECT_EQ(r.rc, suitecall::kUsage) << c.says;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
  }
}

TEST_F(SuiteCallLocal, HexDumpOnlyWithHex) {
  service.Register();
  const std::vector<std::string> args = {"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC",
                                         "MATNR=4711"};
  Result r = Call(args);
  EXPECT_TRUE(Contains(r.out, "\nMATNR=4711\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "0000  03 41 42 43")) << r.out;
  std::vector<std::string> hex = args;
  // Options stand before the command, so --hex goes to the front. The rest of the command line
  // stays the same, and the dump is the only expected difference.
  hex.insert(hex.begin(), "--hex");
  r = Call(hex);
  EXPECT_TRUE(Contains(r.out, "\nMATNR=4711\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "0000  03 41 42 43")) << r.out;
  // The text column prints length bytes as dots: 3, ABC, 4, 4711 becomes .ABC.4711.
  EXPECT_TRUE(Contains(r.out, "|.ABC.4711")) << r.out;
}

// Long texts are shown as text: plain ones and formatted documents.
TEST_F(SuiteCallLocal, LongTextsAsText) {
  service.Register();
  Result r = Call({"--record", "TPosUebernahme", "send", "3081", "2", "ID=M", "LIEFERANT=ABC", "MATNR=1"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // Each paragraph of the document becomes an indented line, and the umlaut comes back as UTF-8.
  EXPECT_TRUE(Contains(r.out, " Bytes Text:\n  Erste Zeile\n  Zweite mit Ü\n")) << r.out;
  EXPECT_EQ(GlobalSize(service.text), 0u) << "freed by the receiver";
}

// 3105 and 3106 take the block's handle in LParam's low word; 3106's
// request block belongs to the service once posted.
TEST_F(SuiteCallLocal, HandlesInLParam) {
  service.Register();
  Result r = Call({"--handle", "--flags", "1", "--record", "TDokumentUebernahme", "--timeout", "5000", "post",
                   "3105", "self", "ID=3", "NAME=R012A26"});
  EXPECT_EQ(r.rc, suitecall::kOk) << r.out << r.err;
  EXPECT_EQ(service.stored, "R012A26");
  // --flags 1 together with --handle gives 1 in the upper 16 bits; the lower 16 hold the handle.
  EXPECT_EQ(service.storeLParam >> 16, 1) << "the flags in the high word";
  EXPECT_TRUE(Contains(r.out, "Antwort 3105: WParam=1 LParam=")) << r.out;

  r = Call({"--handle", "--pstring", "R012A26", "--timeout", "5000", "post", "3106", "self"});
  // The service answers 3106 with WPARAM 0, which counts as a zero answer even though the request
  // was processed and its block freed.
  EXPECT_EQ(r.rc, suitecall::kAnsweredZero) << r.out << r.err;
  EXPECT_EQ(service.journalKey, "R012A26");
  EXPECT_TRUE(service.freedOk) << "the block was unlocked before it was handed over";
  EXPECT_GT(GlobalSize(service.kept), 0u) << "suitecall did not free the block it handed over";
  // This block was allocated by the service for the check alone and handed to nobody, so the test
  // frees it.
  GlobalFree(service.kept);
}

// A handed-over block does not say which record it holds; its size decides. That works as long as
// these sizes differ from each other, so a new record type with one of them would be mistaken for
// another.
TEST(RecordText, DecodesEveryHandOverSize) {
  struct Case {
    std::size_t size;
    const char* name;
  };
  for (Case c : {Case{608, "TAdressUebernahme"}, Case{337, "TPosUebernahme"}, Case{412, "TDokumentUebernahme"},
                 Case{62, "TFloskelUebernahme"}}) {
    auto t = suitecall::RecordTypeBySize(c.size);
    ASSERT_TRUE(t) << c.size;
    EXPECT_EQ(suitecall::RecordName(*t), c.name);
    EXPECT_EQ(suitecall::RecordSize(*t), c.size);
    std::vector<uint8_t> zeros(c.size, 0);
    EXPECT_FALSE(suitecall::DecodeRecord(*t, zeros).empty());
    // One byte less than the record needs must give a message instead of a decoded record.
    EXPECT_TRUE(Contains(suitecall::DecodeRecord(*t, std::vector<uint8_t>(c.size - 1)), "zu kurz"));
  }
  // A size that belongs to no hand-over record yields no type. Looking up by name, in contrast,
  // ignores case.
  EXPECT_FALSE(suitecall::RecordTypeBySize(294));
  EXPECT_EQ(suitecall::RecordTypeByName("tformrequest"), suitecall::RecordType::TFormRequest);
  const uint8_t bytes[] = {'A', 'B', 0x00, 0xFF};
  // A row has room for 16 bytes of three characters each. Four bytes are present, so 12 × 3 = 36
  // spaces keep the text column in its place; 0x00 and 0xFF appear as dots.
  EXPECT_EQ(suitecall::HexDump(bytes), "0000  41 42 00 FF" + std::string(36, ' ') + "  |AB..|\n");
}

// Across programs: the real tool against a service in this test process.
class SuiteCallSession : public ::testing::Test {
 protected:
  // The variable must be set before JoinSession, and before a child is started: the child inherits
  // it and so joins the same session directory as this process.
  void SetUp() override {
    dir_ = tmp_.path();
    ::setenv("KELVO_SESSION_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(JoinSession("QUELM"));
  }
  void TearDown() override {
    // Leaves while the directory still exists: tmp_ removes it only when the fixture is destroyed,
    // after TearDown.
    LeaveSession();
    ::unsetenv("KELVO_SESSION_DIR");
  }

  // Runs suitecall and, unless serve is false, serves its requests until it ends.
  Result Run(std::vector<std::string> args, bool serve = true) {
    // argv needs the program's path first. The insertion has to come before argv is built, because
    // argv points into these strings.
    args.insert(args.begin(), SUITECALL_EXE);
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 on 1
    // and 2 do not carry the flag and stay open there. The parent closes its own write ends after
    // the spawn; otherwise the reads would not reach end of file.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    Result r{-1, "", ""};
    bool outOpen = true, errOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
      // The service lives in this thread, so its handlers run only here. Without this call a send
      // from the child gets no answer, which is what serve = false is for.
      if (serve) ProcessMessages();
      // The 10 ms limit of the poll brings the loop back to the service's messages even when the
      // child prints nothing. Both pipes are read in turn, so the child cannot get stuck on a full
      // one.
      pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
      ::poll(p, 2, 10);
      char buf[4096];
      // A pipe whose writer has closed may report only POLLHUP. It has to be read as well, since
      // the read returning 0 is what marks the stream as finished.
      if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) outOpen = false; else r.out.append(buf, static_cast<std::size_t>(n));
      }
      if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) errOpen = false; else r.err.append(buf, static_cast<std::size_t>(n));
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ::close(err[0]);
    // A child ended by a signal has no exit code and is reported as -1.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  testsupport::TempDir tmp_{"kelvo-suitecall"};  // removed with the fixture
  std::string dir_;
  FakeService service;
};

TEST_F(SuiteCallSession, FindsTheServiceOfAnotherProgram) {
  Result r = Run({"find"});
  EXPECT_EQ(r.rc, suitecall::kNotFound);
  service.Register();
  r = Run({"find"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(service.hwnd) + "\n");
}

TEST_F(SuiteCallSession, PostReceivesTheBlockOfAnotherProgram) {
  service.Register();
  Result r = Run({"--record", "TFormRequest", "post", "3035", "self", "Caption=Auswahl", "FilterText=KUNDE"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(service.request.Caption, "Auswahl");
  EXPECT_EQ(service.filter, "KUNDE");
  EXPECT_TRUE(Contains(r.out, "Block 608 Bytes (TAdressUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=Müller\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Antwort 3025: WParam=0 LParam=3035\n")) << r.out;
  // The tool freed the block it received, and its record went with it.
  int blocks = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string n = e.path().filename().string();
    // Block files are told apart by name: a g and four more characters. gnext has the same length
    // and first letter but is no block, so it is excluded by name.
    if (n.size() == 5 && n[0] == 'g' && n != "gnext") ++blocks;
  }
  EXPECT_EQ(blocks, 0);
}

TEST_F(SuiteCallSession, SendFillsTheRecordAcrossPrograms) {
  service.Register();
  Result r = Run({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=XYZ", "MATNR=1", "MENGE=3"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Ergebnis=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nMENGE=6\n")) << r.out;
}

TEST_F(SuiteCallSession, PostToAGoneWindowFails) {
  service.Register();
  // The number comes from a window that really existed, so the test covers a stale handle and not
  // merely an invented one.
  const HWND h = service.hwnd;
  DestroyWindow(h);
  Result r = Run({"--to", std::to_string(h), "post", "3024", "0"});
  EXPECT_EQ(r.rc, suitecall::kNotFound) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "das Fenster " + std::to_string(h) + " (--to) gibt es nicht")) << r.err;
}

// A block handed over in WParam outlives suitecall: it waits until the
// receiver has taken it (a block still its own would end with it).
TEST_F(SuiteCallSession, AHandedOverBlockReachesTheReceiver) {
  service.Register();
  Result r = Run({"--record", "TBestellEintrag", "--lparam", "3037", "post", "3025", "block", "LIEFERANT=ABC"});
  EXPECT_EQ(r.rc, suitecall::kOk) << r.out << r.err;
  ASSERT_EQ(service.handed.size(), kelvo::TBestellEintrag::Size) << r.out << r.err;
  // The literal is split because a hex escape takes in all hex digits that follow: A, B and C
  // would otherwise become part of \x03. The four bytes are the length 3 and the text.
  EXPECT_EQ(std::string(service.handed.begin(), service.handed.begin() + 4), "\x03" "ABC");
}

// The program's exit codes as a shell sees them, a service that does not
// answer in time included.
TEST_F(SuiteCallSession, ExitCodesOfTheProgram) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool serve;
  };
  // These run before the service registers. The usage errors do not depend on it, but find and
  // post must meet an empty session to return kNotFound.
  const Case withoutService[] = {
      {{"--help"}, suitecall::kOk, true},
      {{}, suitecall::kUsage, true},
      {{"frob"}, suitecall::kUsage, true},
      {{"find"}, suitecall::kNotFound, true},
      {{"post", "3024", "0"}, suitecall::kNotFound, true},
  };
  for (const Case& c : withoutService) EXPECT_EQ(Run(c.args, c.serve).rc, c.code) << (c.args.empty() ? "" : c.args[0]);
  service.Register();
  const std::vector<std::string> ok = {"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=1"};
  std::vector<std::string> zero = ok;
  // Index 5 is the LIEFERANT argument and the last one MATNR. The two-character LIEFERANT is what
  // makes the service answer 0.
  zero.back() = "MATNR=";
  zero[5] = "LIEFERANT=AB";
  std::vector<std::string> slow = ok;
  slow.insert(slow.begin(), {"--timeout", "300"});
  const Case withService[] = {
      {{"find"}, suitecall::kOk, true},
      {ok, suitecall::kOk, true},
      {zero, suitecall::kAnsweredZero, true},
      {slow, suitecall::kNoReply, false},
      {{"--timeout", "300", "post", "3036", "self"}, suitecall::kNoReply, true},
      {{"--timeout", "5000", "post", "3038", "self"}, suitecall::kAnsweredZero, true},
      {{"--timeout", "5000", "post", "3035", "self"}, suitecall::kOk, true},
  };
  for (const Case& c : withService) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    const Result r = Run(c.args, c.serve);
    EXPECT_EQ(r.rc, c.code) << joined << "\n" << r.out << r.err;
  }
}

}  // namespace
