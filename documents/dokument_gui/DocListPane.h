#pragma once
// The parts both document lists show the same way: the grid with its
// navigator, the sort tabs below, and the remark view in place of the grid;
// and the window side of TKeForm (placement, screen) for a plain widget.
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

#include "components/controls/Mok_grid.h"
#include "components/controls/MyNav.h"
#include "core/keform/Keform.h"

namespace kelvo::docs {

class TDocListPane : public QWidget {
  Q_OBJECT
 public:
  TDocListPane(db::TDataSource* source, const std::vector<std::string>& tabs, QWidget* parent = nullptr);

  ctl::TMOK_DBGrid* MOK_DBGrid = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator = nullptr;
  QWidget* Panel_Grid = nullptr;
  QTabBar* TabSet_Sortierung = nullptr;
  QStackedWidget* Stack = nullptr;
  QWidget* Panel_Memo = nullptr;
  QPlainTextEdit* DBMemo = nullptr;

  // The list (false) or the remark view (true); the navigator keeps first,
  // prior, next and last in the remark view.
  void ShowRemark(bool on);
};

// The window calls of TKeForm answered by a widget.
TWindowPlacement PlacementOf(const QWidget& w);
void SetPlacementOf(QWidget& w, const TWindowPlacement& normal, bool maximised);
TScreenSize ScreenOf(const QWidget& w);
// At least 640 x 480 at 96 dpi, scaled to the screen.
void SetMinimumFormSize(QWidget& w);

}  // namespace kelvo::docs
