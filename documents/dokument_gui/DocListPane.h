#pragma once
// The parts both document lists show the same way: the grid with its
// navigator, the sort tabs below, and the remark view in place of the grid;
// and the window side of TKeForm (placement, screen) for a plain widget.
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "components/controls/Mok_grid.h"
#include "components/controls/MyNav.h"
#include "core/keform/Keform.h"
#include "documents/dokument/DocList.h"

class QEvent;
class QLineEdit;
class QObject;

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

// The search edit typed into while its seek runs (search mode): it stays
// yellow until the user leaves it or the list moves by other means.
class TSearchMode {
 public:
  // Around one seek typed into EDIT.
  struct Seeking {
    Seeking(TSearchMode& mode, QLineEdit* edit);
    ~Seeking();
    TSearchMode& m;
  };
  void End();
  QLineEdit* Edit() const { return edit_; }
  bool Busy() const { return seeking_; }

 private:
  QLineEdit* edit_ = nullptr;
  bool seeking_ = false;
};

// The events both lists treat alike: Enter in the query edit searches, and
// once the filter is on takes the row (OK); leaving the search edit ends
// search mode; leaving the remark posts it (a refused post shows the stored
// remark again, with FILLING set meanwhile). True when the event ends here:
// the search may move the focus, and the form must not see the key as well.
bool HandleListEvent(TDocListForm& form, TDocListPane& pane, QLineEdit* query, TSearchMode& search, bool& filling,
                     const std::function<void()>& ok, QObject* watched, QEvent* e);

// W is the control its window's keys go to. (QWidget::hasFocus asks for
// the application's focus widget, which stays empty while no window manager
// has made the window the active one, as on a display without one; the keys
// reach the control all the same.)
bool KeysGoTo(const QWidget* w);

// The window calls of TKeForm answered by a widget.
TWindowPlacement PlacementOf(const QWidget& w);
void SetPlacementOf(QWidget& w, const TWindowPlacement& normal, bool maximised);
TScreenSize ScreenOf(const QWidget& w);
// At least 640 x 480 at 96 dpi, scaled to the screen.
void SetMinimumFormSize(QWidget& w);

}  // namespace kelvo::docs
