// Every form QUELM serves, the way the suite's programs reach them: one real
// QUELM on a virtual display for the whole table; for each form the request
// as a program posts it, the window, a screenshot, Esc as the user closes
// it, and the one reply 3025 (0, request) the form owes its caller. Then the
// same request twice (the second while the form shows: the form is re-used,
// the first caller gets its reply at once) and with a short, garbage
// record or a pointer to nothing. QUELM must run on and report no fault on
// its standard error.
#include "tests/support/E2e.h"

#include "apps/quelm/Forms.h"
#include "core/records/Records.h"
#include "core/service/Requests.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FormCase {
  uint16_t Request;
  const char* Title;  // regular expression on the window's title
  bool IniNameOnly;   // LParam: the length-prefixed main INI name (3054 - 3056)
  bool Modal;         // a modal form made per call: a second call shows a second form on top
  uint16_t Answer = 0;  // LParam of the reply when the form closes; 0: the request number
  uint16_t Reply() const { return Answer != 0 ? Answer : Request; }
};

// The default captions of the forms.
const FormCase kForms[] = {
    {3035, "^tarvo - Adressen$", false, false},
    {3036, "^tarvo - Floskeln$", false, false},
    {3037, "^tarvo - Materialstamm$", false, false},
    {3038, "^tarvo - Leistungsstamm$", false, false},
    {3039, "^tarvo - Jumbostamm$", false, false},
    {3044, "^tarvo - Projekte$", false, false},
    {3045, "^tarvo - Angebote$", false, false},
    {3046, "^tarvo - Auftragsbestätigungen$", false, false},
    {3047, "^tarvo - Rechnungen$", false, false},
    {3048, "^tarvo - Bestellungen$", false, false},
    {3050, "^tarvo - Projektübersicht$", false, false},
    {3051, "^tarvo - Nachkalkulationen$", false, false},
    {3052, "^tarvo - Textdokumente$", false, false},
    {3054, "^tarvo - Konten$", true, true},
    {3056, "^tarvo - Lieferanten$", true, true},
    {3057, "^tarvo - Textdokumente$", false, false, 3052},  // the picker answers 3052 whatever opened it
    {3064, "^tarvo - Konten$", false, true},
};

// What on QUELM's standard error means a fault.
std::optional<std::string> FaultIn(const std::string& err) {
  for (const char* sign : {"Assertion", "assert", "Fehler", "AddressSanitizer", "LeakSanitizer", "runtime error:",
                           "terminate called", "Segmentation", "nicht geöffnet", "QUELM: Anforderung"})
    if (err.find(sign) != std::string::npos) return std::string(sign);
  return std::nullopt;
}

std::vector<uint8_t> RequestBytes(const std::string& mainIni) {
  kelvo::TFormRequest r;
  r.IniName = mainIni;
  const auto b = r.ToBytes();
  return {b.begin(), b.end()};
}

class FormsSmoke {
 public:
  explicit FormsSmoke(testsupport::E2e& e) : e_(e) {}

  bool Post(const FormCase& f) {
    if (f.IniNameOnly) return e_.PostPString(f.Request, e_.MainIni());
    return e_.Post(f.Request, RequestBytes(e_.MainIni()));
  }

  // The visible windows with the title.
  std::vector<std::string> Visible(const std::string& title) {
    std::string out;
    std::vector<std::string> ids;
    if (e_.Run({"xdotool", "search", "--onlyvisible", "--name", title}, &out, 5000) != 0) return ids;
    std::stringstream lines(out);
    std::string id;
    while (std::getline(lines, id))
      if (!id.empty()) ids.push_back(id);
    return ids;
  }

  // Saves the window once it has painted: a picture that is not one colour
  // and the same twice running (a window just mapped is still black).
  bool Shot(const std::string& win, const std::string& name) {
    const std::string file = testsupport::E2e::ScreenshotDir() + "/" + name + ".png";
    QImage last;
    return e_.WaitUntil(
        [&] {
          if (!e_.Screenshot(win, file)) return false;
          QImage now(QString::fromStdString(file));
          if (now.isNull()) return false;
          bool one = true;
          const QRgb first = now.pixel(0, 0);
          for (int y = 0; one && y < now.height(); y += 3)
            for (int x = 0; one && x < now.width(); x += 3) one = now.pixel(x, y) == first;
          const bool settled = !one && now == last;
          last = now;
          return settled;
        },
        "a painted window for " + name);
  }

  bool HasReply(uint16_t n) const {
    const auto& r = e_.Replies();
    return std::any_of(r.begin(), r.end(), [&](const testsupport::E2eReply& x) {
      return x.Message == 3025 && x.LParam == n;
    });
  }

  // The replies that are left over (none should be).
  std::string Leftovers() const {
    std::string s;
    for (const auto& r : e_.Replies())
      s += " (" + std::to_string(r.Message) + ", " + std::to_string(r.WParam) + ", " + std::to_string(r.LParam) + ")";
    return s;
  }

  // Closes the window as a user does and expects the reply it owes.
  void CloseAndExpectReply(const FormCase& f, const std::string& win) {
    ASSERT_TRUE(e_.Key(win, "Escape")) << e_.Error();
    ExpectEmptyReply(f);
    EXPECT_TRUE(e_.WaitWindowGone(f.Title)) << e_.Error();
  }

  void ExpectEmptyReply(const FormCase& f) {
    const auto reply = e_.WaitReply(f.Reply());
    ASSERT_TRUE(reply) << e_.Error();
    EXPECT_EQ(reply->WParam, 0u);
    EXPECT_TRUE(reply->Block.empty());
  }

 private:
  testsupport::E2e& e_;
};

TEST(QuelmFormsSmoke, EveryFormOpensShowsAndClosesWithItsReply) {
  // The registry QUELM is built with.
  quelm::RegisterFormOpeners();
  std::vector<FormCase> forms;
  for (const FormCase& f : kForms)
    if (kelvo::Services().Opener(f.Request) != nullptr) forms.push_back(f);
  for (uint16_t n = kelvo::msg::First; n <= kelvo::msg::Last; ++n) {
    if (!kelvo::IsOpenerRequest(n) || kelvo::Services().Opener(n) == nullptr || n == kelvo::msg::HideAdressForm)
      continue;
    if (std::none_of(std::begin(kForms), std::end(kForms), [&](const FormCase& f) { return f.Request == n; }))
      std::printf("request %u has an opener but no line in this table\n", static_cast<unsigned>(n));
  }
  ASSERT_FALSE(forms.empty());

  testsupport::E2eOptions options;
  options.TimeoutMs = 20000;
  testsupport::E2e e(options);
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  FormsSmoke s(e);

  for (const FormCase& f : forms) {
    SCOPED_TRACE("request " + std::to_string(f.Request));
    ASSERT_TRUE(e.Replies().empty()) << "left over:" << s.Leftovers();

    const std::string name = "smoke-" + std::to_string(f.Request);

    // Opened, seen, closed: one reply.
    ASSERT_TRUE(s.Post(f)) << e.Error();
    auto win = e.WaitWindow(f.Title);
    ASSERT_TRUE(win) << e.Error();
    EXPECT_TRUE(s.Shot(*win, name)) << e.Error();
    EXPECT_FALSE(s.HasReply(f.Reply())) << "answered while it shows";
    s.CloseAndExpectReply(f, *win);
    if (::testing::Test::HasFatalFailure()) return;

    // Asked again while it shows. A kept form is re-used: the first caller
    // has its reply at once, the form shows for the second. A modal form
    // shows a second one on top; each answers when it closes.
    ASSERT_TRUE(s.Post(f)) << e.Error();
    win = e.WaitWindow(f.Title);
    ASSERT_TRUE(win) << e.Error();
    ASSERT_TRUE(s.Post(f)) << e.Error();
    if (f.Modal) {
      std::vector<std::string> both;
      ASSERT_TRUE(e.WaitUntil([&] { return (both = s.Visible(f.Title)).size() == 2; }, "two forms")) << e.Error();
      const std::string top = both[0] == *win ? both[1] : both[0];
      EXPECT_TRUE(s.Shot(top, name + "-second")) << e.Error();
      ASSERT_TRUE(e.Key(top, "Escape")) << e.Error();
      s.ExpectEmptyReply(f);
      ASSERT_TRUE(e.WaitUntil([&] { return s.Visible(f.Title).size() == 1; }, "the second form gone")) << e.Error();
    } else {
      s.ExpectEmptyReply(f);
      if (::testing::Test::HasFatalFailure()) return;
      win = e.WaitWindow(f.Title);
      ASSERT_TRUE(win) << e.Error();
      EXPECT_TRUE(s.Shot(*win, name + "-second")) << e.Error();
    }
    if (::testing::Test::HasFatalFailure()) return;
    s.CloseAndExpectReply(f, *win);
    if (::testing::Test::HasFatalFailure()) return;

    // A short block of garbage, then a far pointer to no block at all: the
    // form opens as for a request without a record, or the request is
    // answered at once.
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(dangling ? "a far pointer to no block" : "a short block");
      ASSERT_TRUE(dangling ? e.PostRaw(f.Request, 0x7FF00010) : e.Post(f.Request, {0xFF, 0x7F, 0x00, 0x41}))
          << e.Error();
      std::vector<std::string> shown;
      ASSERT_TRUE(e.WaitUntil(
          [&] {
            if (s.HasReply(f.Reply())) return true;
            shown = s.Visible(f.Title);
            return !shown.empty();
          },
          "the window or the reply after a garbage record"))
          << e.Error();
      if (!shown.empty()) {
        if (!dangling) EXPECT_TRUE(s.Shot(shown[0], name + "-garbage")) << e.Error();
        s.CloseAndExpectReply(f, shown[0]);
      } else {
        s.ExpectEmptyReply(f);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }

    ASSERT_TRUE(e.QuelmRuns()) << e.QuelmStderr();
    const std::string err = e.QuelmStderr();
    EXPECT_FALSE(FaultIn(err)) << err;
  }
  EXPECT_TRUE(e.Replies().empty()) << "left over:" << s.Leftovers();
  EXPECT_TRUE(e.QuelmRuns());
  std::printf("forms opened: %zu\nQUELM's standard error:\n%s", forms.size(), e.QuelmStderr().c_str());
}

}  // namespace
