/*
 * Builds the service form on the shared data form: it adds the trade picker button and the price
 * and wage pages and connects them to the variant. Input goes from the pages to the variant, which
 * calculates and calls OnPricesShown; ShowPrices then brings the model back to the screen. A flag
 * keeps a state change raised during that display from starting it again.
 */
#include "masterdata/leistung_gui/LeistungForm.h"

#include <QHBoxLayout>

#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "masterdata/gewerk_gui/GewerkForm.h"
#include "masterdata/leistung/LeistungLogic.h"

namespace kelvo::leistung {

namespace {


QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }


}  // namespace

TLeistungForm::TLeistungForm(QWidget* parent)
    : TDataFormWidget(kClassName, std::make_unique<TLeistungVariant>(), parent) {
  Leistung().OnPricesShown = [this] { ShowPrices(); };
  // The trade picker beside the trade list.
  if (ComboBox_FirstKey != nullptr) {
    // font() gives a read-only reference, so a copy is made bold and set.
    ComboBox_FirstKey->setFont([f = ComboBox_FirstKey->font()]() mutable {
      f.setBold(true);
      return f;
    }());
    SpeedButton_Gewerk = new QToolButton(this);
    SpeedButton_Gewerk->setText(QStringLiteral("Gewerk"));
    SpeedButton_Gewerk->setToolTip(QStringLiteral("Gewerke bearbeiten"));
    // The list's row is found by searching the layouts, since the shared form builds it. The
    // button goes directly behind the list; indexOf gives -1 for a layout that does not hold it.
    for (QLayout* l : findChildren<QLayout*>()) {
      const int at = l->indexOf(ComboBox_FirstKey);
      if (at >= 0) {
        if (auto* row = qobject_cast<QBoxLayout*>(l)) row->insertWidget(at + 1, SpeedButton_Gewerk);
        break;
      }
    }
    connect(SpeedButton_Gewerk, &QToolButton::clicked, this, [this] { SpeedButton_GewerkClick(); });
    // Reached by the keyboard right after the list it edits.
    setTabOrder(ComboBox_FirstKey, SpeedButton_Gewerk);
  }
  Prices = new catalogue::TPricePages(this, &Core().DataSource_Main, true);
  Prices->OnEdited = [this](catalogue::TPriceControl c, double v) { PriceEdited(c, v); };
  Prices->OnPriceGroup = [this](int g) { RadioGroup_PreiseClick(g); };
  Prices->OnKeepMarkup = [this](bool on) { Core().CheckBox_ConstPMatAufClick(on); };
  AddRecordPage(Prices->Page_Preise, QStringLiteral("&Preise"));
  AddRecordPage(Prices->Page_Loehne, QStringLiteral("&Löhne"));
  // The price-group choice below the pages, shown on the price and wage pages.
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, [this](int page) {
    Prices->RadioGroup_Preise->setVisible(catalogue::TPriceModel::PriceGroupVisible(page));
  });
  // currentChanged comes only when the page changes, so the state at the start is set by hand.
  Prices->RadioGroup_Preise->setVisible(false);
}

// The hook captures this form, while the variant belongs to the base class and outlives this part
// of the object. Clearing it keeps a late call from reaching destroyed members.
TLeistungForm::~TLeistungForm() { Leistung().OnPricesShown = nullptr; }

void TLeistungForm::ShowPrices() {
  if (Prices == nullptr) return;  // still being built
  const catalogue::TPriceModel& m = Leistung().Prices();
  showing_ = true;
  Prices->Show(m, Core().EditMode());
  Prices->SelectGroup(m.PriceGroup());
  if (NumEdit_Preis != nullptr) NumEdit_Preis->SetValue(m.Display().Preis);
  if (Label_Preis != nullptr) Label_Preis->setText(Q(m.PriceLabel()));
  showing_ = false;
}

void TLeistungForm::StateChanged() {
  TDataFormWidget::StateChanged();
  if (SpeedButton_Gewerk != nullptr) SpeedButton_Gewerk->setVisible(Core().ViewState().PickerButtonsVisible);
  if (!showing_) ShowPrices();
}

void TLeistungForm::PriceEdited(catalogue::TPriceControl c, double value) { Leistung().PriceChanged(Core(), c, value); }

void TLeistungForm::RadioGroup_PreiseClick(int group) { Leistung().SetPriceGroup(Core(), group); }

void TLeistungForm::SpeedButton_GewerkClick() {
  const std::string ini = MainIni ? MainIni->FileName() : std::string();
  // An error in the picker is shown but does not end the handler: trades may already have been
  // changed, so the list is still reloaded.
  try {
    gewerk::SelectGewerk(ini);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  // The trade list again, whatever the picker returned, and the table.
  catalogue::TDataFormCore& c = Core();
  TStringList items;
  // Filled into a local list first, so a failed load leaves the old items in place.
  if (FillStrings(kGEWERK, 1, MainIni.get(), "NR", "BEZ", items, true, false)) {
    c.MutableViewState().FirstKeyItems = std::move(items);
  }
  if (c.Table_Main.Active()) c.Table_Main.Refresh();
  c.DataSource_MainDataChange();
  StateChanged();
}

bool OpenLeistungForm(const FormCall& call) {
  return catalogue::OpenDataForm(call, KeptFormKind::Leistung, [] { return new TLeistungForm; });
}

}  // namespace kelvo::leistung
