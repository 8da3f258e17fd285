/*
 * Builds the column dialog and keeps its two list widgets in step with the model's two lists. A
 * row number in a widget is the index in the model's list, so a change of order or membership must
 * reach both sides. Selecting a visible field loads its title and width into the edits, and
 * leaving an edit writes the changed text back to the remembered row. Hiding and showing change
 * the model and then refill both widgets, while a drag moves the widget's item first and the model
 * afterwards. All this reaches the model at once, and Cancel takes nothing back, so the caller
 * must use the model only after the dialog was accepted.
 */
#include "components/controls/Gridcfg.h"

#include <QAbstractItemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>

#include "components/controls/Mok_edit.h"
#include "core/ui/MessageBox.h"
#include "platform/rtl/Exceptions.h"

namespace ctl {

namespace {
// The order must be that of the notebook's pages, because the tab's index is used directly as the
// page index.
const char* const kPageCaptions[] = {"Spalteneinrichtung ", "Feldauswahl"};
}

// The widgets are built and the tabs added before any signal is connected, so no handler runs on a
// half-built dialog. The model is held by reference and must outlive the dialog.
TGridConfigDlg::TGridConfigDlg(TColumnDialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QStringLiteral("Spalteneinstellungen"));
  setMinimumSize(475, 237);

  Label_Headline = new QLabel(this);
  QFont hf = Label_Headline->font();
  hf.setBold(true);
  Label_Headline->setFont(hf);

  VisibleFields = new QListWidget(this);
  auto* visibleLabel = new QLabel(QStringLiteral("&Sichtbare Felder"), this);
  visibleLabel->setBuddy(VisibleFields);

  Notebook = new QStackedWidget(this);
  // page 0: title and width of the selected column
  auto* page0 = new QWidget(Notebook);
  Edit_DisplayName = new QLineEdit(page0);
  // The same limit as in the model, so a typed title is not shortened again by SetTitle.
  Edit_DisplayName->setMaxLength(kMaxTitleChars);
  Edit_DisplayWidth = new TNumEdit(page0);
  Edit_DisplayWidth->SetDecimals(TNumEditDecimals::edInteger);
  // Together with the integer setting this keeps the input near what SetWidth can hold;
  // Edit_DisplayWidthExit still checks the range.
  Edit_DisplayWidth->SetMinusEnabled(false);
  // Without this a right click would open the calculator instead of the usual context menu.
  Edit_DisplayWidth->RechnerOnRightClick = false;
  auto* nameLabel = new QLabel(QStringLiteral("Spalten&überschrift"), page0);
  nameLabel->setBuddy(Edit_DisplayName);
  auto* widthLabel = new QLabel(QStringLiteral("Spalten&breite"), page0);
  widthLabel->setBuddy(Edit_DisplayWidth);
  auto* note = new QLabel(
      QStringLiteral("Die Mindestbreite einer Spalte wird durch die Breite der Spaltenüberschrift festgelegt !"), page0);
  note->setWordWrap(true);
  auto* g0 = new QGridLayout(page0);
  g0->setContentsMargins(0, 0, 0, 0);
  g0->addWidget(nameLabel, 0, 0, 1, 2);
  g0->addWidget(Edit_DisplayName, 1, 0, 1, 2);
  g0->addWidget(widthLabel, 2, 0, 1, 2);
  g0->addWidget(Edit_DisplayWidth, 3, 0);
  g0->addWidget(new QLabel(QStringLiteral("Zeichenbreiten"), page0), 3, 1);
  g0->addWidget(note, 4, 0, 1, 2);
  g0->setRowStretch(5, 1);
  Notebook->addWidget(page0);
  // page 1: which fields are shown
  auto* page1 = new QWidget(Notebook);
  InvisibleFields = new QListWidget(page1);
  InvisibleFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* hiddenLabel = new QLabel(QStringLiteral("&Verborgene Felder"), page1);
  hiddenLabel->setBuddy(InvisibleFields);
  BtnSetInvisible = new QPushButton(QStringLiteral("Verbergen"), page1);
  BtnSetInvisible->setToolTip(QStringLiteral("Ausgewählte Felder der Datenbank nicht anzeigen"));
  BtnSetVisible = new QPushButton(QStringLiteral("Zeigen"), page1);
  BtnSetVisible->setToolTip(QStringLiteral("Ausgewählte Felder der Datenbank anzeigen"));
  // Both buttons start disabled because nothing is selected yet; the selection handlers enable
  // them.
  BtnSetInvisible->setEnabled(false);
  BtnSetVisible->setEnabled(false);
  auto* g1 = new QGridLayout(page1);
  g1->setContentsMargins(0, 0, 0, 0);
  auto* buttons1 = new QVBoxLayout;
  buttons1->addStretch();
  buttons1->addWidget(BtnSetInvisible);
  buttons1->addWidget(BtnSetVisible);
  buttons1->addStretch();
  g1->addLayout(buttons1, 1, 0);
  g1->addWidget(hiddenLabel, 0, 1);
  g1->addWidget(InvisibleFields, 1, 1);
  Notebook->addWidget(page1);

  TabSet = new QTabBar(this);
  TabSet->setShape(QTabBar::RoundedSouth);
  // FormCreate: the tabs are the notebook's page captions
  for (const char* c : kPageCaptions) TabSet->addTab(QString::fromUtf8(c));

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  // The width edit passes Return on to the dialog, which then clicks this button.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Hilfe"), this);

  auto* lists = new QGridLayout;
  lists->addWidget(visibleLabel, 0, 0);
  lists->addWidget(VisibleFields, 1, 0);
  lists->addWidget(Notebook, 0, 1, 2, 1);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(TabSet);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* top = new QVBoxLayout(this);
  top->addWidget(Label_Headline);
  top->addLayout(lists, 1);
  top->addLayout(buttons);

  connect(TabSet, &QTabBar::currentChanged, this, [this](int i) { TabSetClick(i); });
  // While FillLists rebuilds the widgets, rows and model do not match yet; the flag keeps the
  // handlers from reading the model with such rows.
  connect(VisibleFields, &QListWidget::itemSelectionChanged, this, [this] {
    if (!filling_) VisibleFieldsClick();
  });
  connect(InvisibleFields, &QListWidget::itemSelectionChanged, this, [this] {
    if (!filling_) InvisibleFieldsClick();
  });
  connect(Edit_DisplayName, &QLineEdit::editingFinished, this, [this] { Edit_DisplayNameExit(); });
  connect(Edit_DisplayWidth, &QLineEdit::editingFinished, this, [this] { Edit_DisplayWidthExit(); });
  connect(BtnSetInvisible, &QPushButton::clicked, this, [this] { BtnSetInvisibleClick(); });
  connect(BtnSetVisible, &QPushButton::clicked, this, [this] { BtnSetVisibleClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // a drag inside the visible list moves the field
  connect(VisibleFields->model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int, const QModelIndex&, int dest) {
            // Qt gives the target as the row before which the item is inserted, counted while it
            // still stands at its old place. Dragging row 0 below row 2 reports 3, which is
            // position 2 after the move; dragging row 3 up to row 1 reports 1 and stays 1.
            const int to = dest > start ? dest - 1 : dest;
            // the list has moved the item itself; the model follows
            if (model_.MoveVisible(start, to)) VisibleFields->setCurrentRow(std::min(to, VisibleFields->count() - 1));
          });

  FillLists();
  // The tabs were added before the connection, so the first page's settings must be made by hand.
  NotebookPageChanged();
}

// Rebuilds both widgets from the model, which loses the selection. The callers set the buttons
// themselves afterwards, since the selection signals are held back here.
void TGridConfigDlg::FillLists() {
  filling_ = true;
  VisibleFields->clear();
  for (const auto& it : model_.VisibleFields) VisibleFields->addItem(QString::fromStdString(it.FieldName));
  InvisibleFields->clear();
  for (const auto& it : model_.InvisibleFields) InvisibleFields->addItem(QString::fromStdString(it.FieldName));
  filling_ = false;
}

// Walks the rows from the top, so the result is ascending whatever order the user selected them
// in.
std::vector<int> TGridConfigDlg::SelectedRows(QListWidget* list) const {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows.push_back(i);
  return rows;
}

void TGridConfigDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // FormShow
  if (VisibleFields->count() > 0) {
    VisibleFields->setCurrentRow(0);
    // Called directly because row 0 may already be selected from the constructor, and then no
    // selection signal comes.
    VisibleFieldsClick();
    VisibleFields->setFocus();
  }
}

void TGridConfigDlg::TabSetClick(int index) {
  // The page must be switched first, as NotebookPageChanged decides by the current page.
  Notebook->setCurrentIndex(index);
  NotebookPageChanged();
}

void TGridConfigDlg::NotebookPageChanged() {
  if (Notebook->currentIndex() == 0) {
    Label_Headline->setText(QStringLiteral("Spalten einrichten"));
    VisibleFields->setSelectionMode(QAbstractItemView::SingleSelection);
    VisibleFields->setDragDropMode(QAbstractItemView::InternalMove);
    VisibleFields->setDefaultDropAction(Qt::MoveAction);
    if (VisibleFields->count() > 0) {
      // The other page allows several selected rows; here there must be one, the row whose data
      // the edits show.
      VisibleFields->clearSelection();
      VisibleFields->setCurrentRow(0);
    }
    VisibleFieldsClick();
  } else {
    Label_Headline->setText(QStringLiteral("Auswahl der anzuzeigenden Datenbankfelder"));
    VisibleFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The handler for moved rows carries over a single row, so dragging is off while several can
    // be selected.
    VisibleFields->setDragDropMode(QAbstractItemView::NoDragDrop);
  }
}

// Loads the edits from the first selected row. Without a selection, or on the second page, the
// edits and the remembered row stay as they were.
void TGridConfigDlg::VisibleFieldsClick() {
  const auto rows = SelectedRows(VisibleFields);
  // Single selection is the mode of the first page, where hiding is not offered.
  BtnSetInvisible->setEnabled(!rows.empty() && VisibleFields->selectionMode() != QAbstractItemView::SingleSelection);
  if (Notebook->currentIndex() == 0 && !rows.empty()) {
    shownRow_ = rows.front();
    const auto& d = model_.VisibleFields[static_cast<size_t>(shownRow_)].Data;
    shownTitle_ = QString::fromStdString(d.Title);
    Edit_DisplayName->setText(shownTitle_);
    Edit_DisplayWidth->SetValue(d.Width);
    // Taken from the edit after setting the value, because the edit formats the number itself and
    // later comparisons are made with its text.
    shownWidth_ = Edit_DisplayWidth->text();
  }
}

void TGridConfigDlg::InvisibleFieldsClick() { BtnSetVisible->setEnabled(!SelectedRows(InvisibleFields).empty()); }

// Writes to the remembered row, not to the selected one: when the user clicks another row, the
// edit loses the focus first and the selection changes afterwards. A second call without typing
// finds the same text and does nothing.
void TGridConfigDlg::Edit_DisplayNameExit() {
  if (shownRow_ < 0 || shownRow_ >= static_cast<int>(model_.VisibleFields.size())) return;
  if (Edit_DisplayName->text() == shownTitle_) return;  // not modified
  model_.SetTitle(shownRow_, Edit_DisplayName->text().toStdString());
  shownTitle_ = Edit_DisplayName->text();
}

void TGridConfigDlg::Edit_DisplayWidthExit() {
  if (shownRow_ < 0 || shownRow_ >= static_cast<int>(model_.VisibleFields.size())) return;
  if (Edit_DisplayWidth->text() == shownWidth_) return;  // not modified
  const double v = Edit_DisplayWidth->CurrentValue();
  // The model keeps the width as int16_t, so 32767 is the largest value that survives the cast;
  // 40000 is reported and the model keeps its old width.
  if (v != std::floor(v) || v < 0 || v > 32767) {
    kelvo::ui::ShowException(rtl::EConvertError("'" + Edit_DisplayWidth->text().toStdString() +
                                                "' ist kein gültiger ganzzahliger Wert"));
    return;
  }
  model_.SetWidth(shownRow_, static_cast<int>(v));
  shownWidth_ = Edit_DisplayWidth->text();
}

void TGridConfigDlg::BtnSetInvisibleClick() {
  model_.SetInvisible(SelectedRows(VisibleFields));
  // The positions have shifted, so the old row may now be another field; -1 keeps the edits from
  // writing to it until a row is selected again.
  shownRow_ = -1;
  FillLists();
  BtnSetInvisible->setEnabled(false);
}

// Shown fields are appended to the end of the visible list, so the remembered row still names the
// same field and need not be reset.
void TGridConfigDlg::BtnSetVisibleClick() {
  model_.SetVisible(SelectedRows(InvisibleFields));
  FillLists();
  BtnSetVisible->setEnabled(false);
}

// Return reaches this button without the focus leaving the edit, so the exit handlers are called
// here. After a mouse click they may have run already, which is harmless.
void TGridConfigDlg::OKBtnClick() {
  // an edit still being typed in counts
  Edit_DisplayNameExit();
  Edit_DisplayWidthExit();
  accept();
}

}  // namespace ctl
