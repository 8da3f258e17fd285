#include "tools/suitecall/SuiteCall.h"

#include "core/records/Records.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"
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

extern char** environ;

namespace {

using namespace win16;
namespace fs = std::filesystem;

// A stand-in for the service: answers 3035 with one address and the zero
// reply, 3095 by checking and marking the order entry in place, 3029 by
// remembering the INI name.
struct FakeService {
  kelvo::TFormRequest request;
  bool gotRequest = false;
  std::string filter, kunde, ini;
  HWND hwnd = 0;
  HGLOBAL text = 0;
  HGLOBAL document = 0;

  LRESULT Handle(uint16_t msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case 3035: {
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
        if (!PostMessage(w, 3025, h, 3035)) GlobalFree(h);
        PostMessage(w, 3025, 0, 3035);
        return 0;
      }
      case 3095: {
        auto rec = ResolveFarPointer(static_cast<uint32_t>(l), kelvo::TBestellEintrag::Size);
        if (!rec) return 0;
        kelvo::TBestellEintrag e;
        e.Read(rec->data(), rec->size());
        if (e.LIEFERANT.size() != 3) return 0;
        e.MENGE *= 2;
        e.Write(rec->data(), rec->size());
        return 1;
      }
      case 3029:
        ini = ResolveFarCString(static_cast<uint32_t>(l), 255).value_or("<none>");
        return 0;
      case 3082: {
        if (!ResolveFarPascalString(static_cast<uint32_t>(l), 255)) return 0;
        kelvo::TDokumentUebernahme d;
        d.ID = "3";
        d.NAME = "00012";
        d.BETRAG = 119.5;
        HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, kelvo::TDokumentUebernahme::Size);
        d.Write(static_cast<uint8_t*>(GlobalLock(h)), kelvo::TDokumentUebernahme::Size);
        GlobalUnlock(h);
        document = h;
        return h;
      }
      case 3081: {
        auto rec = ResolveFarPointer(static_cast<uint32_t>(l), kelvo::TPosUebernahme::Size);
        if (!rec) return 0;
        kelvo::TPosUebernahme pos;
        pos.Read(rec->data(), rec->size());
        pos.KURZTEXT = "Kabel";
        text = GlobalAlloc(GMEM_DDESHARE, 3);
        std::memcpy(GlobalLock(text), "abc", 3);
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

  void Register() {
    hwnd = RegisterWindow("tarvo Stammdaten", "QUELM",
                          [this](HWND, uint16_t m, WPARAM w, LPARAM l) { return Handle(m, w, l); });
  }
};

struct Result {
  int rc;
  std::string out, err;
};

// In one process, on the in-process bus: the tool's logic.
class SuiteCallLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBus(MakeLocalMessageBus());
    SetGlobalHeap(MakeLocalGlobalHeap());
  }
  void TearDown() override {
    SetMessageBus(nullptr);
    SetGlobalHeap(nullptr);
  }
  static Result Call(std::vector<std::string> args) {
    std::ostringstream out, err;
    int rc = suitecall::Run(args, out, err);
    return {rc, out.str(), err.str()};
  }
  FakeService service;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  Result r = Call({"--timeout", "5000", "--record", "TFormRequest", "post", "3035", "self", "Caption=Test",
                   "IniName=X.INI", "FilterText=ID='3'", "KundeNr=100234567", "SelectMode=1"});
  EXPECT_EQ(r.rc, 0) << r.err;
  ASSERT_TRUE(service.gotRequest);
  EXPECT_EQ(service.request.Caption, "Test");
  EXPECT_EQ(service.request.IniName, "X.INI");
  EXPECT_EQ(service.request.SelectMode, 1);
  EXPECT_EQ(service.filter, "ID='3'");
  EXPECT_EQ(service.kunde, "10023456");
  EXPECT_TRUE(Contains(r.out, "reply msg=3025 wParam=")) << r.out;
  EXPECT_TRUE(Contains(r.out, "block 608 bytes (TAdressUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nKU_NR=10023\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=Müller\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nRABATT=2.5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "reply msg=3025 wParam=0 lParam=3035\n")) << r.out;
  EXPECT_TRUE(r.err.empty()) << "ended with the zero reply, not the timeout: " << r.err;
}

TEST_F(SuiteCallLocal, SendFillsTheRecordInPlace) {
  service.Register();
  Result r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=ABC", "MATNR=4711", "MENGE=1.25",
                   "USEVERP=1"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "result=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nMENGE=2.5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nUSEVERP=1\n")) << r.out;

  r = Call({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=AB"});
  EXPECT_TRUE(Contains(r.out, "result=0\n")) << r.out;
}

TEST_F(SuiteCallLocal, NestedBlocksAreTakenToo) {
  service.Register();
  Result r = Call({"post", "3037", "self"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "block 337 bytes (TPosUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nID=M\nLIEFERANT=\nMATNR=4711\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "hText " + std::to_string(service.text) + ": 8 Bytes\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "|Langtext|")) << r.out;
  EXPECT_EQ(GlobalSize(service.text), 0u) << "freed by the receiver";
}

TEST_F(SuiteCallLocal, BlocksThatSendsHandBack) {
  service.Register();
  Result r = Call({"--pstring", "300012", "send", "3082", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "block 412 bytes (TDokumentUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=00012\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nBETRAG=119.5\n")) << r.out;
  EXPECT_EQ(GlobalSize(service.document), 0u) << "the caller frees the answer's block";

  r = Call({"--record", "TPosUebernahme", "send", "3081", "1", "ID=M", "LIEFERANT=ABC", "MATNR=1"});
  EXPECT_TRUE(Contains(r.out, "result=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nKURZTEXT=Kabel\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "hText " + std::to_string(service.text) + ": 3 Bytes\n")) << r.out;
  EXPECT_EQ(GlobalSize(service.text), 0u);
}

TEST_F(SuiteCallLocal, RecordFromAFile) {
  service.Register();
  std::string dir = (fs::temp_directory_path() / "kelvo-sc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  kelvo::TBestellEintrag e;
  e.LIEFERANT = "ABC";
  e.MATNR = "9";
  e.MENGE = 4;
  const auto bytes = e.ToBytes();
  const std::string file = dir + "/rec.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // Raw bytes: shown in hex only.
  Result r = Call({"--file", file, "send", "3095", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "result=1\nrecord 29 bytes\n")) << r.out;
  // With the type: decoded, and fields given on top of the file's.
  r = Call({"--file", file, "--record", "TBestellEintrag", "send", "3095", "0", "MATNR=10"});
  EXPECT_TRUE(Contains(r.out, "\nMATNR=10\nMENGE=8\n")) << r.out;
  EXPECT_EQ(Call({"--file", dir + "/missing", "send", "3095", "0"}).rc, suitecall::kUsage);
  fs::remove_all(dir);
}

TEST_F(SuiteCallLocal, StringsAndRawLParams) {
  service.Register();
  Result r = Call({"--cstring", "C:\\KELVO\\KELVO.INI", "send", "3029", "0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(service.ini, "C:\\KELVO\\KELVO.INI");
  // Garbage in LParam: the service sees no record.
  for (const char* raw : {"0x12345678", "-1", "1", "0xFFFFFFFF"}) {
    r = Call({"--lparam", raw, "send", "3095", "0"});
    EXPECT_EQ(r.rc, 0) << raw << r.err;
    EXPECT_TRUE(Contains(r.out, "result=0\n")) << raw;
  }
}

TEST_F(SuiteCallLocal, UsageErrors) {
  service.Register();
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frob"},
      {"post"},
      {"post", "3035"},
      {"post", "x", "0"},
      {"post", "3035", "-1"},
      {"post", "70000", "0"},
      {"--record", "TNix", "post", "3035", "0"},
      {"--record", "TFormRequest", "post", "3035", "0", "Nix=1"},
      {"--record", "TFormRequest", "post", "3035", "0", "FontSize=300"},
      {"--record", "TFormRequest", "post", "3035", "0", "Caption"},
      {"post", "3035", "0", "Caption=x"},
      {"--lparam", "1", "--cstring", "x", "post", "3035", "0"},
      {"--timeout"},
      {"--bogus", "find"},
      {"find", "extra"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(Call(args).rc, suitecall::kUsage) << joined;
  }
  EXPECT_EQ(Call({"--to", "12345", "post", "3035", "0"}).rc, suitecall::kNotFound);
}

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
    EXPECT_TRUE(Contains(suitecall::DecodeRecord(*t, std::vector<uint8_t>(c.size - 1)), "zu kurz"));
  }
  EXPECT_FALSE(suitecall::RecordTypeBySize(294));
  EXPECT_EQ(suitecall::RecordTypeByName("tformrequest"), suitecall::RecordType::TFormRequest);
  const uint8_t bytes[] = {'A', 'B', 0x00, 0xFF};
  EXPECT_EQ(suitecall::HexDump(bytes), "0000  41 42 00 FF" + std::string(36, ' ') + "  |AB..|\n");
}

// Across programs: the real tool against a service in this test process.
class SuiteCallSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / "kelvo-suitecall-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
    ::setenv("KELVO_SESSION_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(JoinSession("QUELM"));
  }
  void TearDown() override {
    LeaveSession();
    ::unsetenv("KELVO_SESSION_DIR");
    fs::remove_all(dir_);
  }

  // Runs suitecall and serves its requests until it ends.
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), SUITECALL_EXE);
    int out[2], err[2];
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
      ProcessMessages();
      pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
      ::poll(p, 2, 10);
      char buf[4096];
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
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string dir_;
  FakeService service;
};

TEST_F(SuiteCallSession, FindsTheServiceOfAnotherProgram) {
  Result r = Run({"find"});
  EXPECT_EQ(r.rc, 1);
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
  EXPECT_TRUE(Contains(r.out, "block 608 bytes (TAdressUebernahme)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nNAME=Müller\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "reply msg=3025 wParam=0 lParam=3035\n")) << r.out;
  // The tool freed the block it received, and its record went with it.
  int blocks = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 5 && n[0] == 'g' && n != "gnext") ++blocks;
  }
  EXPECT_EQ(blocks, 0);
}

TEST_F(SuiteCallSession, SendFillsTheRecordAcrossPrograms) {
  service.Register();
  Result r = Run({"--record", "TBestellEintrag", "send", "3095", "0", "LIEFERANT=XYZ", "MATNR=1", "MENGE=3"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "result=1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nMENGE=6\n")) << r.out;
}

TEST_F(SuiteCallSession, PostToAGoneWindowFails) {
  service.Register();
  const HWND h = service.hwnd;
  DestroyWindow(h);
  Result r = Run({"--to", std::to_string(h), "post", "3024", "0"});
  EXPECT_EQ(r.rc, suitecall::kNotFound) << r.out << r.err;
}

}  // namespace
