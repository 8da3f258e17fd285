#include "components/controls/Datedbed.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/rtl/DateTime.h"

namespace ctl {

namespace {
std::unique_ptr<TDBEditCore> MakeDate(TDBEditView& v) { return std::make_unique<TDateDBEditCore>(v); }
}  // namespace

TDateDBEdit::TDateDBEdit(QWidget* parent) : TMOKBaseDBEdit(parent, &MakeDate) {
  setAttribute(Qt::WA_InputMethodEnabled, false);
  support_ = std::make_unique<TDateEditSupport>(
      this, true, [this] { return DateCore().Date(); }, [this](double d) { TakeDate(d); });
  DateCore().OnDateChange = [this] {
    if (OnDateChange) OnDateChange();
  };
}

TDateDBEdit::~TDateDBEdit() {
  DateCore().OnDateChange = nullptr;
  support_.reset();
}

void TDateDBEdit::TakeDate(double d) {
  // a date from the pop-up is typed input: the data set goes into edit state
  if (!Editable()) return;
  const double old = DateCore().Date();
  DateCore().SetDate(d);
  if (d != old) Core().TextChanged();
}

void TDateDBEdit::keyPressEvent(QKeyEvent* e) {
  if (support_->KeyDown(e)) return;
  if (support_->KeyPress(e)) return;
  TMOKBaseDBEdit::keyPressEvent(e);
}

void TDateDBEdit::keyReleaseEvent(QKeyEvent* e) {
  TMOKBaseDBEdit::keyReleaseEvent(e);
  DateCore().ParseText();
  if (DateCore().Date() > 0) support_->ShowInPopup(DateCore().Date());
}

void TDateDBEdit::mouseReleaseEvent(QMouseEvent* e) {
  TMOKBaseDBEdit::mouseReleaseEvent(e);
  support_->MouseUp();
}

void TDateDBEdit::resizeEvent(QResizeEvent* e) {
  TMOKBaseDBEdit::resizeEvent(e);
  support_->Resized();
}

void TDateDBEdit::focusInEvent(QFocusEvent* e) {
  TMOKBaseDBEdit::focusInEvent(e);
  if (returned_) return;
  // Today is proposed only where a date is required and the record is being
  // edited: an optional date field is never filled without the user, and a
  // browsing edit never shows a date the field does not hold.
  if (DateCore().Date() == 0 && text().isEmpty() && !support_->InvalidExitEnabled && Core().Link().Editing()) {
    DateCore().SetDate(rtl::Date());
    selectAll();
  }
  support_->Enter();
}

bool TDateDBEdit::Leaving(QFocusEvent* e) { return support_->Exit(e); }

}  // namespace ctl
