/*
 * Builds the supplier window and turns its buttons, keys and window messages into calls on
 * TLieferantModel, then lets UpdateView set the controls for the mode the model is in. ShowModal
 * runs a nested event loop that Finish ends, so the call blocks until the form hides. Some buttons
 * change their meaning with the mode: OK saves or chooses, Zurück discards or closes, Neu adds a
 * supplier or asks for an address. That last request disables the form until OnReply sees the end
 * of the wait.
 */
#include "masterdata/supplier_gui/LiefererForm.h"

#include <QApplication>
#include <cstdio>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adressen.h"
#include "platform/win16/Messages.h"

namespace kelvo::supplier {

TLieferantForm::TLieferantForm(QWidget* owner) : TKeFormWidget("TLieferantForm", owner) {
  setWindowTitle("tarvo - Lieferanten");
  if (owner) setWindowFlag(Qt::Window, true);
  auto* top = new QVBoxLayout(this);
  auto* panel = new QGridLayout;
  auto edit = [this](const char* field) {
    auto* e = new ctl::TMOKDBEdit(this);
    // The edits share the grid's data source, so they show the grid's current record and write
    // into its pending edit.
    e->SetDataSource(&model_.DataSource_Main);
    e->SetDataField(field);
    return e;
  };
  MOKDBEdit_Nr = edit("NR");
  MOKDBEdit_AdrNr = edit("ADRNR");
  MOKDBEdit_Name = edit("NAME");
  MOKDBEdit_EigeneKdNr = edit("KDNR");
  auto label = [](const char* t, QWidget* b) {
    auto* l = new QLabel(QString::fromUtf8(t));
    l->setBuddy(b);
    return l;
  };
  panel->addWidget(label("N&ummer", MOKDBEdit_Nr), 0, 0);
  panel->addWidget(MOKDBEdit_Nr, 0, 1);
  panel->addWidget(label("Adress-N&r.", MOKDBEdit_AdrNr), 0, 2);
  panel->addWidget(MOKDBEdit_AdrNr, 0, 3);
  panel->addWidget(label("Na&me", MOKDBEdit_Name), 1, 0);
  panel->addWidget(MOKDBEdit_Name, 1, 1, 1, 3);
  panel->addWidget(label("eigene &Kd-Nr", MOKDBEdit_EigeneKdNr), 2, 0);
  panel->addWidget(MOKDBEdit_EigeneKdNr, 2, 1);
  CheckBox_AltNr = new QCheckBox("Lieferant verwendet Alternativnummern", this);
  CheckBox_AltNr->setToolTip(
      "Einige Lieferanten verwenden je Material zwei Nummern.\nMit dieser Option können Sie auch nach der "
      "zweiten Nummer\nsuchen und sortieren.");
  panel->addWidget(CheckBox_AltNr, 2, 2, 1, 2);
  top->addLayout(panel);
  auto* buttons = new QHBoxLayout;
  auto button = [&](QPushButton*& b, const char* text) {
    b = new QPushButton(QString::fromUtf8(text), this);
    b->setAutoDefault(false);
    buttons->addWidget(b);
  };
  button(Button_Ok, "OK");
  button(Button_Cancel, "Zurück");
  button(Button_Neu, "&Neu");
  button(Button_Aendern, "&Ändern");
  button(Button_Loeschen, "L&öschen");
  button(Button_Hilfe, "&Hilfe");
  Button_Aendern->setToolTip("diesen Lieferanten ändern");
  Button_Loeschen->setToolTip("diesen Lieferanten löschen");
  top->addLayout(buttons);
  auto* gridRow = new QHBoxLayout;
  MOK_DBGrid = new ctl::TMOK_DBGrid(this);
  MOK_DBGrid->SetDataSource(&model_.DataSource_Main);
  DBMyNavigator = new ctl::TDBMyNavigator(this);
  DBMyNavigator->SetDataSource(&model_.DataSource_Main);
  DBMyNavigator->Jump = 50;
  gridRow->addWidget(MOK_DBGrid, 1);
  gridRow->addWidget(DBMyNavigator);
  top->addLayout(gridRow, 1);
  resize(620, 420);

  connect(Button_Ok, &QPushButton::clicked, this, [this] { Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  connect(Button_Neu, &QPushButton::clicked, this, [this] { Button_NeuClick(); });
  connect(Button_Aendern, &QPushButton::clicked, this, [this] { Button_AendernClick(); });
  connect(Button_Loeschen, &QPushButton::clicked, this, [this] { Button_LoeschenClick(); });
  // The clicked signal comes from the user and not from setChecked, so putting back the model's
  // answer does not call this again. Outside edit mode the model returns its old value, which
  // undoes the click.
  connect(CheckBox_AltNr, &QCheckBox::clicked, this, [this](bool on) {
    CheckBox_AltNr->setChecked(model_.CheckBox_AltNrClick(on));
  });
  // The grid would keep Escape and Enter: they are the form's.
  MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers mods) {
    if (mods != Qt::NoModifier && mods != Qt::KeypadModifier) return;
    if (key == Qt::Key_Escape) {
      key = 0;
      Button_CancelClick();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      key = 0;
      if (Button_Ok->isVisible()) Button_OkClick();
    }
  };
  MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) {
    // In edit mode Button_OkClick would save, so a double click counts as a choice only while
    // browsing.
    if (!model_.EditMode()) Button_OkClick();
  };
  // The grid has the focus and would keep Esc and Enter for itself: they
  // are the form's keys, as in keyPressEvent.
  MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers mods) {
    // Enter on the number pad carries KeypadModifier, so that modifier is accepted; other
    // combinations stay with the grid.
    if (mods != Qt::NoModifier && mods != Qt::KeypadModifier) return;
    if (key == Qt::Key_Escape) {
      key = 0;
      Button_CancelClick();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      key = 0;
      // The visibility test matters: Choose also returns true without a result record, so Enter
      // would end the form with OK although nobody asked for a choice.
      if (Button_Ok->isVisible()) Button_OkClick();
    }
  };
  model_.DataSource_Main.OnDataChange = [this](db::TDataSource&, db::TField*) {
    // The model goes first, since CheckedAltNr reads what DataChange has just worked out. While
    // editing, the box keeps the user's tick.
    model_.DataChange();
    if (!model_.EditMode()) CheckBox_AltNr->setChecked(model_.CheckedAltNr());
  };
  // This window exists to receive messages: its handle is the caller given to the address form,
  // whose 3025 lands in OnReply.
  hwnd_ = win16::RegisterWindow("tarvo - Lieferanten", "QUELM",
                                [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
                                  if (m == 3025) OnReply(w, l);
                                  return 0;
                                });
}

TLieferantForm::~TLieferantForm() {
  // The message handler captures this, so the window must go before the form does.
  if (hwnd_) win16::DestroyWindow(hwnd_);
}

void TLieferantForm::UpdateView() {
  const bool edit = model_.EditMode();
  const bool empty = model_.Empty();
  for (ctl::TMOKDBEdit* e : {MOKDBEdit_Nr, MOKDBEdit_AdrNr, MOKDBEdit_Name, MOKDBEdit_EigeneKdNr}) e->setEnabled(edit);
  // dsEdit means an existing supplier, whose number stays fixed; a new one is in the insert state
  // and its number can still be typed.
  if (edit && model_.Table_Main.State() == db::TDataSetState::dsEdit) MOKDBEdit_Nr->setEnabled(false);
  DBMyNavigator->setVisible(!edit);
  MOK_DBGrid->setEnabled(!edit);
  Button_Ok->setText(edit ? "&Sichern" : "OK");
  Button_Ok->setToolTip(edit ? "Änderungen speichern" : "diesen Lieferanten übernehmen");
  // While browsing, OK needs both a caller that passed a result record and a supplier to pick.
  Button_Ok->setVisible(edit || (model_.Result != nullptr && !empty));
  Button_Cancel->setText(edit ? "&Ungültig" : "Zurück");
  Button_Neu->setText(edit ? "&Adressen" : "&Neu");
  Button_Neu->setToolTip(edit ? "aus Adress-Datenbank übernehmen" : "neuen Lieferanten anlegen");
  Button_Aendern->setVisible(!edit && !empty);
  Button_Loeschen->setVisible(!edit && !empty);
  CheckBox_AltNr->setChecked(model_.CheckedAltNr());
}

bool TLieferantForm::ShowModal() {
  ok_ = false;
  if (!model_.FormShow()) {
    // FormHide runs even after a failed open, so that a registered caller still gets its reply.
    model_.FormHide();
    return false;
  }
  hidden_ = false;
  UpdateView();
  if (parentWidget() != nullptr) setWindowModality(Qt::WindowModal);
  show();
  raise();
  activateWindow();
  MOK_DBGrid->setFocus();
  QEventLoop loop;
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  // The loop lives on this stack frame; clearing the pointer keeps a later Finish from reaching
  // it.
  loop_ = nullptr;
  return ok_;
}

void TLieferantForm::Finish(bool ok) {
  // OK, Zurück and closing the window all end here; hidden_ makes a second call do nothing.
  if (hidden_) return;
  hidden_ = true;
  ok_ = ok;
  model_.FormHide();
  hide();
  if (loop_) loop_->exit(0);
}

void TLieferantForm::Button_OkClick() {
  if (model_.EditMode()) {
    model_.Save();
    UpdateView();
    // After a refused Save the model is still editing, so the focus is not moved to the disabled
    // grid.
    if (!model_.EditMode()) MOK_DBGrid->setFocus();
    return;
  }
  if (model_.Choose()) Finish(true);
}

void TLieferantForm::Button_CancelClick() {
  if (model_.EditMode()) {
    model_.Button_CancelClick();
    UpdateView();
    MOK_DBGrid->setFocus();
    return;
  }
  Finish(false);
}

void TLieferantForm::Button_NeuClick() {
  if (!model_.EditMode()) {
    model_.NewSupplier();
    UpdateView();
    MOKDBEdit_AdrNr->setFocus();
    return;
  }
  // "&Adressen": the address form positioned on the number typed.
  if (!Service) return;
  TFormRequest r;
  r.Caption = "Auswahl des Lieferanten";
  r.SeekKey = MOKDBEdit_AdrNr->text().trimmed().left(18).toStdString();
  r.IniName = MainIni ? MainIni->FileName() : std::string();
  FormCall call;
  call.Service = Service;
  call.Number = 3035;
  call.Caller = hwnd_;
  call.Request = r;
  // Set before the call, so that a reply arriving while it runs is accepted. If the address form
  // does not open, both steps are undone, or the window would stay disabled.
  waiting_ = true;
  setEnabled(false);
  if (!address::ShowAdressForm(call)) {
    waiting_ = false;
    setEnabled(true);
  }
}

void TLieferantForm::OnReply(win16::WPARAM w, win16::LPARAM l) {
  // The first argument tells whether an address can still be used. The address and the end of the
  // wait are tested separately, since one can come without the other.
  const TAddressReply r = ReceiveAddressReply(waiting_ && model_.EditMode(), hwnd_, w, l);
  if (r.HasAddress) model_.TakeAddress(r);
  if (r.EndsWait) {
    waiting_ = false;
    setEnabled(true);
    activateWindow();
    MOKDBEdit_Name->setFocus();
  }
}

void TLieferantForm::Button_AendernClick() {
  if (model_.Button_AendernClick()) {
    UpdateView();
    MOKDBEdit_Name->setFocus();
  } else {
    UpdateView();
  }
}

void TLieferantForm::Button_LoeschenClick() {
  if (!ui::AskYesNo("Diesen Lieferanten wirklich löschen?")) return;
  model_.Delete();
  UpdateView();
  MOK_DBGrid->setFocus();
}

void TLieferantForm::closeEvent(QCloseEvent* e) {
  // The event is refused because Finish does the hiding itself; a pending edit is cancelled first.
  e->ignore();
  if (model_.EditMode()) model_.Button_CancelClick();
  Finish(false);
}

void TLieferantForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Button_CancelClick();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    if (Button_Ok->isVisible()) Button_OkClick();
    return;
  }
  TKeFormWidget::keyPressEvent(e);
}

bool ServeLieferantRequest(const FormCall& call) {
  // Declared outside the try block so that Replied can be asked after an exception: the result is
  // then true if the form had already replied, and false if it had not or was never built.
  std::unique_ptr<TLieferantForm> form;
  try {
    form = std::make_unique<TLieferantForm>();
    form->Service = call.Service;
    form->LoadIni(call.IniName.value_or(""));
    form->SetCallerWnd(call.Caller);
    form->ShowModal();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: Lieferantenformular: %s\n", e.what());
  }
  if (!form) return false;
  return form->Model().Replied();
}

bool SelectLieferant(QWidget* owner, const std::string& caption, TLieferantResult* result,
                     const std::string& iniName, THiddenMainForm* service) {
  try {
    TLieferantForm form(owner);
    form.Service = service;
    form.LoadIni(iniName.size() > 79 ? iniName.substr(0, 79) : iniName);
    if (!caption.empty()) form.setWindowTitle(QString::fromStdString(caption));
    // Must be set before ShowModal: FormShow looks up its NR and UpdateView needs it to show OK.
    form.Model().Result = result;
    return form.ShowModal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: Lieferantenformular: %s\n", e.what());
  }
  return false;
}

}  // namespace kelvo::supplier
