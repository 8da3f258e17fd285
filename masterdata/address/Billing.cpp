/*
 * Keeps one info line at the billing recipient in step with an address that has just been saved.
 * WriteBillingInfo looks for the line by query, then edits it or, after the question, appends one,
 * and fills both kinds through the same assignments. Failures while writing come back as an
 * outcome with a message, and a guard returns the info table to the address's own lines on every
 * path once its controls are disabled.
 */
#include "masterdata/address/Billing.h"

#include <exception>
#include <utility>

#include "masterdata/address/AdressLogic.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"

namespace kelvo::address {

namespace {

// A column the table lacks is skipped. Text is cut to the field's size, or to 30 characters where
// the field reports none.
void Put(db::TTable& t, const char* field, const std::string& value) {
  db::TField* f = t.FindField(field);
  if (!f) return;
  f->SetAsString(CutChars(value, static_cast<std::size_t>(f->Size() > 0 ? f->Size() : 30)));
}

}  // namespace

TBillingResult WriteBillingInfo(const db::TTable& main, db::TApollo& info, const std::function<bool()>& ask) {
  TBillingResult r;
  const std::string rech = TrimmedField(main, "RECHANSCHR");
  if (charset::Utf8ToAnsi(rech).size() != 5) return r;
  const std::string kuNr = TrimmedField(main, "KU_NR");
  db::TTable& t = info.Table();
  t.DisableControls();
  // Cancels a row that was not posted before it queries again, so a failed edit or append does not
  // linger. Declining the question passes through here too.
  struct Back {
    db::TApollo& info;
    db::TTable& t;
    std::string kuNr;
    ~Back() {
      try {
        if (t.State() != db::TDataSetState::dsBrowse) t.Cancel();
        info.Query(InfoQueryExpr(kuNr));
      } catch (...) {
        // The info view shows what it can; the line itself is written or not.
      }
      t.EnableControls();
    }
  } back{info, t, kuNr};
  try {
    if (info.Query(BillingInfoQueryExpr(rech, kuNr)) > 0) {
      t.First();
      t.Edit();
      r.Outcome = TBillingOutcome::Updated;
    } else {
      // Without a callback nobody can agree, so this counts as Nein.
      if (!ask || !ask()) {
        r.Outcome = TBillingOutcome::Declined;
        return r;
      }
      t.Append();
      // Set ahead of the post; the handlers below replace it if the post fails.
      r.Outcome = TBillingOutcome::Added;
    }
    Put(t, "NR", rech);
    Put(t, "FELD1", kuNr);
    Put(t, "FELD2", TrimmedField(main, "FA_TITEL"));
    std::string contact = TrimmedField(main, "HERRFRAU");
    const std::string ansprech = TrimmedField(main, "ANSPRECH");
    // The blank goes in only between two filled parts: "Frau" and "Meier" give "Frau Meier", one
    // part alone stays as it is.
    if (!contact.empty() && !ansprech.empty()) contact += " ";
    contact += ansprech;
    Put(t, "FELD3", contact);
    Put(t, "FELD4", TrimmedField(main, "TEL"));
    // The line belongs to the billing recipient, not to the address shown.
    auto beforePost = std::move(t.BeforePost);
    t.BeforePost = nullptr;
    try {
      t.Post();
    } catch (...) {
      // The handler has to be back before the exception travels on, or later info lines would be
      // posted without it.
      t.BeforePost = std::move(beforePost);
      throw;
    }
    t.BeforePost = std::move(beforePost);
  } catch (const db::ELockError&) {
    r.Outcome = TBillingOutcome::Locked;
    r.Message = kLockMessage;
  } catch (const std::exception& e) {
    r.Outcome = TBillingOutcome::Failed;
    r.Message = e.what();
  }
  return r;
}

}  // namespace kelvo::address
