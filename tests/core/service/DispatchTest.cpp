/*
 * Drives the hidden main form with window messages and checks what it answers, calls and frees. A
 * request's number selects its handling, WPARAM names the caller's window and LPARAM usually
 * carries a far pointer or block handle. The form decodes this into a FormCall for a registered
 * opener, or passes synchronous numbers to a registered handler. When no opener succeeds, most
 * form requests get an immediate 3025 reply. Received() collects replies and errors_ collects
 * reported exceptions. Program parameters, INI files and a replacement heap are set up before the
 * form is constructed.
 */
#include "Fixture.h"

#include "platform/win16/FarPointer.h"

#include <cstring>
#include <random>

namespace {

using kelvo::FormCall;
using kelvo::KeptFormKind;
using kelvo::THiddenMainForm;
using svctest::Msg;
namespace msg = kelvo::msg;

// Adds a helper that turns bytes into a global block. The tests combine its handle with an offset
// through MakeFarPointer, the shape in which a caller passes a record or string.
class DispatchTest : public svctest::ServiceFixture {
 protected:
  // A block holding bytes, as a caller passes its request record.
  win16::HGLOBAL Block(const void* data, std::size_t size) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE, static_cast<uint32_t>(size));
    std::memcpy(win16::GlobalLock(h), data, size);
    win16::GlobalUnlock(h);
    return h;
  }
};

TEST_F(DispatchTest, WindowIsFoundByModuleAndCaption) {
  THiddenMainForm f;
  EXPECT_NE(f.Handle(), 0);
  EXPECT_EQ(win16::GetWindowText(f.Handle()), "tarvo Stammdaten");
  EXPECT_EQ(win16::GetWindowModuleName(f.Handle()), "QUELM");
  EXPECT_FALSE(f.TestMode);
  // Without the test switch the window exists but is disabled; the modal requests enable it only
  // while their opener runs.
  EXPECT_FALSE(f.WindowEnabled());
}

TEST_F(DispatchTest, TestModeFromAnyParameterPosition) {
  // The switch stands last and in lower case here; another test below passes it as "/M".
  kelvo::SetProgramParams({"a.ini", "x", "/m"});
  THiddenMainForm f;
  EXPECT_TRUE(f.TestMode);
  EXPECT_TRUE(f.WindowEnabled());
}

TEST_F(DispatchTest, NumberMasksFromTheMainIni) {
  // The file has to exist before the form is constructed, as the masks are checked right
  // afterwards without any reload.
  WriteFile(prog_ + "/tarvo.INI",
            "[Konstanten]\r\nFormatRechnungNr=jjmm-nnnn\r\nFormatTextNr=nnnnnnnnnnnnnnnnnnnnb\r\n"
            "FormatNachkalkNr=NK\xA7nnnnnnnnnnnn\xA7\xA7\r\n");
  THiddenMainForm f;
  // None of the three keys in the file sets this mask, so it shows the built-in default.
  EXPECT_EQ(f.NumberMasks[0], "nnnnnb/jj");
  EXPECT_EQ(f.NumberMasks[3], "jjmm-nnnn");
  EXPECT_EQ(f.NumberMasks[5], "jjmm-nnnn");  // credit notes share the invoice mask
  // The 20 digits and the trailing 'b' of the file are cut to 15 characters.
  EXPECT_EQ(f.NumberMasks[6], "nnnnnnnnnnnnnnn");
  // 15 characters, not 15 bytes of their UTF-8 form.
  EXPECT_EQ(f.NumberMasks[7], "NK§nnnnnnnnnnnn");
}

// What a request without an opener answers (every form not built yet).
TEST_F(DispatchTest, UnservedRequestsAnswerAsAFormThatCannotBeCreated) {
  THiddenMainForm f;
  std::vector<uint16_t> formRequests = {3035, 3036, 3037, 3038, 3039, 3040, 3044, 3045, 3046, 3047, 3048,
                                        3050, 3051, 3052, 3054, 3055, 3056, 3057, 3064, 3110};
  for (uint16_t n : formRequests) {
    win16::PostMessage(f.Handle(), n, Client(), 0);
    // The reply carries the request's number in its last parameter, so a caller can tell which
    // request failed. Each round expects exactly one message, so Received() must also remove what
    // it returns.
    EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, n}})) << n;
  }
  // 3105: not stored, the block goes back to its owner.
  win16::HGLOBAL doc = win16::GlobalAlloc(win16::GMEM_DDESHARE, 412);
  // The low word is the block's handle. The answer returns the bare handle without the high word,
  // and the block must still be allocated afterwards. 412 is the size of TDokumentUebernahme.
  win16::PostMessage(f.Handle(), 3105, Client(), static_cast<win16::LPARAM>(0x00010000u | doc));
  EXPECT_EQ(Received(), (std::vector<Msg>{{3105, 0, doc}}));
  EXPECT_EQ(win16::GlobalSize(doc), 412u);
  // 3106: the request block is freed, the answer carries no block.
  win16::HGLOBAL key = win16::GlobalAlloc(win16::GMEM_DDESHARE, 101);
  win16::PostMessage(f.Handle(), 3106, Client(), key);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3106, 0, 0}}));
  // A size of 0 means that the handle no longer refers to a block, so the service has freed it.
  EXPECT_EQ(win16::GlobalSize(key), 0u);
  // A handle that cannot be a request block is left alone.
  win16::HGLOBAL small = win16::GlobalAlloc(win16::GMEM_DDESHARE, 8);
  win16::PostMessage(f.Handle(), 3106, Client(), small);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3106, 0, 0}}));
  EXPECT_EQ(win16::GlobalSize(small), 8u);
  // 3115 without an address form: nothing.
  win16::PostMessage(f.Handle(), 3115, Client(), 0);
  EXPECT_TRUE(Received().empty());
}

TEST_F(DispatchTest, JournalTransferFreesOnlyTheSendersOwnBlock) {
  auto heap = std::make_shared<svctest::ForeignHeap>();
  // Installed before the form and before any block is allocated, so that all handles in this test
  // come from the same heap.
  win16::SetGlobalHeap(heap);
  THiddenMainForm f;
  // Has the same size as the sender's own block below, so size alone cannot decide; only ownership
  // separates the one kept from the one freed.
  const win16::HGLOBAL foreign = heap->AllocForeign(101);
  win16::PostMessage(f.Handle(), 3106, Client(), foreign);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3106, 0, 0}}));
  EXPECT_EQ(win16::GlobalSize(foreign), 101u) << "another program's live block";
  const win16::HGLOBAL own = win16::GlobalAlloc(win16::GMEM_DDESHARE, 101);
  win16::PostMessage(f.Handle(), 3106, Client(), own);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3106, 0, 0}}));
  EXPECT_EQ(win16::GlobalSize(own), 0u);
}

TEST_F(DispatchTest, OpenersGetTheDecodedRequest) {
  THiddenMainForm f;
  std::vector<FormCall> calls;
  for (uint16_t n : {3035, 3044, 3048, 3051, 3052, 3057, 3064})
    kelvo::Services().SetOpener(n, [&](const FormCall& c) {
      calls.push_back(c);
      return true;
    });
  kelvo::TFormRequest r;
  r.Caption = "Kunde wählen";
  r.IniName = "D:\\KELVO\\TARVO.INI";
  r.SelectMode = 1;
  auto bytes = r.ToBytes();
  // One block serves all seven requests, so decoding must not free it: the later calls would then
  // arrive without a record.
  win16::HGLOBAL h = Block(bytes.data(), bytes.size());
  for (uint16_t n : {3035, 3044, 3048, 3051, 3052, 3057, 3064})
    win16::PostMessage(f.Handle(), n, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0)));
  EXPECT_TRUE(Received().empty());  // the openers answer themselves
  ASSERT_EQ(calls.size(), 7u);
  // Expected DocType in the order of the numbers above. For 3044, 3048 and 3051 it equals the
  // number minus 3044, giving 0, 4 and 7; the others have none and report -1.
  const int types[] = {-1, 0, 4, 7, -1, -1, -1};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i].Request.has_value());
    EXPECT_EQ(*calls[i].Request, r);
    EXPECT_EQ(calls[i].Caller, Client());
    EXPECT_EQ(calls[i].Service, &f);
    EXPECT_EQ(calls[i].DocType, types[i]);
    // Both pointers in the record are zero, which must arrive as no value and not as an empty
    // string.
    EXPECT_FALSE(calls[i].FilterText.has_value());
    EXPECT_FALSE(calls[i].KundeNr.has_value());
  }
}

// The record's own far pointers are read while the request is served, so
// that no opener reads the caller's memory: Windows characters, the
// capacity of each string, and pointers that lead nowhere.
TEST_F(DispatchTest, OpenersGetTheStringsBehindTheRecordsPointers) {
  THiddenMainForm f;
  std::vector<FormCall> calls;
  kelvo::Services().SetOpener(3036, [&](const FormCall& c) {
    calls.push_back(c);
    return true;
  });
  // Two strings with length bytes: nine characters at offset 0 and ten at offset 10, 21 bytes in
  // all. KundeNr is limited to eight characters, so "0001234567" arrives as "00012345". At offset
  // 20 the final '7' (0x37) would be taken as length 55, which runs past the block.
  const char strings[] = "\x09" "NAME='M\xFC'" "\x0A" "0001234567";
  win16::HGLOBAL s = Block(strings, sizeof strings - 1);
  struct Case {
    uint32_t filter, kunde;
    std::optional<std::string> wantFilter, wantKunde;
  } cases[] = {
      {win16::MakeFarPointer(s, 0), win16::MakeFarPointer(s, 10), "NAME='Mü'", "00012345"},
      {0, 0, std::nullopt, std::nullopt},
      {win16::MakeFarPointer(s, 20), 0xFFFF0000u, std::nullopt, std::nullopt},  // past the end, no block
  };
  for (const Case& c : cases) {
    kelvo::TFormRequest r;
    r.FilterText = c.filter;
    r.KundeNr = c.kunde;
    auto bytes = r.ToBytes();
    win16::HGLOBAL h = Block(bytes.data(), bytes.size());
    calls.clear();
    // Dispatch is called directly, so the opener has already run when the next line looks at
    // calls.
    f.Dispatch(3036, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0)));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].FilterText, c.wantFilter);
    EXPECT_EQ(calls[0].KundeNr, c.wantKunde);
  }
}

TEST_F(DispatchTest, OpenerThatFailsOrThrowsGetsTheImmediateReply) {
  THiddenMainForm f;
  kelvo::Services().SetOpener(3036, [](const FormCall&) { return false; });
  kelvo::Services().SetOpener(3037, [](const FormCall&) -> bool { throw std::runtime_error("Datenfehler"); });
  // Throws an int, which a handler for std::exception alone would let through.
  kelvo::Services().SetOpener(3038, [](const FormCall&) -> bool { throw 42; });
  for (uint16_t n : {3036, 3037, 3038}) {
    win16::PostMessage(f.Handle(), n, Client(), 0);
    EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, n}}));
  }
  // The two exceptions were reported; returning false is an ordinary refusal and leaves no entry.
  EXPECT_EQ(errors_.size(), 2u);
}

TEST_F(DispatchTest, PositionChoiceOnBehalfOfAProgramWithoutWindow) {
  THiddenMainForm f;
  std::vector<FormCall> calls;
  for (uint16_t n : {3037, 3038, 3039})
    kelvo::Services().SetOpener(n, [&](const FormCall& c) {
      calls.push_back(c);
      return true;
    });
  // No caller together with LPARAM 1 selects the position choice: the service supplies the request
  // record itself.
  for (uint16_t n : {3037, 3038, 3039}) f.Dispatch(n, 0, 1);
  f.Dispatch(3037, 0, 2);           // an ordinary request whose pointer leads nowhere
  f.Dispatch(3037, Client(), 1);    // with a caller, 1 is no position choice
  ASSERT_EQ(calls.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(calls[i].Request.has_value());
    EXPECT_EQ(calls[i].Request->Caption, "Position auswählen");
    EXPECT_EQ(calls[i].Request->FormMode, 2);
    EXPECT_EQ(calls[i].Request->ToBytes(), THiddenMainForm::PositionChoiceRequest().ToBytes());
    // The hidden window stands in as the caller, so the reply to a position choice returns to the
    // service.
    EXPECT_EQ(calls[i].Caller, f.Handle());
  }
  EXPECT_FALSE(calls[3].Request.has_value());
  EXPECT_EQ(calls[3].Caller, 0);
  EXPECT_FALSE(calls[4].Request.has_value());
  EXPECT_EQ(calls[4].Caller, Client());
}

// Without the material form, the position choice's reply comes back to the
// hidden window, which creates the hand-over file empty.
TEST_F(DispatchTest, UnservedPositionChoiceCreatesAnEmptyHandOverFile) {
  THiddenMainForm f;
  win16::PostMessage(f.Handle(), 3037, 0, 1);
  // Called for its effect: it lets the posted request run, and with it the failure reply that the
  // service receives itself.
  Received();
  ASSERT_TRUE(std::filesystem::exists(prog_ + "/$KELVO$.INI"));
  EXPECT_EQ(ReadFile(prog_ + "/$KELVO$.INI"), "");
}

TEST_F(DispatchTest, SyncRequestsAnswerThroughTheRegistry) {
  THiddenMainForm f;
  for (uint16_t n : {3075, 3076, 3077, 3078, 3079, 3080, 3081, 3082, 3083, 3095, 3096})
    EXPECT_EQ(win16::SendMessage(f.Handle(), n, 0, 0x12345678), 0) << n;
  kelvo::Services().SetSync(3081, [](THiddenMainForm&, win16::WPARAM w, win16::LPARAM l) {
    return static_cast<win16::LRESULT>(w + l);
  });
  kelvo::Services().SetSync(3095, [](THiddenMainForm&, win16::WPARAM, win16::LPARAM) -> win16::LRESULT {
    throw std::runtime_error("Sperrkonflikt");
  });
  EXPECT_EQ(win16::SendMessage(f.Handle(), 3081, 1, 41), 42);
  // The exception must not reach the sender: the result is 0, as if no handler existed, and the
  // message goes to errors_.
  EXPECT_EQ(win16::SendMessage(f.Handle(), 3095, 0, 0), 0);
  EXPECT_EQ(errors_, (std::vector<std::string>{"Sperrkonflikt"}));
  // The registry keeps the two kinds apart: 3035 is answered by an opener and 3075 by a
  // synchronous handler, and mixing them up throws.
  EXPECT_THROW(kelvo::Services().SetSync(3035, {}), std::invalid_argument);
  EXPECT_THROW(kelvo::Services().SetOpener(3075, {}), std::invalid_argument);
}

TEST_F(DispatchTest, SwitchIniTakesTheNameBehindTheFarPointer) {
  THiddenMainForm f;
  WriteFile(prog_ + "/ANDERS.INI", "[Druckparameter]\r\nSchriftgroesse=8\r\n");
  const char name[] = "ANDERS.INI";
  // sizeof includes the terminating NUL, which this request needs to find the end of the name. The
  // bare file name is then resolved against the program directory.
  win16::HGLOBAL h = Block(name, sizeof name);
  win16::SendMessage(f.Handle(), 3029, 0, static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0)));
  EXPECT_EQ(f.MainIni->FileName(), prog_ + "/ANDERS.INI");
  EXPECT_EQ(f.TextFontSize, 8);
  // The caller's bytes are Windows characters; a long name is taken whole.
  const std::string longName = prog_ + "/" + std::string(300, 'k') + ".INI";
  const std::pair<std::string, std::string> names[] = {{"M\xDC" "LLER.INI", prog_ + "/MÜLLER.INI"},
                                                       {longName, longName}};
  for (const auto& [bytes, file] : names) {
    win16::HGLOBAL n = Block(bytes.c_str(), bytes.size() + 1);
    win16::SendMessage(f.Handle(), 3029, 0, static_cast<win16::LPARAM>(win16::MakeFarPointer(n, 0)));
    EXPECT_EQ(f.MainIni->FileName(), file);
  }
  // Returns to ANDERS.INI, so that the check after the bad pointers has a known name to compare
  // with.
  win16::SendMessage(f.Handle(), 3029, 0, static_cast<win16::LPARAM>(win16::MakeFarPointer(h, 0)));
  // No terminator inside the block, a nil pointer, garbage: the INI stays.
  const char unterminated[4] = {'A', '.', 'I', 'N'};
  win16::HGLOBAL u = Block(unterminated, sizeof unterminated);
  // The last pointer has a valid block, but offset 200 lies far behind its 11 bytes.
  for (uint32_t l : {win16::MakeFarPointer(u, 0), 0u, 0xFFFF0000u, win16::MakeFarPointer(h, 200)})
    win16::SendMessage(f.Handle(), 3029, 0, static_cast<win16::LPARAM>(l));
  EXPECT_EQ(f.MainIni->FileName(), prog_ + "/ANDERS.INI");
}

TEST_F(DispatchTest, ModalRequestsGetTheirIniNameOrDocument) {
  THiddenMainForm f;
  std::vector<FormCall> calls;
  for (uint16_t n : {3054, 3110})
    kelvo::Services().SetOpener(n, [&](const FormCall& c) {
      calls.push_back(c);
      return true;
    });
  const char pascal[] = "\x09" "KELVO.INI";
  // Ten bytes are the length byte and nine characters. The literal's NUL stays outside the block,
  // so the name must be taken by its length.
  win16::HGLOBAL s = Block(pascal, 10);
  f.Dispatch(3054, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(s, 0)));
  const char windows[] = "\x09" "K\xC4LTE.INI";
  win16::HGLOBAL ws = Block(windows, 10);
  f.Dispatch(3054, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(ws, 0)));
  kelvo::TDokumentUebernahme d;
  d.ID = "R";
  d.NAME = "0001234A";
  auto bytes = d.ToBytes();
  win16::HGLOBAL b = Block(bytes.data(), bytes.size());
  f.Dispatch(3110, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(b, 0)));
  // From offset 1 only 411 of the 412 bytes remain. The opener is still called, but without a
  // document.
  f.Dispatch(3110, Client(), static_cast<win16::LPARAM>(win16::MakeFarPointer(b, 1)));  // one byte short
  ASSERT_EQ(calls.size(), 4u);
  // value_or turns a missing name into a plain mismatch, where value() would throw and end the
  // test.
  EXPECT_EQ(calls[0].IniName.value_or("-"), "KELVO.INI");
  EXPECT_EQ(calls[1].IniName.value_or("-"), "KÄLTE.INI");  // in the program's UTF-8
  ASSERT_TRUE(calls[2].Dokument.has_value());
  EXPECT_EQ(calls[2].Dokument->NAME, "0001234A");
  EXPECT_FALSE(calls[3].Dokument.has_value());
}

TEST_F(DispatchTest, WindowIsEnabledAroundModalDialogsOutsideTestMode) {
  for (bool testMode : {false, true}) {
    kelvo::SetProgramParams(testMode ? std::vector<std::string>{"/M"} : std::vector<std::string>{});
    THiddenMainForm f;
    for (uint16_t n : {3105, 3106, 3110}) {
      bool inside = false;
      kelvo::Services().SetOpener(n, [&](const FormCall& c) -> bool {
        inside = c.Service->WindowEnabled();
        // Leaving by an exception checks that the window's former state is restored on this path
        // too. In test mode the window was enabled before and has to stay so.
        throw std::runtime_error("Abbruch");
      });
      f.Dispatch(n, Client(), 0);
      EXPECT_TRUE(inside) << n;
      EXPECT_EQ(f.WindowEnabled(), testMode) << n;
    }
  }
}

TEST_F(DispatchTest, HideAdressFormOnlyWhenItExists) {
  THiddenMainForm f;
  int hides = 0;
  kelvo::Services().SetOpener(3115, [&](const FormCall&) {
    ++hides;
    return true;
  });
  f.Dispatch(3115, 0, 0);
  // With no address form kept there is nothing to hide, so even a registered opener is not called.
  EXPECT_EQ(hides, 0);
  svctest::FormLog log;
  // A fake in the slot for kept forms is enough to make the service pass on the next request.
  f.Form(KeptFormKind::Adress).Form = std::make_unique<svctest::FakeKeptForm>(log);
  f.Dispatch(3115, 0, 0);
  EXPECT_EQ(hides, 1);
}

// Any LParam, for every number of the service, with and without a caller:
// nothing crashes (the sanitizer build checks the reads), and the service
// still answers afterwards.
TEST_F(DispatchTest, GarbageParametersNeverCrashTheService) {
  THiddenMainForm f;
  win16::HGLOBAL tiny = win16::GlobalAlloc(win16::GMEM_DDESHARE, 3);
  win16::HGLOBAL big = win16::GlobalAlloc(win16::GMEM_DDESHARE, 700);
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(4711);
  // Besides plain numbers, the list has far pointers to the first and last byte of a block (offset
  // 2 of 3, 699 of 700), one beyond the end and two bare handles. With the 40 random values this
  // makes 52 parameters, each tried with three callers.
  std::vector<uint32_t> lparams = {0,          1,          2,          0xFFFFFFFFu, 0x80000000u,
                                   win16::MakeFarPointer(tiny, 0), win16::MakeFarPointer(tiny, 2),
                                   win16::MakeFarPointer(big, 0),  win16::MakeFarPointer(big, 699),
                                   win16::MakeFarPointer(big, 0xFFFF), tiny, big};
  for (int i = 0; i < 40; ++i) lparams.push_back(rng());
  for (uint16_t n = 3020; n <= 3120; ++n) {
    if (n == msg::Shutdown || n == msg::TransferToJournal || n == msg::Reply) continue;  // those end or free
    for (uint32_t l : lparams)
      for (win16::WPARAM w : {win16::WPARAM{0}, Client(), win16::WPARAM{0xFFFF}})
        f.Dispatch(n, w, static_cast<win16::LPARAM>(l));
  }
  // Takes away the replies piled up so far, so that the final check sees only the answer to 3035.
  Received();
  EXPECT_FALSE(f.Closed());
  // None of these requests may free a block that it was merely pointed at.
  EXPECT_EQ(win16::GlobalSize(big), 700u);
  EXPECT_EQ(win16::GlobalSize(tiny), 3u);
  win16::PostMessage(f.Handle(), 3035, Client(), 0x7FFF1234);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3035}}));
}

}  // namespace
