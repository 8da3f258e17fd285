#pragma once
// TMOK_DBGrid: the record list of the browse forms. Rows are the records of
// its data link's buffer window (exactly as many as fit into the window), so
// the grid never reads a record that is not shown and a page of a table of a
// million records costs what a page of a small one costs; columns are the
// data set's visible fields in field order. The column layout (visible
// fields, order, titles, widths) is the user's, set up in TGridConfigDlg
// ("Spalteneinstellungen") and kept in the state INI (GridColumns.h).
//
// The vertical scroll bar has five positions (0 first record, 2 between, 4
// end): it moves the data set, it does not scroll a list of rows.
#include <QFont>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/controls/CustomGrid.h"
#include "components/controls/GridColumns.h"
#include "platform/dataset/DataSource.h"

class QImage;

namespace ctl {

enum TMOK_DBGridOption : uint16_t {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgHideVertScrollbar = 1u << 12,
};
using TMOK_DBGridOptions = uint16_t;
inline constexpr TMOK_DBGridOptions kDefaultDBGridOptions = 7421;

// The command identifier that opens the column dialog.
inline constexpr int kColumnDialogCommand = 1001;

class TMOK_DBGrid;

class TMOKGridDataLink : public db::TDataLink {
 public:
  explicit TMOKGridDataLink(TMOK_DBGrid* grid) : grid_(grid) {}
  // Maps the field of that name to the next column (nothing when there is
  // no such field); EInvalidGridOperation past 32760 columns.
  void AddMapping(const std::string& fieldName);
  void ClearMapping() { map_.Clear(); }
  int MappedCount() const { return map_.Count(); }
  // The field of column N (0 = the first data column), nullptr beyond.
  db::TField* Fields(int n) const;
  bool Modified = false;  // the in-place editor changed the current field

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(db::TField* field) override;
  void UpdateData() override;

 private:
  TMOK_DBGrid* grid_;
  TGridFieldMap map_;
  bool inUpdate_ = false;
};

class TMOK_DBGrid : public TCustomGrid {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TMOK_DBGrid& sender)>;
  using TDrawDataCellEvent =
      std::function<void(TMOK_DBGrid& sender, QPainter& canvas, const QRect& rect, db::TField& field, TGridDrawState state)>;
  // Lets the form choose the font and colour of a cell before it is drawn.
  using TGetDrawValues =
      std::function<void(TMOK_DBGrid& sender, db::TField& field, TGridDrawState state, QFont& font, QColor& color)>;
  // Before the grid's own key handling; setting KEY to 0 ends it.
  using TKeyEvent = std::function<void(TMOK_DBGrid& sender, int& key, Qt::KeyboardModifiers shift)>;

  explicit TMOK_DBGrid(QWidget* parent = nullptr);
  ~TMOK_DBGrid() override;

  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* source);
  TMOKGridDataLink& DataLink() { return *link_; }
  TMOK_DBGridOptions Options() const { return dbOptions_; }
  void SetOptions(TMOK_DBGridOptions o);
  bool ReadOnly = false;
  bool DefaultDrawing = true;
  QFont TitleFont() const { return titleFont_.value_or(font()); }
  void SetTitleFont(const QFont& f);
  std::string BrowserDefFile;
  std::string SectionTitle;

  // The stored layout (BrowserDefFile, SectionTitle) applied to the fields.
  void LoadColumnSettings();
  // The column dialog, modal; OK stores the layout.
  void ShowColumnDialog();
  // A left press and release at the client point X,Y.
  void ClickAt(int x, int y);
  // WM_COMMAND: kColumnDialogCommand opens the dialog.
  void Command(int id);

  // The field of the selected column (nullptr without one).
  db::TField* SelectedField() const;
  int SelectedIndex() const { return Col() - indicatorOffset_; }
  void SetSelectedIndex(int index);
  int TitleOffset() const { return titleOffset_; }
  int IndicatorOffset() const { return indicatorOffset_; }
  // The pixel width of "0" and the text height of "W" in the grid's font.
  int ZeroWidth() const;

  TNotifyEvent OnColEnter, OnColExit, OnResize, OnDblClick;
  TDrawDataCellEvent OnDrawDataCell;
  TGetDrawValues OnGetDrawValues;
  TKeyEvent OnKeyDown;
  // An exception of the grid's own work with its data set (moving, editing,
  // writing a cell: a row another user holds ...); unset: the application's
  // error box with the exception's text. A form shows its own messages here.
  std::function<void(const std::exception& e)> OnError;
  // Replaces the modal dialog (tests, forms that show their own): called
  // with the filled dialog model; true means OK.
  std::function<bool(TColumnDialogModel& model)> RunColumnDialog;

  // ---- the layout (virtual as in the base of the browse grids)
  virtual void RebuildLayout();
  virtual void ScrollRows(int distance);
  virtual bool IsHighlighted(int col, int row, TGridDrawState state) const;
  virtual void BuildFieldMap();
  virtual void ApplyColumnAttributes();
  virtual void SetLinkActive(bool active);

 protected:
  void DrawCell(QPainter& p, int col, int row, const QRect& rect, TGridDrawState state) override;
  bool SelectCell(int col, int row) override;
  void CellMoved(int oldCol, int oldRow) override;
  void ColWidthsChanged() override;
  void ColumnMoved(int from, int to) override;
  bool CanEditShow() const override;
  bool CanEditModify() override;
  bool CanEditAcceptKey(const QString& ch) const override;
  QString GetEditText(int col, int row) override;
  void SetEditText(int col, int row, const QString& text) override;
  int GetEditLimit() override;
  QString GetEditMask(int col, int row) override;
  void EditorChanged() override;
  void VScrollAction(int action) override;
  void UpdateScrollBars() override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TMOKGridDataLink;
  db::TTable* DataSet() const;
  void UpdateRowCount();
  void UpdateActive();
  void DataChanged();
  void EditingChanged();
  void RecordChanged(db::TField* field);
  void UpdateData();
  void MoveCol(int col);
  void TabMove(bool forward);
  bool ColumnTabStop(int col) const;
  void KeyUp();
  void KeyDown();
  int VisibleDataRows() const;
  void ThumbReleased();

  std::unique_ptr<TMOKGridDataLink> link_;
  TMOK_DBGridOptions dbOptions_ = kDefaultDBGridOptions;
  std::optional<QFont> titleFont_;
  int titleOffset_ = 1;
  int indicatorOffset_ = 1;
  int layoutLock_ = 0;
  bool inLayout_ = false;
  bool inColExit_ = false;
  bool syncing_ = false;
  bool updateFields_ = true;
  QString editText_;
  std::vector<bool> tabStops_;
  std::unique_ptr<QImage> indicators_[3];
};

}  // namespace ctl
