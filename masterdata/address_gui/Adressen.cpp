/*
 * Builds the address form on top of a shared record form and keeps its view in step with the
 * variant object that holds the address data. The constructor creates the record pages, the
 * selection panel and the remark view once. Later, handlers that change the mode do so through
 * Core() or the variant and then call StateChanged, which derives visibility, captions and enabled
 * states anew and lets SyncGrid bind the one main grid to addresses or info lines. The event
 * filter gives the info view its own key handling. Two functions at the end open the kept form for
 * a caller and hide it again.
 */
#include "masterdata/address_gui/Adressen.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <tuple>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/AdrRepForm.h"
#include "masterdata/address_gui/Adrausw.h"

namespace kelvo::address {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Gives "" for a closed table and for a field it lacks, so callers can test for content without
// checking either. Trailing blanks are cut, so a field of blanks counts as empty; leading ones
// stay.
std::string Trimmed(const db::TTable& t, const char* name) {
  const db::TField* f = t.Active() ? t.FindField(name) : nullptr;
  if (!f) return {};
  std::string s = f->AsString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Makes an edit bound to FIELD of the main record. The object name is built from the field name,
// and SetFocus finds the bank code edit by it ("MOKDBEdit_BLZ"). CHARS sets no input limit, just
// the minimum width, capped at 30 characters.
ctl::TMOKDBEdit* TAdressForm::Edit(QWidget* page, const char* field, int chars) {
  auto* e = new ctl::TMOKDBEdit(page);
  e->setObjectName(QString("MOKDBEdit_") + field);
  e->SetDataSource(&Core().DataSource_Main);
  e->SetDataField(field);
  e->setMinimumWidth(fontMetrics().horizontalAdvance(QString(std::min(chars, 30), QChar('n'))) + 10);
  return e;
}

// The base takes over the variant, and adress_ is a second, non-owning pointer to the same object.
// The cast holds because the variant is created as a TAdressVariant in this very initializer; base
// construction comes first, so Variant() is ready by then.
TAdressForm::TAdressForm(QWidget* parent)
    : TDataFormWidget("TAdressForm", std::make_unique<TAdressVariant>(), parent),
      adress_(static_cast<TAdressVariant*>(&Variant())) {
  // The address has no long text of the text control: its remark is a memo.
  Core().SetLongTextPort(nullptr);

  auto label = [](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setBuddy(buddy);
    return l;
  };
  auto dial = [this](QWidget* page, const char* field) {
    auto* b = new QToolButton(page);
    b->setText("☎");
    b->setToolTip("Nummer in die Zwischenablage kopieren");
    // The lambda keeps the bare pointer, so FIELD must live as long as the button; the calls below
    // pass string literals.
    connect(b, &QToolButton::clicked, this, [this, field] { Button_DialClick(field); });
    return b;
  };

  // "&Anschrift"
  Page_Anschrift = new QWidget;
  {
    auto* g = new QGridLayout(Page_Anschrift);
    MOKDBEdit_FA_Titel = Edit(Page_Anschrift, "FA_TITEL", 40);
    MOKDBEdit_Name = Edit(Page_Anschrift, "NAME", 40);
    MOKDBEdit_Name2 = Edit(Page_Anschrift, "NAME2", 40);
    MOKDBEdit_HerrFrau = Edit(Page_Anschrift, "HERRFRAU", 4);
    MOKDBEdit_HerrFrau->setFixedWidth(fontMetrics().horizontalAdvance("Frau") + 20);
    MOKDBEdit_Ansprech = Edit(Page_Anschrift, "ANSPRECH", 30);
    MOKDBEdit_Strasse = Edit(Page_Anschrift, "STRASSE", 40);
    MOKDBEdit_PLZ = Edit(Page_Anschrift, "PLZ", 6);
    MOKDBEdit_Ort = Edit(Page_Anschrift, "ORT", 30);
    MOKDBEdit_PLZ->setFixedWidth(fontMetrics().horizontalAdvance("000000000") + 12);
    MOKDBEdit_Tel = Edit(Page_Anschrift, "TEL", 20);
    MOKDBEdit_Fax = Edit(Page_Anschrift, "FAX", 20);
    MOKDBEdit_Funk = Edit(Page_Anschrift, "FUNK_PRIV", 20);
    DBComboBox_Branche = new catalogue::TDBComboBox(Page_Anschrift);
    DBComboBox_Branche->setObjectName("DBComboBox_Branche");
    DBComboBox_Branche->setMaxVisibleItems(10);
    DBComboBox_Art = new catalogue::TDBComboBox(Page_Anschrift);
    DBComboBox_Art->setObjectName("DBComboBox_Art");
    for (auto [c, field, chars] : {std::tuple{DBComboBox_Branche, "BRANCHE", 20}, std::tuple{DBComboBox_Art, "ART", 12}}) {
      c->SetDataSource(&Core().DataSource_Main);
      c->SetDataField(field);
      c->setMinimumContentsLength(chars);
      c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    // Accelerators: each letter once among what is shown together (the
    // search edits, the page tabs and the buttons beside them).
    int r = 0;
    // R counts the grid rows: the label uses it as it stands and the field added after it steps it
    // on. Swapping the two calls would put the label one row too low.
    g->addWidget(label("&Firma / Titel", MOKDBEdit_FA_Titel), r, 0);
    g->addWidget(MOKDBEdit_FA_Titel, r++, 1, 1, 3);
    g->addWidget(label("Name &1", MOKDBEdit_Name), r, 0);
    g->addWidget(MOKDBEdit_Name, r++, 1, 1, 3);
    g->addWidget(label("Name &2", MOKDBEdit_Name2), r, 0);
    g->addWidget(MOKDBEdit_Name2, r++, 1, 1, 3);
    g->addWidget(label("Ans&prechpartner", MOKDBEdit_HerrFrau), r, 0);
    auto* ans = new QHBoxLayout;
    ans->addWidget(MOKDBEdit_HerrFrau);
    ans->addWidget(MOKDBEdit_Ansprech, 1);
    g->addLayout(ans, r++, 1, 1, 3);
    g->addWidget(label("Straß&e / PF", MOKDBEdit_Strasse), r, 0);
    g->addWidget(MOKDBEdit_Strasse, r++, 1, 1, 3);
    g->addWidget(label("P&LZ / Ort", MOKDBEdit_PLZ), r, 0);
    auto* ort = new QHBoxLayout;
    ort->addWidget(MOKDBEdit_PLZ);
    ort->addWidget(MOKDBEdit_Ort, 1);
    g->addLayout(ort, r++, 1, 1, 3);
    struct P {
      const char* text;
      ctl::TMOKDBEdit* e;
      const char* field;
    };
    for (const P& p : {P{"Telef&on", MOKDBEdit_Tel, "TEL"}, P{"Telefa&x", MOKDBEdit_Fax, "FAX"},
                       P{"Funk / pri&vat", MOKDBEdit_Funk, "FUNK_PRIV"}}) {
      g->addWidget(label(p.text, p.e), r, 0);
      auto* row = new QHBoxLayout;
      row->addWidget(p.e, 1);
      row->addWidget(dial(Page_Anschrift, p.field));
      g->addLayout(row, r++, 1);
    }
    // Rows 6 and 7 are those of telephone and fax, since title, two names, contact, street and
    // place take rows 0 to 5. The telephone rows fill column 1 alone, which leaves columns 2 and 3
    // free here. A row inserted further up has to move these fixed numbers too.
    g->addWidget(label("Bran&che", DBComboBox_Branche), 6, 2);
    g->addWidget(DBComboBox_Branche, 6, 3);
    g->addWidget(label("T&yp", DBComboBox_Art), 7, 2);
    g->addWidget(DBComboBox_Art, 7, 3);
    // R is now 9, the first unused row; its stretch takes the spare height and keeps the fields
    // together at the top.
    g->setRowStretch(r, 1);
  }
  AddRecordPage(Page_Anschrift, "&Anschrift");

  // "&Bank / Mail"
  Page_Bank = new QWidget;
  {
    auto* f = new QFormLayout(Page_Bank);
    auto* blz = Edit(Page_Bank, "BLZ", 8);
    auto* bank = Edit(Page_Bank, "BANK", 27);
    auto* konto = Edit(Page_Bank, "KONTO", 10);
    MOKDBEdit_eMail = Edit(Page_Bank, "EMAIL", 40);
    MOKDBEdit_eMail->setToolTip("vollständige e-Mail-Adresse\nz.B. info@firma.de");
    MOKDBEdit_WWW = Edit(Page_Bank, "WWW", 40);
    MOKDBEdit_WWW->setToolTip("WWW-Adresse (ohne http://)\nz.B. www.firma.de");
    SpeedButton_eMail = new QToolButton(Page_Bank);
    SpeedButton_eMail->setText("✉");
    SpeedButton_eMail->setToolTip("e-Mail schreiben");
    SpeedButton_WWW = new QToolButton(Page_Bank);
    SpeedButton_WWW->setText("🌐");
    SpeedButton_WWW->setToolTip("WWW-Browser öffnen");
    connect(SpeedButton_eMail, &QToolButton::clicked, this, [this] { SpeedButton_eMailClick(); });
    connect(SpeedButton_WWW, &QToolButton::clicked, this, [this] { SpeedButton_WWWClick(); });
    f->addRow(label("Bank&leitzahl", blz), blz);
    f->addRow(label("Bank", bank), bank);
    f->addRow(label("K&onto-Nr", konto), konto);
    auto* mail = new QHBoxLayout;
    mail->addWidget(MOKDBEdit_eMail, 1);
    mail->addWidget(SpeedButton_eMail);
    f->addRow(label("&e-Mail", MOKDBEdit_eMail), mail);
    auto* www = new QHBoxLayout;
    www->addWidget(MOKDBEdit_WWW, 1);
    www->addWidget(SpeedButton_WWW);
    f->addRow(label("WWW", MOKDBEdit_WWW), www);
  }
  AddRecordPage(Page_Bank, "&Bank / Mail");

  // "&Konditionen"
  Page_Konditionen = new QWidget;
  {
    auto* g = new QGridLayout(Page_Konditionen);
    auto* rabatt = new ctl::TNumDBEdit(Page_Konditionen);
    rabatt->setObjectName("NumDBEdit_Rabatt");
    rabatt->SetDataSource(&Core().DataSource_Main);
    rabatt->SetDataField("RABATT");
    auto* skonto = new ctl::TNumDBEdit(Page_Konditionen);
    skonto->setObjectName("NumDBEdit_Skonto");
    skonto->SetDataSource(&Core().DataSource_Main);
    skonto->SetDataField("SKONTO");
    for (ctl::TNumDBEdit* e : {rabatt, skonto}) e->SetDecimals(ctl::TNumEditDecimals::edTwo);
    DBComboBox_PreisGrp = new catalogue::TDBComboBox(Page_Konditionen);
    DBComboBox_PreisGrp->setObjectName("DBComboBox_PreisGrp");
    DBComboBox_PreisGrp->SetDataSource(&Core().DataSource_Main);
    DBComboBox_PreisGrp->SetDataField("PREISGRP");
    DBComboBox_PreisGrp->SetItems({"01", "02", "03"}, false);
    DBComboBox_PreisGrp->setMinimumContentsLength(3);
    DBComboBox_PreisGrp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* pg = DBComboBox_PreisGrp;
    MOKEdit_LastRech = new QLineEdit(Page_Konditionen);
    MOKEdit_LastRech->setObjectName("MOKEdit_LastRech");
    MOKEdit_LastDate = new QLineEdit(Page_Konditionen);
    MOKEdit_LastDate->setObjectName("MOKEdit_LastDate");
    // These two show figures that ShowKonditionen writes, so they refuse typing and the Tab key
    // passes over them.
    for (QLineEdit* e : {MOKEdit_LastRech, MOKEdit_LastDate}) {
      e->setReadOnly(true);
      e->setFocusPolicy(Qt::NoFocus);
      e->setMinimumWidth(fontMetrics().horizontalAdvance("000000W/00") + 16);
    }
    NumEdit_Umsatz = new ctl::TNumEdit(Page_Konditionen);
    NumEdit_Umsatz->setObjectName("NumEdit_Umsatz");
    NumEdit_Offen = new ctl::TNumEdit(Page_Konditionen);
    NumEdit_Offen->setObjectName("NumEdit_Offen");
    CurrencyLabel_Umsatz = new ctl::TCurrencyLabel(Page_Konditionen);
    CurrencyLabel_Umsatz->setObjectName("CurrencyLabel_Umsatz");
    CurrencyLabel_Offen = new ctl::TCurrencyLabel(Page_Konditionen);
    CurrencyLabel_Offen->setObjectName("CurrencyLabel_Offen");
    for (ctl::TNumEdit* e : {NumEdit_Umsatz, NumEdit_Offen}) {
      e->SetDecimals(ctl::TNumEditDecimals::edTwo);
      e->setFixedWidth(fontMetrics().horizontalAdvance("-9.999.999,99") + 16);
      SetDisplayOnly(e);
    }
    auto percent = [&](ctl::TNumDBEdit* e) {
      auto* row = new QHBoxLayout;
      row->addWidget(e);
      row->addWidget(new QLabel("%"));
      row->addStretch(1);
      return row;
    };
    g->addWidget(label("Rabatt", rabatt), 0, 0);
    g->addLayout(percent(rabatt), 0, 1);
    g->addWidget(label("Sk&onto", skonto), 1, 0);
    g->addLayout(percent(skonto), 1, 1);
    g->addWidget(label("&Preisgruppe", pg), 2, 0);
    g->addWidget(pg, 2, 1, Qt::AlignLeft);
    g->addWidget(new QLabel("letzte Rechnung"), 0, 2);
    auto* last = new QHBoxLayout;
    last->addWidget(MOKEdit_LastRech);
    last->addWidget(new QLabel("vom"));
    last->addWidget(MOKEdit_LastDate);
    last->addStretch(1);
    g->addLayout(last, 0, 3);
    g->addWidget(new QLabel("Umsatz"), 1, 2);
    auto* u = new QHBoxLayout;
    u->addWidget(NumEdit_Umsatz);
    u->addWidget(CurrencyLabel_Umsatz);
    u->addStretch(1);
    g->addLayout(u, 1, 3);
    g->addWidget(new QLabel("offen"), 2, 2);
    auto* o = new QHBoxLayout;
    o->addWidget(NumEdit_Offen);
    o->addWidget(CurrencyLabel_Offen);
    o->addStretch(1);
    g->addLayout(o, 2, 3);
    g->setColumnStretch(4, 1);
    g->setRowStretch(3, 1);
  }
  AddRecordPage(Page_Konditionen, "&Konditionen");

  // "Ter&mine"
  Page_Termine = new QWidget;
  {
    auto* h = new QHBoxLayout(Page_Termine);
    MOK_DBGrid_Termin = new ctl::TMOK_DBGrid(Page_Termine);
    MOK_DBGrid_Termin->setObjectName("MOK_DBGrid_Termin");
    MOK_DBGrid_Termin->SectionTitle = "AdrTermin";
    // Grid and navigator are bound to the same data source, so the navigator's buttons move the
    // row the grid shows.
    MOK_DBGrid_Termin->SetDataSource(&adress_->DataSource_Termin);
    DBMyNavigator_Termin = new ctl::TDBMyNavigator(Page_Termine);
    DBMyNavigator_Termin->setObjectName("DBMyNavigator_Termin");
    DBMyNavigator_Termin->SetDataSource(&adress_->DataSource_Termin);
    MOK_DBGrid_Termin->SetOptions(ctl::dgEditing | ctl::dgAlwaysShowEditor | ctl::dgTitles | ctl::dgIndicator |
                                  ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgTabs |
                                  ctl::dgHideVertScrollbar);
    // An appointment another user holds: the form's lock message.
    MOK_DBGrid_Termin->OnError = ShowRowError;
    // The page step follows the height of the grid. The lower bound of 1 keeps the buttons moving
    // when the grid is too low to show a full row.
    MOK_DBGrid_Termin->OnResize = [this](ctl::TMOK_DBGrid& g) {
      DBMyNavigator_Termin->Jump = std::max(1, g.VisibleRowCount());
    };
    SpeedButton_TerminLoeschen = new QToolButton(Page_Termine);
    SpeedButton_TerminLoeschen->setObjectName("SpeedButton_TerminLoeschen");
    SpeedButton_TerminLoeschen->setText("✖");
    SpeedButton_TerminLoeschen->setToolTip("diesen Termin löschen");
    connect(SpeedButton_TerminLoeschen, &QToolButton::clicked, this, [this] { SpeedButton_TerminLoeschenClick(); });
    auto* side = new QVBoxLayout;
    side->addWidget(DBMyNavigator_Termin, 1);
    side->addWidget(SpeedButton_TerminLoeschen);
    h->addWidget(MOK_DBGrid_Termin, 1);
    h->addLayout(side);
  }
  AddRecordPage(Page_Termine, "Ter&mine");

  // "&Weiteres"
  Page_Weiteres = new QWidget;
  {
    auto* f = new QFormLayout(Page_Weiteres);
    for (int i = 1; i <= 4; ++i) {
      const std::string field = "ZUSATZ_" + std::to_string(i);
      auto* e = Edit(Page_Weiteres, field.c_str(), 30);
      // Replaces the name Edit gave, "MOKDBEdit_ZUSATZ_1" for the first, by "MOKDBEdit_Zusatz1",
      // the one SetFocus searches for.
      e->setObjectName(Q("MOKDBEdit_Zusatz" + std::to_string(i)));
      f->addRow(new QLabel(Q("Zusatz " + std::to_string(i))), e);
    }
    auto* km = new ctl::TNumDBEdit(Page_Weiteres);
    km->setObjectName("NumDBEdit_km");
    km->SetDataSource(&Core().DataSource_Main);
    km->SetDataField("KM");
    km->SetDecimals(ctl::TNumEditDecimals::edInteger);
    km->setFixedWidth(fontMetrics().horizontalAdvance("99999") + 16);
    auto* kmRow = new QHBoxLayout;
    kmRow->addWidget(km);
    kmRow->addWidget(new QLabel("km"));
    kmRow->addStretch(1);
    f->addRow(label("Entfernung", km), kmRow);
    auto* rech = Edit(Page_Weiteres, "RECHANSCHR", 5);
    rech->setObjectName("MOKDBEdit_RechAn");
    rech->setToolTip("Kunden-Nr. für Rechnungslegung");
    rech->setFixedWidth(fontMetrics().horizontalAdvance("000000") + 16);
    auto* rechRow = new QHBoxLayout;
    rechRow->addWidget(rech);
    rechRow->addWidget(new QLabel("(Rechnungsanschrift)"));
    rechRow->addStretch(1);
    f->addRow(label("Rechnung an", rech), rechRow);
  }
  AddRecordPage(Page_Weiteres, "&Weiteres");
  // The catalogue's description page has no place here.
  TabbedNotebook->removeTab(TabbedNotebook->indexOf(Page_Beschreibung));
  // removeTab takes the page off the notebook without deleting it, so the widget stays alive and
  // has to be hidden explicitly.
  Page_Beschreibung->hide();
  TabbedNotebook->setCurrentIndex(0);
  // Connected after the pages are added and the first one is chosen, so that building the notebook
  // does not run the handler.
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, [this](int) { TabbedNotebookChange(); });

  // The buttons of the address form.
  Button_Neu->setToolTip("neue Adresse anlegen");
  Button_Aendern->setToolTip("diese Adresse ändern");
  // Relies on the button panel having a QVBoxLayout, as the cast does not check it. The index of
  // the help button places Button_Info directly above it.
  auto* col = static_cast<QVBoxLayout*>(Panel_Buttons->layout());
  Button_Info = new QPushButton("&Info", Panel_Buttons);
  Button_Info->setObjectName("Button_Info");
  Button_Info->setToolTip("weitere Informationen zeigen");
  Button_Info->setAutoDefault(false);
  col->insertWidget(col->indexOf(Button_Hilfe), Button_Info);
  connect(Button_Info, &QPushButton::clicked, this, [this] { Button_InfoClick(); });
  MOKEdit_InfoCaption = new QLineEdit(Panel_Buttons);
  MOKEdit_InfoCaption->setObjectName("MOKEdit_InfoCaption");
  MOKEdit_InfoCaption->setMaxLength(10);
  MOKEdit_InfoCaption->hide();
  Panel_Auswahl = new QGroupBox("A&uswahl", Panel_Buttons);
  Panel_Auswahl->setObjectName("Panel_Auswahl");
  auto* a = new QVBoxLayout(Panel_Auswahl);
  Button_Filter = new QPushButton("&Auswahl festlegen", Panel_Auswahl);
  Button_Filter->setObjectName("Button_Filter");
  Button_Filter->setAutoDefault(false);
  Button_Druck = new QPushButton("Auswahl &drucken", Panel_Auswahl);
  Button_Druck->setObjectName("Button_Druck");
  Button_Druck->setToolTip("mit gedrückter Umschalttaste: Vorschau");
  Button_Druck->setAutoDefault(false);
  Label_Records = new QLabel(Panel_Auswahl);
  Label_Records->setObjectName("Label_Records");
  SpeedButton_PrinterSetup = new QToolButton(Panel_Auswahl);
  SpeedButton_PrinterSetup->setObjectName("SpeedButton_PrinterSetup");
  SpeedButton_PrinterSetup->setText("Drucker…");
  SpeedButton_PrinterSetup->setToolTip("Druckereinrichtung");
  a->addWidget(Button_Filter);
  a->addWidget(Button_Druck);
  a->addWidget(SpeedButton_PrinterSetup, 0, Qt::AlignRight);
  a->addWidget(Label_Records);
  col->addWidget(Panel_Auswahl);
  connect(Button_Filter, &QPushButton::clicked, this, [this] { Button_FilterClick(); });
  connect(Button_Druck, &QPushButton::clicked, this,
          [this] { Button_DruckClick(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
  connect(SpeedButton_PrinterSetup, &QToolButton::clicked, this, [this] { SpeedButton_PrinterSetupClick(); });
  // The full text covers the firm, the names, the contact and the place.
  if (auto* l = Panel_FTSQuery->findChild<QLabel*>()) {
    // Two short lines: within the width of the buttons.
    l->setText("Suche nach Firma,\nName, Anspr., Or&t");
    l->setObjectName("Label_FTSQuery");
  }
  // "&Bemerkung": the remark memo shares the view with the grid (above it in
  // edit mode, in its place in the remark view).
  Button_Langtext->setText("&Bemerkung");
  Button_Langtext->setToolTip("Bemerkungen zeigen");
  disconnect(Button_Langtext, &QPushButton::clicked, this, nullptr);
  // The disconnect above removes the handlers this form's base put on the button. With one of them
  // still connected, a click could switch the remark view twice and end where it began.
  connect(Button_Langtext, &QPushButton::clicked, this, [this] { Button_LangtextClick(); });
  Panel_View = new QWidget;
  Panel_View->setObjectName("Panel_View");
  auto* view = new QVBoxLayout(Panel_View);
  view->setContentsMargins(0, 0, 0, 0);
  view->setSpacing(2);
  DBMemo = new catalogue::TDBMemo(Panel_View);
  DBMemo->setObjectName("DBMemo");
  DBMemo->SetDataSource(&Core().DataSource_Main);
  DBMemo->SetDataField("BEMERKUNG");
  DBMemo->hide();
  // The grid leaves the stack and becomes a child of Panel_View, which takes the stack's first
  // place. Memo and grid can thus be seen together, which two pages of a stack cannot. The grid
  // has the stretch and takes the height the memo leaves.
  Stack_View->removeWidget(MOK_DBGrid);
  view->addWidget(DBMemo);
  view->addWidget(MOK_DBGrid, 1);
  Stack_View->insertWidget(0, Panel_View);
  Stack_View->setCurrentIndex(0);
  // An info line another user holds: the form's lock message.
  MOK_DBGrid->OnError = ShowRowError;
  // A double click on an info line picks nothing: only the addresses are
  // handed over.
  MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) {
    if (!adress_->InfoMode()) Core().MOK_DBGridDblClick();
  };
  // In the info view the button deletes the info line.
  disconnect(Button_Loeschen, &QPushButton::clicked, nullptr, nullptr);
  // The disconnect above drops whatever answered the click before, so one click cannot delete an
  // info line and start the deletion of an address as well. The new handler chooses between the
  // two.
  connect(Button_Loeschen, &QPushButton::clicked, this, [this] { Button_LoeschenClick(); });
  // Leaving the appointment grid finishes its row.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    // A cell editor inside the grid counts as the grid, so moving from cell to cell does not
    // finish the row. Neither does switching to another program, where TO is null, nor a dialog
    // that opens in a window of its own.
    auto inGrid = [this](QWidget* w) { return w && (w == MOK_DBGrid_Termin || MOK_DBGrid_Termin->isAncestorOf(w)); };
    if (inGrid(from) && to && !inGrid(to) && isAncestorOf(to)) MOK_DBGrid_TerminExit();
  });
  // The pages came after the base's first view state: browse mode.
  for (ctl::TMOKBaseDBEdit* e : findChildren<ctl::TMOKBaseDBEdit*>()) e->setEnabled(Core().EditMode());
}

TAdressForm::~TAdressForm() = default;

// Derives the whole view from the current mode and may be called repeatedly. The base runs first
// because the lines below override part of what it shows. Handlers here call it after they have
// changed the mode, the selection or the info view.
void TAdressForm::StateChanged() {
  TDataFormWidget::StateChanged();
  // What the catalogue has and the address form has not.
  CurrencyButton->hide();
  CheckBox_Kurztext->hide();
  Panel_EuroAbgleich->hide();
  const bool edit = Core().EditMode();
  // A closed table counts as empty, and the order of the test keeps Empty() from being asked on
  // it.
  const bool empty = !Core().Table_Main.Active() || Core().Empty();
  const bool remark = Core().LongTextMode();
  // No long text in the text control: the remark memo fills the view in the
  // remark view and stands above the grid in edit mode, where the grid holds
  // the address's info lines.
  Stack_View->setCurrentIndex(0);
  MOKTXButtonBar->hide();
  MOKTXRuler->hide();
  DBMemo->setVisible(remark);
  // The edit height is five text lines plus 12, and at least 100: a line spacing of 16 gives 92
  // and so 100, a spacing of 20 gives 112.
  if (edit)
    DBMemo->setFixedHeight(std::max(100, fontMetrics().lineSpacing() * 5 + 12));
  else {
    // setFixedHeight pinned both limits in edit mode. Both must be lifted again, or the memo would
    // keep its edit height in the remark view.
    DBMemo->setMinimumHeight(0);
    DBMemo->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  DBMemo->setSizePolicy(QSizePolicy::Expanding, edit ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  // The grid gives way to the memo in the plain remark view; in edit mode the two are shown
  // together.
  MOK_DBGrid->setVisible(!remark || edit);
  // Edit mode shows the info lines under the remark: the navigator beside
  // them moves through the lines (first, prior, next, last).
  if (edit) Panel_Grid->setVisible(true);
  // In edit mode the grid holds the address's info lines, editable.
  MOK_DBGrid->setEnabled(true);
  // A new address: its info lines and appointments are those of its number.
  if (edit && Core().Table_Main.Active()) adress_->FollowAddress(Core());
  // Comes after FollowAddress because SyncGrid tests whether the info table is active and should
  // meet it in the state that belongs to this address.
  SyncGrid();
  Button_Info->setVisible(!edit && !empty);
  Button_Info->setText(adress_->InfoMode() ? "&Übersicht" : Q(adress_->InfoCaption()));
  DBComboBox_Branche->SetItems(adress_->Branchen(), true);
  DBComboBox_Art->SetItems(adress_->Arten(), false);
  DBComboBox_Branche->SetEditMode(edit);
  DBComboBox_Art->SetEditMode(edit);
  DBComboBox_PreisGrp->SetEditMode(edit);
  Button_Info->setToolTip(adress_->InfoMode() ? "zurück zur Übersicht" : "weitere Informationen zeigen");
  Panel_Auswahl->setVisible(!edit && !adress_->InfoMode() && !remark && !empty);
  // Saves the font across the style sheet change, so that an active selection alters the colour of
  // the panel's title and not its font.
  QFont f = Panel_Auswahl->font();
  Panel_Auswahl->setStyleSheet(adress_->SelectionActive() ? "QGroupBox { color: red; }" : "");
  Panel_Auswahl->setFont(f);
  Button_Filter->setText(adress_->SelectionActive() ? "&Auswahl zurücksetzen" : "&Auswahl festlegen");
  Label_Records->setText(Q(adress_->RecordsText()));
  ShowKonditionen();
  // Both buttons need an address to open, so a blank field disables them; in edit mode they are
  // off as well, while the text may still change.
  SpeedButton_eMail->setEnabled(!edit && !Trimmed(Core().Table_Main, "EMAIL").empty());
  SpeedButton_WWW->setEnabled(!edit && !Trimmed(Core().Table_Main, "WWW").empty());
  // This branch can only disable. When neither a selection nor the info view is on, the search
  // edits stay as the base call at the top left them.
  if (adress_->SelectionActive() || adress_->InfoMode()) {
    MOKEdit_FindIndex1->setEnabled(false);
    MOKEdit_FindIndex2->setEnabled(false);
  }
  if (adress_->InfoMode()) {
    TabSet_Sortierung->hide();
    Panel_FTSQuery->hide();
    Button_Loeschen->setToolTip("diese Info-Zeile löschen");
  } else {
    Button_Loeschen->setToolTip("diese Adresse löschen");
  }
}

// Binds grid and navigator to the info lines in edit mode and in the info view, provided the info
// table is open, and to the addresses otherwise. An info view whose table is closed therefore
// still shows the addresses. The grid accepts typing in edit mode; outside it, whole rows are
// selected.
void TAdressForm::SyncGrid() {
  const bool edit = Core().EditMode();
  db::TDataSource* source = (edit || adress_->InfoMode()) && adress_->Table_Info.Active() ? &adress_->DataSource_Info
                                                                                          : &Core().DataSource_Main;
  const ctl::TMOK_DBGridOptions options =
      edit ? ctl::dgEditing | ctl::dgAlwaysShowEditor | ctl::dgTitles | ctl::dgIndicator | ctl::dgColumnResize |
                 ctl::dgColLines | ctl::dgRowLines | ctl::dgTabs | ctl::dgHideVertScrollbar
           : ctl::dgTitles | ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgRowSelect |
                 ctl::dgAlwaysShowSelection | ctl::dgConfirmDelete | ctl::dgCancelOnExit | ctl::dgHideVertScrollbar;
  // StateChanged comes here often, so options and sources are compared first and set when they
  // differ, which spares the grid a needless reset.
  if (MOK_DBGrid->Options() != options) MOK_DBGrid->SetOptions(options);
  // The navigator moves what the grid shows (the shared form binds it to
  // the addresses).
  if (DBMyNavigator->DataSource() != source) DBMyNavigator->SetDataSource(source);
  // Tested after the navigator, whose source can differ although the grid's is right. Returning
  // here also leaves the current column settings alone.
  if (MOK_DBGrid->DataSource() == source) return;
  // Section title and source are both switched before the column settings are loaded, so that the
  // loading meets the new pair and not the columns of the former view.
  MOK_DBGrid->SectionTitle = source == &Core().DataSource_Main ? "Adressen" : "Adr_Info";
  MOK_DBGrid->SetDataSource(source);
  MOK_DBGrid->LoadColumnSettings();
}

// Deletes what the grid shows: outside the info view the shared form handles the address, inside
// it the current info line goes after a question. The view is refreshed and the grid focused even
// when the answer was no.
void TAdressForm::Button_LoeschenClick() {
  if (!adress_->InfoMode()) {
    Core().Button_LoeschenClick();
    return;
  }
  // Bof and Eof hold together on an empty table, where there is no line to ask about.
  const db::TTable& t = adress_->Table_Info;
  if (t.Active() && !(t.Bof() && t.Eof()) && ui::AskYesNo("Diese Info-Zeile wirklich löschen?"))
    adress_->DeleteInfoLine(Core());
  StateChanged();
  MOK_DBGrid->setFocus();
}

void TAdressForm::SpeedButton_TerminLoeschenClick() {
  const db::TTable& t = adress_->Table_Termin;
  // An empty table offers nothing to delete, with one exception: the first appointment, begun but
  // not yet stored, also leaves Bof and Eof true, and the insert state tells that case apart.
  if (!t.Active() || (t.Bof() && t.Eof() && t.State() != db::TDataSetState::dsInsert)) return;
  if (ui::AskYesNo("Soll dieser Termin wirklich gelöscht werden ?")) adress_->DeleteTermin(Core());
  MOK_DBGrid_Termin->setFocus();
}

void TAdressForm::MOK_DBGrid_TerminExit() {
  // When the row cannot be finished, the focus returns to the grid so that the user can go on with
  // it. That change of focus starts outside the grid, so it does not bring the exit handler back
  // here.
  if (!adress_->FinishTerminRow()) MOK_DBGrid_Termin->setFocus();
}

void TAdressForm::TabbedNotebookChange() {
  // The page buttons of the appointments move by what their grid shows.
  if (TabbedNotebook->currentWidget() == Page_Termine)
    DBMyNavigator_Termin->Jump = std::max(1, MOK_DBGrid_Termin->VisibleRowCount());
  // The journal table is held open just while this page is shown: entering the page opens it and
  // computes the figures, any other page closes it. If opening fails, the computation is skipped
  // and the display below shows what the variant holds.
  if (TabbedNotebook->currentWidget() == Page_Konditionen) {
    if (adress_->OpenDokument(Core())) adress_->ShowKonditionen(Core());
  } else {
    adress_->CloseDokument();
  }
  ShowKonditionen();
}

// Writes the figures held by the variant into the fields and computes nothing, unlike the
// variant's method of the same name. StateChanged can therefore call it at each refresh without
// reading the journal.
void TAdressForm::ShowKonditionen() {
  const TKonditionen& k = adress_->Konditionen();
  MOKEdit_LastRech->setText(Q(k.LastRech));
  MOKEdit_LastDate->setText(Q(k.LastDate));
  NumEdit_Umsatz->SetValue(k.Umsatz);
  NumEdit_Offen->SetValue(k.Offen);
  CurrencyLabel_Umsatz->SetIsEURO(adress_->MainIsEuro());
  CurrencyLabel_Offen->SetIsEURO(adress_->MainIsEuro());
}

void TAdressForm::Button_LangtextClick() {
  // Button_InfoClick toggles, so it is called here just when the info view is on, which turns it
  // off. It also moves the focus to the search edit; the last line corrects that when the remark
  // view has opened.
  if (adress_->InfoMode()) Button_InfoClick();
  Core().Button_LangtextClick();
  StateChanged();
  if (Core().LongTextMode()) DBMemo->setFocus(Qt::OtherFocusReason);
}

void TAdressForm::SetFocus(catalogue::TFocusTarget target) {
  // The text control is hidden in this form, so a request to focus it is answered by the page in
  // front; other targets go to the base unchanged.
  if (target != catalogue::TFocusTarget::TextControl) {
    TDataFormWidget::SetFocus(target);
    return;
  }
  // Edit mode began: the focus goes by the record page shown.
  QWidget* page = TabbedNotebook->currentWidget();
  // The memo is the default and serves the first page. The info view matters there alone, because
  // its test comes last in the chain, after the other pages.
  QWidget* w = DBMemo;
  if (page == Page_Bank)
    w = Page_Bank->findChild<QWidget*>("MOKDBEdit_BLZ");
  else if (page == Page_Konditionen)
    w = Page_Konditionen->findChild<QWidget*>("NumDBEdit_Rabatt");
  else if (page == Page_Termine)
    w = MOK_DBGrid_Termin;
  else if (page == Page_Weiteres)
    w = Page_Weiteres->findChild<QWidget*>("MOKDBEdit_Zusatz1");
  else if (adress_->InfoMode())
    w = MOK_DBGrid;
  // A name that findChild does not know gives null, and a disabled control refuses the focus; in
  // both cases the focus stays where it is.
  if (w && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
}

// Toggles between addresses and info lines. The plain remark view is left first, since there the
// memo would cover the grid that is to show the lines.
void TAdressForm::Button_InfoClick() {
  if (Core().LongTextMode() && !Core().EditMode()) Core().SetLongTextMode(false);
  const bool on = !adress_->InfoMode();
  adress_->SetInfoMode(Core(), on);
  StateChanged();
  // Asks the variant again instead of using ON, so that the focus follows the mode actually
  // reached if the switch did not succeed.
  if (adress_->InfoMode())
    MOK_DBGrid->setFocus();
  else
    Core().FocusSearchEdit();
}

// One button with two tasks: with a selection active it clears it and returns to searching,
// otherwise it asks for a new one. The full-text search is ended first in either case.
void TAdressForm::Button_FilterClick() {
  if (Core().FtsActive()) Core().SetFtsActive(false);
  if (adress_->SelectionActive()) {
    adress_->ClearSelection(Core());
    Core().DataSource_MainDataChange();
    StateChanged();
    Core().FocusSearchEdit();
    return;
  }
  std::optional<TAuswahl> a;
  // When the hook AuswahlDialog is set, it supplies the selection and no dialog opens. An answer
  // without a value means the same as Cancel.
  if (AuswahlDialog) {
    a = AuswahlDialog();
  } else {
    TAuswDlg dlg(this, Core().Form().StateIni.get());
    if (dlg.exec() == QDialog::Accepted) a = dlg.Result();
  }
  // OK with all fields left blank yields an empty selection, which is treated like Cancel: nothing
  // is applied.
  if (a && !a->Empty()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    adress_->SetSelection(Core(), *a);
    QApplication::restoreOverrideCursor();
  }
  StateChanged();
  // StateChanged has disabled the search edits if a selection is now active, so the focus goes
  // there just when none is.
  if (!adress_->SelectionActive()) Core().FocusSearchEdit();
}

// Prints or previews the addresses the table currently offers, under a head that names the firm,
// the selection and the sort order. The rows are read completely before output starts, so a
// reading error ends in a message and no page is produced.
void TAdressForm::Button_DruckClick(bool preview) {
  db::TTable& t = Core().Table_Main;
  if (!t.Active()) return;
  TAdrListHead head;
  head.Firma = Core().Form().MainIni->ReadString("Konstanten", "Firmenanschrift", "");
  head.Auswahl = adress_->SelectionLines();
  const int tab = TabSet_Sortierung->currentIndex();
  // currentIndex is -1 when no tab is current; the range test turns that into an empty caption
  // instead of an access outside the array.
  head.Sortierung = tab >= 0 && tab < kSortTabCount ? kSortTabCaptions[tab] : "";
  std::vector<TAdrListRow> rows;
  try {
    rows = ReadAdrListRows(t);  // the table ends on its first record
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return;
  }
  if (ListPrint) {
    ListPrint(head, rows, preview);
  } else {
    TAdrRepForm rep(head, rows);
    if (preview) {
      // The preview paints from REP whenever it needs pages. DLG is declared after REP and so is
      // destroyed before it.
      auto dlg = rep.Preview(this);
      dlg->exec();
    } else {
      const TKeIniFile& ini = *Core().Form().MainIni;
      TPrintTarget target;
      target.Printer = ini.ReadString("DruckParameter", "DokDrucker", "");
      target.OffsetXmm = IniReadFloat("DruckParameter", "PrintOffsetX", 0, ini);
      target.OffsetYmm = IniReadFloat("DruckParameter", "PrintOffsetY", 0, ini);
      // A printer chosen in the printer set-up takes precedence over the one named in the INI. The
      // offsets come from the INI on both ways.
      const std::string msg = listPrinter_ ? rep.Print(*listPrinter_, target.OffsetXmm, target.OffsetYmm)
                                           : rep.Print(target);
      if (!msg.empty()) ui::WarningBox(msg);
    }
  }
  // Reading the rows has moved the table, so what depends on the current record is brought up to
  // date.
  Core().DataSource_MainDataChange();
}

void TAdressForm::SpeedButton_PrinterSetupClick() {
  // The dialog works on a copy of the settings: Abbrechen leaves the list's
  // printer as it was.
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // An earlier choice is carried over, so the dialog opens with it: either the printer or the
  // output file, then copies, duplex and colour. Without one, the INI's printer is preset if it is
  // installed; otherwise the new QPrinter keeps its own default.
  if (listPrinter_) {
    if (listPrinter_->outputFileName().isEmpty()) printer->setPrinterName(listPrinter_->printerName());
    else printer->setOutputFileName(listPrinter_->outputFileName());
    printer->setCopyCount(listPrinter_->copyCount());
    printer->setDuplex(listPrinter_->duplex());
    printer->setColorMode(listPrinter_->colorMode());
  } else if (Core().Form().MainIni) {
    const QString name = Q(Core().Form().MainIni->ReadString("DruckParameter", "DokDrucker", ""));
    if (!name.isEmpty() && !QPrinterInfo::printerInfo(name).isNull()) printer->setPrinterName(name);
  }
  // Gives the dialog the list's page to start from. Print sets the same page again, so another
  // paper size chosen in the dialog does not reach the list.
  SetUpListPrinter(*printer);
  bool ok = false;
  if (PrinterSetupDialog) {
    ok = PrinterSetupDialog(*printer);
  } else {
    QPrintDialog dlg(printer.get(), this);
    dlg.setWindowTitle("Druckereinrichtung");
    // Only the printer and its settings: the list prints all its pages.
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // It sets the printer up, it does not print.
    if (auto* box = dlg.findChild<QDialogButtonBox*>()) {
      // This OK is the button and hides the result flag of the same name within the statement; the
      // flag is set when the dialog has closed.
      if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText("OK");
      if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) cancel->setText("Abbrechen");
    }
    ok = dlg.exec() == QDialog::Accepted;
  }
  // The copy replaces the kept printer on acceptance alone and then serves later prints until it
  // is replaced in turn.
  if (ok) listPrinter_ = std::move(printer);
  Core().FocusSearchEdit();
}

void TAdressForm::SpeedButton_eMailClick() {
  // The field's text is made into a link and handed on; an empty answer means there is nothing to
  // report, other text is shown as a warning.
  const std::string msg = OpenLink(MailLink(Trimmed(Core().Table_Main, "EMAIL")));
  if (!msg.empty()) ui::WarningBox(msg);
}

void TAdressForm::SpeedButton_WWWClick() {
  const std::string msg = OpenLink(WebLink(Trimmed(Core().Table_Main, "WWW")));
  if (!msg.empty()) ui::WarningBox(msg);
}

void TAdressForm::Button_DialClick(const char* field) {
  // Copies the number exactly as the field gives it. With a closed table or an unknown field the
  // clipboard keeps its former content.
  if (const db::TField* f = Core().Table_Main.Active() ? Core().Table_Main.FindField(field) : nullptr)
    QGuiApplication::clipboard()->setText(Q(f->AsString()));
}

void TAdressForm::MOKDBEdit_HerrFrauClick() {
  db::TTable& t = Core().Table_Main;
  // Clicking advances the salutation while a record is being edited; in browse mode the click
  // changes nothing.
  if (!Core().EditMode() || !t.Active()) return;
  db::TField* f = t.FindField("HERRFRAU");
  if (!f || !f->CanModify()) return;
  try {
    const std::string now = f->AsString();
    const std::string next = NextSalutation(now);
    // Assigned only when the value differs, so a click without effect does not write to the field.
    if (next != now) f->SetAsString(next);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
}

// Offers the name just typed as the second search text, in edit mode and when that search is still
// empty, so a search text of the user's own is not overwritten.
void TAdressForm::MOKDBEdit_NameExit() {
  if (!Core().EditMode()) return;
  // SearchText counts from 0 and SearchEditChanged from 1: index 1 here and number 2 below mean
  // the same search edit.
  if (!QString::fromStdString(Core().ViewState().SearchText[1]).trimmed().isEmpty()) return;
  // As typed into the search edit: upper case, its 15 characters.
  const QString name = MOKDBEdit_Name->text().trimmed().toUpper().left(MOKEdit_FindIndex2->maxLength());
  // A blank name is no search text. With a limit of 15, "Autohaus Schneider KG" goes on as
  // "AUTOHAUS SCHNEI".
  if (name.isEmpty()) return;
  Core().SearchEditChanged(2, name.toStdString());
  StateChanged();
}

void TAdressForm::Button_InfoMouseDown() {
  // In the info view the button reads "Übersicht", which is not the caption to be renamed, and in
  // edit mode the button is hidden.
  if (adress_->InfoMode() || Core().EditMode()) return;
  // Editor and button are both children of Panel_Buttons, so the button's geometry fits the editor
  // without conversion and covers the button exactly.
  MOKEdit_InfoCaption->setGeometry(Button_Info->geometry());
  MOKEdit_InfoCaption->setText(Button_Info->text());
  MOKEdit_InfoCaption->show();
  MOKEdit_InfoCaption->raise();
  MOKEdit_InfoCaption->setFocus(Qt::MouseFocusReason);
  MOKEdit_InfoCaption->selectAll();
}

void TAdressForm::MOKEdit_InfoCaptionExit() {
  // Enter, a click and the loss of focus can each end the same renaming. Once the editor is
  // hidden, a further call returns here and does not store the caption again.
  if (!MOKEdit_InfoCaption->isVisible()) return;
  adress_->SetInfoCaption(MOKEdit_InfoCaption->text().toStdString());
  MOKEdit_InfoCaption->hide();
  // Shows the caption as the variant now holds it, which need not be the typed text.
  Button_Info->setText(Q(adress_->InfoCaption()));
  Core().FocusSearchEdit();
}

// Tells whether a key pressed in the info view belongs to the focused control and should bypass
// the shared form. The event must be on its way to the focus widget or to the form itself; while a
// popup or a modal dialog is open the answer is no.
bool TAdressForm::InfoViewKeyPassesOn(QObject* watched, QEvent* e) const {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !(w == this || isAncestorOf(w)) || (w != QApplication::focusWidget() && w != this)) return false;
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  // The cast needs a key event; the event filter tests for KeyPress before it calls this or
  // InfoViewKey.
  auto* k = static_cast<QKeyEvent*>(e);
  const bool ctrl = k->modifiers() & Qt::ControlModifier;
  const bool grid = QApplication::focusWidget() == MOK_DBGrid || MOK_DBGrid->isAncestorOf(QApplication::focusWidget());
  // The grid's column scrolling stays the shared form's.
  if ((grid || ctrl) && (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right)) return false;
  return true;
}

bool TAdressForm::InfoViewKey(QObject* watched, QEvent* e) {
  // The info view: Esc returns to the overview; every other key belongs to
  // the focused control (Enter hands no address over, the arrows do not
  // leave the address whose lines are shown).
  if (!InfoViewKeyPassesOn(watched, e)) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() != Qt::Key_Escape) return false;
  const bool ctrl = k->modifiers() & Qt::ControlModifier;
  // Determined before Button_InfoClick, because that call moves the focus to the search edit and
  // the test would then fail.
  const bool grid = QApplication::focusWidget() == MOK_DBGrid || MOK_DBGrid->isAncestorOf(QApplication::focusWidget());
  Button_InfoClick();
  // Esc is normally used up here. From the grid or with Ctrl it returns false, and as the info
  // view is off by then, the event goes on to the base's filter.
  return !(grid || ctrl);
}

// The order of the tests matters: renaming the info button comes first, then the keys of the info
// view, and what is left reaches the base. A right click on the button is used up, so it opens the
// editor without also toggling the view.
bool TAdressForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Button_Info && e->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    Button_InfoMouseDown();
    return true;
  }
  if (watched == MOKEdit_InfoCaption && MOKEdit_InfoCaption->isVisible()) {
    // Enter, leaving the editor or a click on it ends the renaming.
    const bool enter = e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
                                                         static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter);
    if (enter || e->type() == QEvent::MouseButtonPress) {
      MOKEdit_InfoCaptionExit();
      return true;
    }
    // Losing the focus ends the renaming but the event is not used up, so the editor still
    // processes it.
    if (e->type() == QEvent::FocusOut) MOKEdit_InfoCaptionExit();
  }
  // InfoViewKey must come before the next test: it handles Esc, while the next one returns false
  // for the remaining keys, so that the control gets them and the base's filter does not.
  if (e->type() == QEvent::KeyPress && adress_->InfoMode() && !Core().EditMode() && InfoViewKey(watched, e))
    return true;
  if (e->type() == QEvent::KeyPress && adress_->InfoMode() && !Core().EditMode() && InfoViewKeyPassesOn(watched, e))
    return false;
  // Leaving either name edit runs the same handler, which reads the first name. Once the search
  // text is filled, a further exit changes nothing.
  if ((watched == MOKDBEdit_Name || watched == MOKDBEdit_Name2) && e->type() == QEvent::FocusOut)
    MOKDBEdit_NameExit();
  // Acts on the release of the left button and lets the event continue, so the edit still gets its
  // normal click.
  if (watched == MOKDBEdit_HerrFrau && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
    MOKDBEdit_HerrFrauClick();
  return TDataFormWidget::eventFilter(watched, e);
}

// ---- the openers

bool ShowAdressForm(const FormCall& call) {
  const bool ok = catalogue::OpenDataForm(call, KeptFormKind::Adress, [] { return new TAdressForm; });
  if (!ok || !call.Service) return ok;
  // The settings for this call are applied after opening, to the kept widget. If the service has
  // none of the expected type, the result of the opening is returned as it is.
  auto* kept = dynamic_cast<catalogue::TKeptDataForm*>(call.Service->Form(KeptFormKind::Adress).Form.get());
  auto* form = kept ? dynamic_cast<TAdressForm*>(kept->Widget()) : nullptr;
  if (!form) return ok;
  const TFormRequest* r = call.Request ? &*call.Request : nullptr;
  // Picking an address needs both a caller and a request that asks for it. The value is set in the
  // other case too, so a kept form does not stay in select mode from an earlier call.
  form->Adress().Select.SetSelectMode(call.Caller != 0 && r != nullptr && r->SelectMode != 0);
  if (r && !r->FtsText.empty()) {
    // The query text is stored before the search is switched on, so that the search starts with
    // this call's text.
    form->Core().MutableViewState().FtsQuery = r->FtsText;
    form->Core().SetFtsActive(true);
  }
  return true;
}

bool HideAdressForm(const FormCall& call) {
  // Having nothing to hide counts as success: without a service or without a kept address form the
  // answer is true as well.
  if (!call.Service) return true;
  auto* kept = dynamic_cast<catalogue::TKeptDataForm*>(call.Service->Form(KeptFormKind::Adress).Form.get());
  auto* form = kept ? dynamic_cast<TAdressForm*>(kept->Widget()) : nullptr;
  if (!form) return true;
  // Ending select mode decides, from whether the form is visible, if it is to be hidden; on false
  // it is left as it is.
  if (form->Adress().Select.EndSelectMode(form->isVisible())) form->Core().FormHide();
  return true;
}

}  // namespace kelvo::address
