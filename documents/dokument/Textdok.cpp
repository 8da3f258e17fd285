/*
 * Runs the pick list of text documents for a calling window. ShowTextDokForm takes the kept form
 * from its slot and hands it the request; Open stores the caller, caption and read-only state,
 * shows the list, then narrows and positions it. The sorts, seeks and display texts all work on
 * the current row of Table_Main, so whatever moves that row decides what ButtonOkClick posts. The
 * form is reused between requests, hence state left by the last one is reset on the way in.
 */
#include "documents/dokument/Textdok.h"

#include <cstdio>
#include <exception>

#include "core/docregister/DocRegister.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "documents/dokument/KeptDocForm.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/dataset/Field.h"

namespace kelvo::docs {

namespace msg = ::suitelink::msg;

TTextDokForm::TTextDokForm() : TDocListForm("TTextDokForm", msg::TextDok2, msg::TextDok) {
  HelpFileName = dos::ProgramDir() + "/TEXT.HLP";
  auto calc = [this](const char* name, int width, const char* label, std::function<std::string(db::TTable&)> text) {
    auto& f = Table_Main.AddField<db::TStringField>(name, width, db::TFieldKind::fkCalculated);
    f.SetDisplayLabel(label);
    f.SetDisplayWidth(width);
    // The text is built from the sender's own dataset each time it is asked for, so it follows the
    // row being drawn and nothing is stored.
    f.OnGetText = [text](db::TField& sender, std::string& out, bool) { out = text(*sender.DataSet()); };
  };
  auto str = [](db::TTable& t, const char* f) { return t.FieldByName(f).AsString(); };
  // FMasks is read through this on each call, not copied here, so masks that change later show
  // without adding the field again.
  calc("PROJEKT", 16, "Projekt", [this, str](db::TTable& t) { return docs::ProjektText(str(t, "PROJNAME"), FMasks); });
  calc("BEZUG", 35, "abgeleitet aus",
       [this, str](db::TTable& t) { return TextBezugText(str(t, "BEZUGID"), str(t, "BEZUGNAME"), FMasks); });
  // Its own cursor on the addresses: the rows and the customer box stay.
  calc("KUNDESUCH", 16, "Kunde", [this, str](db::TTable& t) { return KundeSuch(str(t, "KUNDE")); });
  Table_Main.AfterOpen = [](db::TTable& t) {
    struct Col {
      const char* name;
      const char* label;
      int width;
    };
    const Col cols[] = {{"NAME", "Dateiname", 12}, {"KUNDE", "Kunden-Nr", 9}, {"KUNDESUCH", "Kunde", 16},
                        {"BETREFF", "Betreff", 50}, {"DATUM", "Datum", 10},   {"TYPUNDNR", "Datei", 14}};
    // All fields go dark first; PROJEKT and BEZUG therefore stay out of the grid, though their
    // texts can be asked for.
    for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).SetVisible(false);
    int index = 0;
    for (const Col& c : cols) {
      db::TField* f = t.FindField(c.name);
      // A missing field uses up no position: without KUNDESUCH, BETREFF moves from index 3 to 2
      // and no gap appears.
      if (f == nullptr) continue;
      f->SetVisible(true);
      f->SetDisplayLabel(c.label);
      f->SetDisplayWidth(c.width);
      f->SetIndex(index++);
    }
  };
}
TTextDokForm::~TTextDokForm() = default;

bool TTextDokForm::Open(const FormCall& call) {
  // Must precede SetCallerWnd: a form still open for an earlier request then gives its closing
  // answer to that caller, not to the new one.
  Hide();
  const TFormRequest* req = call.Request ? &*call.Request : nullptr;
  if (req != nullptr) LoadIni(req->IniName);
  SetCallerWnd(call.Caller);
  caption_ = req != nullptr && !req->Caption.empty() ? req->Caption : kTextDokCaption;
  DefaultCaption = caption_;
  // Picking needs a window to answer and a request that permits it; if either is absent the list
  // is for viewing only.
  SetReadOnly(call.Caller == 0 || req == nullptr || (req->Flags & TFormRequest::FlagReadOnly) != 0);
  SetService(call.Service);
  ExternalFilter = call.FilterText && !call.FilterText->empty();
  if (!Show()) return false;
  // Filter and key need the open tables, so both wait for Show; the filter comes first, so the
  // seek runs on the narrowed list.
  if (ExternalFilter) ApplyExternalFilter(*call.FilterText);
  if (req != nullptr && !req->SeekKey.empty()) PositionOnKey(req->SeekKey);
  StateChanged();
  return true;
}

bool TTextDokForm::FormShow() {
  if (!OpenTables()) return false;
  ReadMasks();
  Apollo_Main.SetOrder(kTextViewBase);
  // The new order keeps the record of order 1 current, which need not be a
  // text document: the list starts on its first row then.
  if (!Empty() && Table_Main.FieldByName("ID").AsString() != "G") Table_Main.First();
  RestoreFormState(nullptr, nullptr, nullptr);
  // A kept form may still carry these modes from its previous showing.
  kundenFilter_ = false;
  langtextMode_ = false;
  StateChanged();
  return true;
}

void TTextDokForm::FormHide() { SaveFormState(nullptr, nullptr, {}); }

void TTextDokForm::SetSortTab(int tab) {
  if (!Table_Main.Active()) return;
  Apollo_Main.SetOrder(docreg::ViewOrder(kTextViewBase, tab));
  StateChanged();
}

void TTextDokForm::SearchName(const std::string& text) {
  // The seek runs on the current order, so the matching tab is selected first; an order that
  // already fits is left alone to spare a refresh per keystroke.
  if (SortTab() != 0) SetSortTab(0);
  SoftSeekText(charset::Utf8Upper(text));
}

void TTextDokForm::SearchKunde(const std::string& text) {
  if (SortTab() != 1) SetSortTab(1);
  SoftSeekText(charset::Utf8Upper(text));
}

std::string TTextDokForm::ProjektText() const {
  if (Empty()) return {};
  return docs::ProjektText(Table_Main.FieldByName("PROJNAME").AsString(), FMasks);
}

std::string TTextDokForm::BezugText() const {
  if (Empty()) return {};
  return TextBezugText(Table_Main.FieldByName("BEZUGID").AsString(), Table_Main.FieldByName("BEZUGNAME").AsString(),
                       FMasks);
}

// Does not check for an empty list itself; ButtonOkClick does so before calling.
TDokumentUebernahme TTextDokForm::PickBlock() const {
  return docreg::BuildDokumentUebernahme(Table_Main, docreg::kHeaderOnly);
}

void TTextDokForm::ButtonOkClick() {
  // Posted before the hide, so the block reaches the caller ahead of the hide's own answer. A
  // read-only or empty list just closes.
  if (!ReadOnly && CallerWnd != 0 && !Empty()) PostBlock(PickBlock());
  Hide();
}

void TTextDokForm::ButtonCancelClick() { Hide(); }

TTextDokForm::Buttons TTextDokForm::ButtonState() const {
  Buttons b;
  const bool empty = Empty();
  b.Ok = !ReadOnly && !empty;
  b.Langtext = !empty;
  b.FilterKunde = !empty;
  b.FtsPanel = !langtextMode_ && !empty;
  return b;
}

// False means only that there is no service. A failed opening still returns true, since the
// request has been dealt with.
bool ShowTextDokForm(const FormCall& call, const TextDokFormFactory& make) {
  if (call.Service == nullptr) return false;
  KeptFormSlot& slot = call.Service->Form(KeptFormKind::TextDok);
  slot.IdleCount = KeptFormIdleSeconds(KeptFormKind::TextDok);
  try {
    KeptFormIn<TTextDokForm>(slot, make)->Open(call);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: %s\n", e.what());
  }
  // After an exception the form may be half set up, so it is dropped and the next request builds a
  // new one. The zero reply tells the caller that nothing was picked.
  slot.Form.reset();
  if (call.Caller != 0) win16::PostMessage(call.Caller, msg::Reply, 0, msg::TextDok);
  return true;
}

}  // namespace kelvo::docs
