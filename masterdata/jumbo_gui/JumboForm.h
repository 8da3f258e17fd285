#pragma once
// TJumboForm: the catalogue of Jumbos on the shared data form, with the
// page "&Positionen": the outline of the current Jumbo's positions, which
// the user fills from the material and service forms (opened in this
// program), reorders by dragging and deletes.
//
// The rules without widgets are in masterdata/jumbo (RecalcJumbo, the
// outline, the pick gate, inserting, dropping).
#include <memory>

#include "core/tablemaint/TableMaint.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
#include "masterdata/jumbo/JumboModel.h"
#include "platform/win16/Messages.h"

class QMenu;
class QTimer;
class QAction;
class QLabel;

namespace ctl {
class TMOKOutline;
class TNumDBEdit;
class TNumEdit;
}  // namespace ctl

namespace kelvo::catalogue {
class TPricePages;
struct TRecordTarget;
}  // namespace kelvo::catalogue

namespace kelvo::jumbo {

class TJumboForm : public catalogue::TDataFormWidget {
  Q_OBJECT
 public:
  TJumboForm();
  ~TJumboForm() override;

  // ---- handlers
  void BuildOutline();
  void MaterialEinfuegenClick() { OpenPick(kRequestMaterial); }
  void LeistungEinfuegenClick() { OpenPick(kRequestLeistung); }
  void PosLoeschenClick();
  void TextToKopfClick();
  // Drag and drop of outline items: the item FROM is dragged over item TO
  // (the outline shows the new order at once); the drop stores the order.
  void DragOver(int from, int to);
  void DragDrop();
  // One 3025 as the form's window receives it.
  void WMUebernahme(win16::WPARAM w, win16::LPARAM l, int sender);
  // Position mode: the record pages show (and Aendern edits) the position
  // selected in the outline instead of the header.
  bool PosMode() const;
  void SetPosMode(bool on);
  // The quantity of the position (page "Bezeich.") was changed.
  void NumDBEdit_Menge1ChangeValue();

  // ---- the components of the Jumbo form
  QWidget* Panel_Menge = nullptr;  // page "&Bezeich.", position mode
  ctl::TNumDBEdit* NumDBEdit_Menge1 = nullptr;
  QLabel* DBText_ME = nullptr;
  QWidget* Panel_MengeVK = nullptr;  // page "&Preise", position mode
  ctl::TNumDBEdit* NumDBEdit_Menge = nullptr;
  QLabel* DBText1 = nullptr;
  ctl::TNumEdit* NumEdit_PreisMenge = nullptr;
  catalogue::TPricePages* Prices = nullptr;
  ctl::TNumDBEdit* NumDBEdit_CuWert = nullptr;  // page "Weitere &Daten"
  ctl::TNumDBEdit* NumDBEdit_CuGewicht = nullptr;

  // The request service whose slots hold the pickers (set by the opener;
  // nullptr: the pickers' openers run without it).
  THiddenMainForm* Service = nullptr;

  // ---- state, for the tests
  ctl::TMOKOutline& Outline() const { return *outline_; }
  const TOutline& OutlineModel() const { return model_; }
  db::TApollo& Positions() const { return *positions_.Apollo; }
  const TPickGate& Pick() const { return gate_; }
  win16::HWND Handle() const { return window_.Handle(); }
  QMenu& OutlineMenu() const { return *menu_; }
  std::string GesamtpreisText() const;
  // Shows the outline's popup menu for the selected item (captions and
  // visibility as the selection asks) without opening it.
  void PrepareOutlineMenu();
  // The price of the shown row: the header's total sales price of the
  // chosen price group, or for a position RoundMoney(quantity x its total
  // sales price); in the currency shown.
  double ShownPrice() const;
  // Ctrl+Up, Ctrl+Down, Ctrl+Home, Ctrl+End while the outline is visible,
  // with or without the focus: the previous, next, first, last item. Returns
  // whether the key was taken.
  bool OutlineKey(int key);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void StateChanged() override;
  void RecordSourceChanged(db::TDataSource* source) override;
  void DataControlsShown(bool editMode) override;

 private:
  friend class TJumboVariant;
  bool OpenPositions();
  void ClosePositions();
  void ShowOutline();
  void UpdatePriceLine();
  void OpenPick(uint16_t requestNr);
  int SelectedItem() const;
  void AddFullTextEntry(std::uint32_t recno);
  catalogue::TRecordTarget PositionTarget();
  void PositionShown();
  void PositionSaved();
  void UpdateOutlineItem();
  void OutlineChange(int index);
  void BuildPages();
  void ShowPrices();

  win16::Window window_;
  TTableSet positions_;
  TOutline model_;
  TPickGate gate_;
  ctl::TMOKOutline* outline_ = nullptr;
  QLabel* gesamtpreis_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* materialAction_ = nullptr;
  QAction* leistungAction_ = nullptr;
  QAction* loeschenAction_ = nullptr;
  QAction* textAction_ = nullptr;
  QAction* separator2_ = nullptr;
  // More records than this when the form is shown: the outline is built
  // 260 ms after the header cursor stops.
  static constexpr std::uint32_t kLargeTable = 8000;
  bool largeTable_ = false;
  QTimer* timer_ = nullptr;
  bool dragging_ = false;
  bool building_ = false;  // the outline is being filled
  bool showingPrices_ = false;
  int dragStart_ = 0;
  int dragItem_ = 0;
  QPoint pressPos_;
};

// The opener of request 3039.
bool OpenJumboForm(const FormCall& call);

}  // namespace kelvo::jumbo
