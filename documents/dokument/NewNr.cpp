/*
 * Lets the user confirm or change the number proposed for a new document. The owner sets Masks and
 * DokTyp before SetNumberKey, because the mask turns the key into text, and NumberKey later turns
 * the edited text back. ShowAndWait pumps messages until a button or the system menu clears
 * visible_.
 */
#include "documents/dokument/NewNr.h"

#include "core/docregister/DocRegister.h"
#include "core/numbers/Numbers.h"
#include "core/service/Quelmain.h"

#include <optional>

namespace kelvo::docs {

TNewNumberDlg::TNewNumberDlg() = default;

std::string TNewNumberDlg::Mask() const {
  // Types beyond the mask array have no mask; their key and text are then identical.
  if (Masks == nullptr || DokTyp >= Masks->size()) return {};
  return (*Masks)[DokTyp];
}

void TNewNumberDlg::SetNumberKey(const std::string& key) {
  const std::string mask = Mask();
  NumberText = mask.empty() ? key : FormatDocNumber(key, mask);
}

std::string TNewNumberDlg::NumberKey() const {
  const std::string mask = Mask();
  if (mask.empty()) return NumberText;
  return ParseDocNumber(NumberText, DokTyp, mask);
}

std::string TNewNumberDlg::LabelOben(int dokTyp) {
  // An unknown type borrows the last type's label.
  if (dokTyp < 0 || dokTyp >= docreg::kDocTypeCount) dokTyp = docreg::kDocTypeCount - 1;
  const docreg::DocTypeInfo& t = docreg::DocType(dokTyp);
  return std::string(t.Article) + "neue " + t.Name;
}

void TNewNumberDlg::FormShow() {
  labelOben_ = LabelOben(DokTyp);
  panelVisible_ = false;
  // Once: a dialog shown a second time must not lose another panel height.
  if (!shrunk_) {
    shrunk_ = true;
    buttonTop_ -= kPanelHeight;
    clientHeight_ -= kPanelHeight;
  }
  LayoutChanged();
}

void TNewNumberDlg::Show() {
  FormShow();
  visible_ = true;
  ShowWindow();
}

void TNewNumberDlg::CloseDialog() {
  if (!visible_) return;
  visible_ = false;
  HideWindow();
}

void TNewNumberDlg::ButtonOkClick() {
  result_ = Result::Ok;
  CloseDialog();
}

void TNewNumberDlg::ButtonCancelClick() {
  result_ = Result::Cancel;
  CloseDialog();
}

void TNewNumberDlg::SystemClose() { CloseDialog(); }

bool TNewNumberDlg::ShowAndWait(THiddenMainForm* service, const std::function<void()>& pump) {
  // SystemClose leaves result_ alone, so an Ok from an earlier show would otherwise count again.
  result_ = Result::None;
  // Lives until return, keeping the wait counted throughout the pumping.
  std::optional<THiddenMainForm::NestedLoop> loop;
  if (service != nullptr) loop.emplace(*service);
  Show();
  while (visible_) pump();
  return Confirmed();
}

}  // namespace kelvo::docs
