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
}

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
  // Ctrl+Up, Ctrl+Down, Ctrl+Home, Ctrl+End while the outline is visible
  // and has not the focus: the previous, next, first, last item. Returns
  // whether the key was taken.
  bool OutlineKey(int key);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  friend class TJumboVariant;
  bool OpenPositions();
  void ClosePositions();
  void ShowOutline();
  void UpdatePriceLine();
  void OpenPick(uint16_t requestNr);
  int SelectedItem() const;
  void AddFullTextEntry(std::uint32_t recno);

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
  int dragStart_ = 0;
  int dragItem_ = 0;
  QPoint pressPos_;
};

// The opener of request 3039.
bool OpenJumboForm(const FormCall& call);

}  // namespace kelvo::jumbo
