/*
 * Ticks the hidden main form's close timer by hand and sends it shutdown requests, checking when
 * kept forms and table sets are freed and when the program may end. The tests put fakes straight
 * into the form and table-set slots and set the idle counts an opener would set; the fakes record
 * closing and destruction in counters owned by the test. One call of the timer method is one tick,
 * so no real time passes. Shutdown requests arrive by queue, by dispatch or by direct call, some
 * of them from inside a running opener or a form's close callback. After a refusal a new request
 * has to succeed once nothing shows.
 */
#include "Fixture.h"

#include <optional>

namespace {

using kelvo::KeptFormKind;
using kelvo::THiddenMainForm;
using svctest::FakeKeptForm;
using svctest::FakeTableSet;
using svctest::FormLog;

class IdleTimerTest : public svctest::ServiceFixture {};

// Ticks until the form is gone, at most limit; -1 when it survives.
int TicksUntilFreed(THiddenMainForm& f, KeptFormKind k, int limit) {
  // Counting starts at 1 so that the freeing tick is included: a form with a count of 30 gives 30,
  // not 29.
  for (int t = 1; t <= limit; ++t) {
    f.Timer_CloseTimer();
    if (!f.Form(k).Form) return t;
  }
  return -1;
}

TEST_F(IdleTimerTest, HiddenFormsAreFreedAfterTheirCount) {
  struct Case {
    KeptFormKind kind;
    bool showing;
    bool selectMode;
    int freedAfter;  // -1: kept
  } cases[] = {
      {KeptFormKind::Adress, false, false, 30},   {KeptFormKind::Floskel, false, false, 30},
      {KeptFormKind::Dokument, false, false, 60}, {KeptFormKind::TextDok, false, false, 30},
      {KeptFormKind::Material, true, false, -1},  // a visible form keeps its count
      {KeptFormKind::Adress, false, true, -1},    // the address form in select mode
      {KeptFormKind::Floskel, false, true, 30},   // select mode matters for the address form only
  };
  for (const Case& c : cases) {
    THiddenMainForm f;
    FormLog log;
    f.Form(c.kind).Form = std::make_unique<FakeKeptForm>(log, c.showing, c.selectMode);
    f.Form(c.kind).IdleCount = kelvo::KeptFormIdleSeconds(c.kind);
    // The limit of 100 lies well above the longest count of 60, so -1 means the form is kept and
    // not merely late.
    EXPECT_EQ(TicksUntilFreed(f, c.kind, 100), c.freedAfter) << static_cast<int>(c.kind);
    if (c.freedAfter > 0) {
      EXPECT_EQ(log.closed, 1);
      EXPECT_EQ(log.destroyed, 1);
      EXPECT_EQ(f.Form(c.kind).IdleCount, 0);
    } else {
      // The count is still at its full value after 100 ticks: such a form is passed over, not
      // counted down and then spared.
      EXPECT_EQ(f.Form(c.kind).IdleCount, kelvo::KeptFormIdleSeconds(c.kind));
      EXPECT_EQ(log.closed, 0);
    }
  }
}

TEST_F(IdleTimerTest, ARequestInBetweenRestartsTheCountAndAShownFormPausesIt) {
  THiddenMainForm f;
  FormLog log;
  auto form = std::make_unique<FakeKeptForm>(log);
  // Ownership moves into the slot below, but the object stays where it is, so this pointer can
  // switch its visibility until the timer frees the form.
  FakeKeptForm* raw = form.get();
  f.Form(KeptFormKind::Material).Form = std::move(form);
  f.Form(KeptFormKind::Material).IdleCount = 30;
  for (int i = 0; i < 20; ++i) f.Timer_CloseTimer();
  EXPECT_EQ(f.Form(KeptFormKind::Material).IdleCount, 10);
  f.Form(KeptFormKind::Material).IdleCount = 30;  // what the opener does
  raw->SetShowing(true);
  for (int i = 0; i < 50; ++i) f.Timer_CloseTimer();
  EXPECT_EQ(f.Form(KeptFormKind::Material).IdleCount, 30);
  raw->SetShowing(false);
  // A full 30 ticks are needed again: neither the 20 ticks before the restart nor the 50 while the
  // form was showing are charged to it.
  EXPECT_EQ(TicksUntilFreed(f, KeptFormKind::Material, 100), 30);
}

TEST_F(IdleTimerTest, TableSetsAreReleasedWhenTheirCountEnds) {
  THiddenMainForm f;
  int released = 0;
  f.TableSet(0).Set = std::make_unique<FakeTableSet>(released);
  f.TableSet(0).IdleCount = 10;
  f.TableSet(7).Set = std::make_unique<FakeTableSet>(released);
  f.TableSet(7).IdleCount = 0;  // no count: kept until the end
  // Nine ticks take the count from 10 to 1, and the tenth releases the set. A set that starts at 0
  // is not counted at all, so it must not be mistaken for one that has run out.
  for (int i = 0; i < 9; ++i) f.Timer_CloseTimer();
  EXPECT_EQ(released, 0);
  f.Timer_CloseTimer();
  EXPECT_EQ(released, 1);
  EXPECT_EQ(f.TableSet(0).Set, nullptr);
  EXPECT_NE(f.TableSet(7).Set, nullptr);
}

TEST_F(IdleTimerTest, BusyFlagsStopEveryCount) {
  for (bool journal : {true, false}) {
    THiddenMainForm f;
    int released = 0;
    FormLog log;
    f.TableSet(5).Set = std::make_unique<FakeTableSet>(released);
    // With a count of 1 a single unhindered tick would release the set, so surviving five ticks
    // shows that the flag stops the counting.
    f.TableSet(5).IdleCount = 1;
    f.Form(KeptFormKind::Dokument).Form = std::make_unique<FakeKeptForm>(log);
    f.Form(KeptFormKind::Dokument).IdleCount = 1;
    (journal ? f.JournalBusy : f.StorageBusy) = true;
    // Cleared first so that the check below proves the timer method still notes its ticks while a
    // busy flag holds up the counts.
    f.TimerTicked = false;
    for (int i = 0; i < 5; ++i) f.Timer_CloseTimer();
    EXPECT_TRUE(f.TimerTicked);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(log.destroyed, 0);
    f.JournalBusy = f.StorageBusy = false;
    f.Timer_CloseTimer();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(log.destroyed, 1);
  }
}

TEST_F(IdleTimerTest, BusyFlagsAreClearedOnEveryWayOutOfTheirRequests) {
  for (uint16_t n : {kelvo::msg::LaOrt, kelvo::msg::TransferToJournal}) {
    for (int mode : {0, 1, 2}) {  // answers, refuses, throws
      THiddenMainForm f;
      bool seen = false;
      kelvo::Services().SetOpener(n, [&](const kelvo::FormCall& c) {
        // The flag can only be observed from inside the opener, as it is down again once the
        // dispatch returns. The storage request raises one flag, the journal request the other.
        seen = n == kelvo::msg::LaOrt ? c.Service->StorageBusy : c.Service->JournalBusy;
        // The exception must not leave the dispatch; it ends up as a text at the error reporter.
        if (mode == 2) throw std::runtime_error("Tabelle LAORT kann nicht geöffnet werden");
        return mode == 0;
      });
      f.Dispatch(n, Client(), 0);
      EXPECT_TRUE(seen) << n << " " << mode;
      EXPECT_FALSE(f.StorageBusy) << n << " " << mode;
      EXPECT_FALSE(f.JournalBusy) << n << " " << mode;
    }
  }
  // Two requests with one throwing pass each give two reports; a plain refusal reports nothing.
  EXPECT_EQ(errors_.size(), 2u);
}

class ShutdownTest : public svctest::ServiceFixture {};

TEST_F(ShutdownTest, EndsWhenNoFormShowsAndClosesEveryKeptForm) {
  THiddenMainForm f;
  FormLog a, d;
  f.Form(KeptFormKind::Adress).Form = std::make_unique<FakeKeptForm>(a);
  // Select mode alone, without the form showing, does not hold up a shutdown.
  f.Form(KeptFormKind::Dokument).Form = std::make_unique<FakeKeptForm>(d, false, true);
  win16::PostMessage(f.Handle(), kelvo::msg::Shutdown, 0, 0);
  Received();
  EXPECT_TRUE(f.Closed());
  EXPECT_EQ(a.closed, 1);
  EXPECT_EQ(a.destroyed, 1);
  EXPECT_EQ(d.destroyed, 1);
}

TEST_F(ShutdownTest, RefusedWhileAFormShowsAndExaminedAfreshLater) {
  THiddenMainForm f;
  FormLog a, m;
  auto adr = std::make_unique<FakeKeptForm>(a, true);
  FakeKeptForm* raw = adr.get();
  f.Form(KeptFormKind::Adress).Form = std::move(adr);
  f.Form(KeptFormKind::Material).Form = std::make_unique<FakeKeptForm>(m);
  f.Shutdown();
  EXPECT_FALSE(f.Closed());
  // A refused shutdown closes nothing, not even the hidden material form, so the visible form is
  // looked for before any closing starts.
  EXPECT_EQ(a.closed + m.closed, 0);
  raw->SetShowing(false);
  f.Shutdown();
  EXPECT_TRUE(f.Closed());
  EXPECT_EQ(a.destroyed + m.destroyed, 2);
}

// A request that runs a nested loop (a modal dialog) counts as a form
// showing: a 3024 from another program that ends meanwhile is refused.
TEST_F(ShutdownTest, RefusedUnderTheNestedLoopOfARunningRequest) {
  for (uint16_t n : {kelvo::msg::SupplierCD, kelvo::msg::KontoModal, kelvo::msg::LaOrt, kelvo::msg::Lieferant,
                     kelvo::msg::Konto, kelvo::msg::StoreDokument, kelvo::msg::TransferToJournal, kelvo::msg::DokBuch}) {
    THiddenMainForm f;
    // Starts as true so that the test also fails if the opener is never called.
    bool closedInside = true;
    kelvo::Services().SetOpener(n, [&](const kelvo::FormCall& c) {
      // Posting and then pumping here delivers the shutdown while the outer dispatch is still on
      // the stack, as a modal dialog's own message loop would.
      win16::PostMessage(c.Service->Handle(), kelvo::msg::Shutdown, 0, 0);
      win16::ProcessPostedMessages();  // the dialog's loop
      closedInside = c.Service->Closed();
      return true;
    });
    f.Dispatch(n, Client(), 0);
    EXPECT_FALSE(closedInside) << n;
    EXPECT_FALSE(f.AnyFormShowing()) << n;
    // The refused request is not remembered and carried out later; the program ends only on this
    // new one.
    f.Dispatch(kelvo::msg::Shutdown, 0, 0);
    EXPECT_TRUE(f.Closed()) << n;
  }
}

TEST_F(ShutdownTest, ASecondShutdownWhileTheFirstClosesFormsReturnsAtOnce) {
  struct CountingForm : THiddenMainForm {
    int closes = 0;
    void CloseWindow() override {
      ++closes;
      THiddenMainForm::CloseWindow();
    }
  } f;
  FormLog a, b;
  auto first = std::make_unique<FakeKeptForm>(a);
  // Stays at -1 if the callback never runs, which keeps that case apart from the expected 0.
  int nestedSeen = -1;
  first->onClose = [&] {
    f.Dispatch(kelvo::msg::Shutdown, 0, 0);  // closing dispatches messages
    nestedSeen = f.closes;
  };
  f.Form(KeptFormKind::Adress).Form = std::move(first);
  f.Form(KeptFormKind::TextDok).Form = std::make_unique<FakeKeptForm>(b);
  f.Dispatch(kelvo::msg::Shutdown, 0, 0);
  // The inner request returned without closing the window; the outer one then finishes both forms
  // and closes it exactly once.
  EXPECT_EQ(nestedSeen, 0);
  EXPECT_EQ(f.closes, 1);
  EXPECT_EQ(a.destroyed + b.destroyed, 2);
}

// A request served while the kept forms are being closed shows its form
// again (or opens a dialog): the program stays with it.
TEST_F(ShutdownTest, AFormShownWhileTheOthersCloseKeepsTheProgram) {
  for (bool dialog : {false, true}) {
    THiddenMainForm f;
    FormLog a, j, shown;
    // Held outside the callback so that the simulated dialog stays open after the close callback
    // returns, until it is reset below.
    std::optional<THiddenMainForm::NestedLoop> loop;
    auto first = std::make_unique<FakeKeptForm>(a);
    first->onClose = [&] {
      if (dialog) {
        loop.emplace(f);
      } else {
        // The slot has to be empty by the time a form's Close runs: otherwise this assignment
        // would destroy the form whose callback is executing.
        f.Form(KeptFormKind::Adress).Form = std::make_unique<FakeKeptForm>(shown, true);
      }
    };
    f.Form(KeptFormKind::Adress).Form = std::move(first);
    f.Form(KeptFormKind::Jumbo).Form = std::make_unique<FakeKeptForm>(j);
    f.Dispatch(kelvo::msg::Shutdown, 0, 0);
    EXPECT_FALSE(f.Closed()) << dialog;
    // The shutdown still finishes closing both old forms; only the end of the program is called
    // off, and the newly shown form is left alone.
    EXPECT_EQ(a.destroyed + j.destroyed, 2) << dialog;
    EXPECT_EQ(shown.destroyed, 0) << dialog;
    loop.reset();
    // In the dialog pass the slot is empty and there is nothing to hide; in the other pass the new
    // form must be hidden or it would block the next request too.
    if (auto& s = f.Form(KeptFormKind::Adress).Form) static_cast<FakeKeptForm&>(*s).SetShowing(false);
    f.Dispatch(kelvo::msg::Shutdown, 0, 0);  // examined afresh
    EXPECT_TRUE(f.Closed()) << dialog;
  }
}

TEST_F(ShutdownTest, NestedLoopGuardMarksAnyCode) {
  THiddenMainForm f;
  {
    // The guard counts as a showing form for exactly this scope, with no form in any slot; its
    // destructor lifts the block.
    THiddenMainForm::NestedLoop loop(f);
    EXPECT_TRUE(f.AnyFormShowing());
    f.Shutdown();
    EXPECT_FALSE(f.Closed());
  }
  EXPECT_FALSE(f.AnyFormShowing());
}

}  // namespace
