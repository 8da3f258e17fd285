#pragma once
// TDBMyNavigator: the narrow upright column of six buttons at the right
// edge of the grids (first record, a page back, previous, next, a page
// forward, last record), with German hints, auto-repeat on previous/next
// and the button states of the data set's position.
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/controls/logic/NavigatorCore.h"
#include "platform/dataset/DataSource.h"

class QTimer;

namespace ctl {

class TDBMyNavigator;

class TNavButton : public QToolButton {
  Q_OBJECT
 public:
  TNavButton(TDBMyNavigator* nav, TNavigateBtn index);
  TNavigateBtn Index() const { return index_; }
  // Auto-repeat: the first repeat after 400 ms, then every 50 ms.
  bool AllowTimer = false;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Tick();
  TDBMyNavigator* nav_;
  TNavigateBtn index_;
  QTimer* timer_ = nullptr;
};

class TDBMyNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBMyNavigator(QWidget* parent = nullptr);
  ~TDBMyNavigator() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* s);
  TButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(const TButtonSet& b);
  int Jump = 50;
  const std::vector<std::string>& Hints() const { return hints_; }
  void SetHints(const std::vector<std::string>& h);
  bool ConfirmDelete = true;  // kept for the forms; there is no delete button
  std::function<void(TNavigateBtn)> OnClick;
  std::function<void()> OnResize;

  TNavButton* Button(TNavigateBtn b) const { return buttons_[static_cast<std::size_t>(b)]; }
  TNavigateBtn FocusedButton() const { return focused_; }
  // Performs the button's move, then OnClick.
  void BtnClick(TNavigateBtn b);
  void UpdateStates();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TNavButton;
  class Link;
  void Layout();
  void ButtonPressed(TNavigateBtn b);
  std::unique_ptr<Link> link_;
  std::array<TNavButton*, kNavButtons> buttons_{};
  TButtonSet visible_ = AllNavButtons();
  std::vector<std::string> hints_ = DefaultNavHints();
  TNavigateBtn focused_ = TNavigateBtn::nbFirst;
};

}  // namespace ctl
