/*
 * Runs two dialogs for the text control: one edits the border lines around paragraphs, the other
 * scales a picture. In the first, a flag word from the control goes into a TTXFrameModel, clicks
 * on strips laid over a painted preview change that model, and Refresh redraws preview and hints
 * from it; on OK RunFrameDialog hands new flags and measures to its caller. The second reads the
 * picture's unscaled size and its scale when first shown, keeps millimetres and percentages in
 * step during typing and sends the scale back itself on OK. It needs TextWindow and ObjectIndex
 * set before it shows.
 */
#include "components/text/TxFrames.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "components/controls/Mok_edit.h"
#include "platform/textcontrol/TextControl.h"

namespace txt {

using ctl::TNumEdit;
using ctl::TNumEditDecimals;

namespace {
// Computes a * b / c rounded to the nearest integer, halves away from zero, for a positive c. The
// product is 64-bit, so it cannot overflow before the division; a zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<int>(q);
}

void ColourSpin(QSpinBox* s, bool inRange) {
  QPalette p = s->palette();
  p.setColor(QPalette::Base, inRange ? QColor(Qt::white) : s->palette().color(QPalette::Button));
  s->setPalette(p);
}
}  // namespace

// An inch has 1440 twips and 254 tenths of a millimetre. 10 tenths give 14400 / 254 = 57 twips,
// and 57 twips give 10 tenths again: a twip is finer than a tenth, so a value set in tenths
// survives the round trip.
int TwipsFromTenths(int tenths) { return MulDiv(tenths, 1440, 254); }
int TenthsFromTwips(int twips) { return MulDiv(twips, 254, 1440); }

// ---- frame rules

void TTXFrameModel::SetLine(Line l, bool on) {
  // Both setters run again with their present values because the line just changed may break their
  // conditions: switching off the last line drops the double line, and switching off one of four
  // forces separate frames.
  lines_[l] = on;
  SetDoubleLine(double_);
  SetSeparateFrames(separate_);
}
void TTXFrameModel::SetTabLines(bool on) { tab_ = on; }
void TTXFrameModel::SetDoubleLine(bool on) { double_ = AnyLine() ? on : false; }
// Frames can be connected just while all four lines are on; otherwise the request is overridden
// with true. Switching the missing line on again does not restore an earlier connection.
void TTXFrameModel::SetSeparateFrames(bool on) { separate_ = AllLines() ? on : true; }

// The lines must be loaded before the double and separate bits, whose setters check them. 0x4F
// gives four lines, doubled and connected; 0x40 alone gives no double line, as there is no line to
// double.
void TTXFrameModel::LoadFlags(uint16_t f) {
  SetLine(Left, f & 1);
  SetLine(Right, f & 2);
  SetLine(Top, f & 4);
  SetLine(Bottom, f & 8);
  SetTabLines(f & 16);
  SetDoubleLine(f & 64);
  SetSeparateFrames(f & 128);
}

// Lines and tab lines each write either an on bit in the low byte or the matching off bit eight
// places higher, so the control is told explicitly what to remove. The double line uses 0x40 for
// on and 0x20 for off, while connected frames are the absence of 0x80. Left line alone, frames
// separate: 0x0001 + 0x1E00 + 0x0020 + 0x0080 = 0x1EA1. LoadFlags ignores the off bits, so it can
// read this word back.
uint16_t TTXFrameModel::WriteFlags() const {
  uint16_t w = 0;
  w |= lines_[Left] ? 0x0001 : 0x0100;
  w |= lines_[Right] ? 0x0002 : 0x0200;
  w |= lines_[Top] ? 0x0004 : 0x0400;
  w |= lines_[Bottom] ? 0x0008 : 0x0800;
  w |= tab_ ? 0x0010 : 0x1000;
  w |= double_ ? 0x0040 : 0x0020;
  if (separate_) w |= 0x0080;
  return w;
}

void TTXFrameModel::ClickLine(Line l, bool doubleClick) {
  if (!doubleClick) {
    SetLine(l, !lines_[l]);
    return;
  }
  // Qt delivers a normal press before the double click, so this line has already been toggled. Its
  // new state is copied to the other three: a double click on a missing line switches all four on.
  bool state = lines_[l];
  for (int i = 0; i < 4; ++i)
    if (i != l) SetLine(static_cast<Line>(i), state);
}

std::string TTXFrameModel::LineHint(Line l) const {
  // The order must match the Line values, which index this array. Like the other hints, the text
  // names what a click will do, so a line that is on offers "aus".
  static const char* names[] = {"linke", "rechte", "obere", "untere"};
  return std::string(names[l]) + " Rahmenlinien " + (lines_[l] ? "aus" : "ein");
}
std::string TTXFrameModel::TabHint() const { return tab_ ? "Tabulatorlinien aus" : "Tabulatorlinien ein"; }
std::string TTXFrameModel::DoubleHint() const {
  // The explanation is a hint of its own, without the accelerator mark.
  if (!AnyLine())
    return "Um die doppelte Rahmenlinie einschalten zu können, muß wenigstens eine Rahmenline eingeschaltet sein !";
  return double_ ? "Doppellinien aus" : "Doppellinien ein";
}
std::string TTXFrameModel::ConnectedHint() const {
  if (!AllLines())
    return "Um aufeinander folgende Absatzrahmen miteinander verbinden zu können, müssen alle Rahmenlinen "
           "eingeschaltet sein !";
  return separate_ ? "Aufeinander folgende Absatzrahmen verbinden" : "Aufeinander folgende Absatzrahmen trennen";
}

// Strips seven pixels wide, centred on the lines PaintPreview draws; change both together. Indexes
// 0 to 3 are the outer double lines (left, right, top, bottom), then left, tab, right, top, middle
// and bottom. With the 233 x 77 preview the left strip covers x 12 to 18 around the line at 15,
// and the tab strip covers 90 to 96 around 93.
std::array<QRect, 10> FrameHotSpotBounds(const QRect& p) {
  const int L = p.left(), T = p.top(), W = p.width(), H = p.height();
  return {QRect(L + 6, T + 6, 7, H - 12),       QRect(L + W - 12, T + 6, 7, H - 12),
          QRect(L + 13, T + 6, W - 26, 7),       QRect(L + 13, T + H - 12, W - 26, 7),
          QRect(L + 12, T + 12, 7, H - 24),      QRect(L + MulDiv(W, 2, 5) - 3, T + 12, 7, H - 24),
          QRect(L + W - 18, T + 12, 7, H - 24),  QRect(L + 19, T + 12, W - 38, 7),
          QRect(L + 19, T + H / 2 - 3, W - 38, 7), QRect(L + 19, T + H - 18, W - 38, 7)};
}

int PercentOfSize(double mm, double sizeMm) {
  // Written as a negation so that a NaN size is caught together with zero and negative ones.
  if (!(sizeMm > 0) || !std::isfinite(mm)) return 0;
  double v = 100.0 * mm / sizeMm;
  // Limited while still a double, because converting a value beyond the int range is undefined.
  if (v > 30000) return 30000;
  if (v < -30000) return -30000;
  // For example, 25 mm of 200 mm is 12.5 and gives 12, while 27 mm is 13.5 and gives 14.
  return static_cast<int>(std::nearbyint(v));  // the default rounding mode: halves to even
}

// ---- hot spot

THotSpot::THotSpot(QWidget* parent) : QWidget(parent) {
  resize(50, 50);
  // Qt does not fill the background of the spot, so the preview beneath stays visible.
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
}
void THotSpot::mousePressEvent(QMouseEvent*) {
  if (OnMouseDown) OnMouseDown(this, false);
}
// Follows an ordinary press of the same spot, so the handler runs twice for a double click, first
// with false and then with true.
void THotSpot::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnMouseDown) OnMouseDown(this, true);
}

// ---- frame dialog

TTXFrameDlg::TTXFrameDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Absatzrahmen festlegen"));
  auto* main = new QVBoxLayout(this);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::StyledPanel);
  auto* bl = new QVBoxLayout(bevel);
  paintBox_ = new QWidget(bevel);
  paintBox_->setFixedSize(233, 77);
  // The preview is a plain QWidget without a paint method of its own; eventFilter draws it when
  // its paint event arrives.
  paintBox_->installEventFilter(this);
  bl->addWidget(paintBox_, 0, Qt::AlignCenter);
  main->addWidget(bevel);
  main->addWidget(new QLabel(QStringLiteral("zum Ein- und Ausschalten auf die Linien klicken"), this));
  auto* form = new QFormLayout;
  width_ = new QSpinBox(this);
  width_->setRange(0, 99);
  distance_ = new QSpinBox(this);
  distance_->setRange(0, 99);
  form->addRow(QStringLiteral("Linienbreite in Zehntel-Millimeter"), width_);
  form->addRow(QStringLiteral("Abstand vom Text in Zehntel-Millimeter"), distance_);
  main->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  main->addWidget(buttons);

  // The click areas lie over the preview, in its own coordinates.
  auto bounds = FrameHotSpotBounds(QRect(0, 0, 233, 77));
  // Children of the paint box, which owns them and gives them its coordinates. Later spots lie
  // above earlier ones, so where the tab strip crosses the top, middle or bottom strip, the
  // horizontal one gets the click.
  for (std::size_t i = 0; i < spots_.size(); ++i) {
    spots_[i] = new THotSpot(paintBox_);
    spots_[i]->setGeometry(bounds[i]);
  }
  // Builds the handler for one side line. The side is captured by value, since the handler
  // outlives this constructor.
  auto line = [this](TTXFrameModel::Line l) {
    return [this, l](THotSpot*, bool dbl) {
      model_.ClickLine(l, dbl);
      Refresh();
    };
  };
  for (int i = 0; i < 4; ++i)
    spots_[static_cast<std::size_t>(i)]->OnMouseDown = [this](THotSpot*, bool) {
      // The click may leave the state as it was, because a double line needs at least one single
      // line; preview and hints are then not rebuilt.
      bool before = model_.DoubleLine();
      model_.ClickDouble();
      if (before != model_.DoubleLine()) Refresh();
    };
  spots_[4]->OnMouseDown = line(TTXFrameModel::Left);
  spots_[5]->OnMouseDown = [this](THotSpot*, bool) {
    model_.ClickTabLines();
    Refresh();
  };
  spots_[6]->OnMouseDown = line(TTXFrameModel::Right);
  spots_[7]->OnMouseDown = line(TTXFrameModel::Top);
  spots_[8]->OnMouseDown = [this](THotSpot*, bool) {
    bool before = model_.SeparateFrames();
    model_.ClickConnected();
    if (before != model_.SeparateFrames()) Refresh();
  };
  spots_[9]->OnMouseDown = line(TTXFrameModel::Bottom);
  Refresh();
}

// The low word holds the line width and the high word the distance from the text, both in twips.
// The spin boxes stop at 99 tenths, which is 561 twips.
void TTXFrameDlg::Load(uint16_t readFlags, int32_t widthDistance) {
  model_.LoadFlags(readFlags);
  width_->setValue(TenthsFromTwips(tx::LoWord(widthDistance)));
  distance_->setValue(TenthsFromTwips(tx::HiWord(widthDistance)));
  Refresh();
}

int32_t TTXFrameDlg::WidthDistance() const {
  return tx::MakeLong(static_cast<uint16_t>(TwipsFromTenths(width_->value())),
                      static_cast<uint16_t>(TwipsFromTenths(distance_->value())));
}

void TTXFrameDlg::Refresh() {
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  for (int i = 0; i < 4; ++i) spots_[static_cast<std::size_t>(i)]->setToolTip(q(model_.DoubleHint()));
  spots_[4]->setToolTip(q(model_.LineHint(TTXFrameModel::Left)));
  spots_[5]->setToolTip(q(model_.TabHint()));
  spots_[6]->setToolTip(q(model_.LineHint(TTXFrameModel::Right)));
  spots_[7]->setToolTip(q(model_.LineHint(TTXFrameModel::Top)));
  spots_[8]->setToolTip(q(model_.ConnectedHint()));
  spots_[9]->setToolTip(q(model_.LineHint(TTXFrameModel::Bottom)));
  paintBox_->update();
}

bool TTXFrameDlg::eventFilter(QObject* o, QEvent* e) {
  // Returning true keeps the event from the widget itself. Painting has to happen here, as Qt
  // allows a QPainter on a widget just during its paint event.
  if (o == paintBox_ && e->type() == QEvent::Paint) {
    PaintPreview();
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void TTXFrameDlg::PaintPreview() {
  QPainter p(paintBox_);
  const int W = paintBox_->width(), H = paintBox_->height();
  p.fillRect(paintBox_->rect(), Qt::white);
  p.setPen(Qt::black);
  // A one-pixel outline reaches one pixel beyond the given width and height, so the 1 keeps the
  // right and bottom edges visible.
  p.drawRect(0, 0, W - 1, H - 1);
  QFont f(QStringLiteral("Times New Roman"));
  f.setPixelSize(11);
  p.setFont(f);
  const int tab = MulDiv(W, 2, 5);
  p.drawText(QRect(20, 17, tab - 22, H / 2 - 19), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Text1"));
  p.drawText(QRect(tab + 4, 17, W - tab - 22, H / 2 - 19), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Text2¶"));
  p.drawText(QRect(20, H / 2 + 2, tab - 22, H / 2 - 19), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Text3"));
  p.drawText(QRect(tab + 4, H / 2 + 2, W - tab - 22, H / 2 - 19), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Text4"));
  // Lines that are off are drawn dotted in grey instead of being left out, so the user still sees
  // where to click.
  auto pen = [&](bool on) {
    p.setPen(on ? QPen(Qt::black, 1, Qt::SolidLine) : QPen(QColor(0xC0, 0xC0, 0xC0), 1, Qt::DotLine));
  };
  pen(model_.LeftLine());
  p.drawLine(15, 15, 15, H - 15);
  pen(model_.RightLine());
  p.drawLine(W - 15, 15, W - 15, H - 15);
  pen(model_.TopLine());
  p.drawLine(15, 15, W - 15, 15);
  pen(model_.BottomLine());
  p.drawLine(15, H - 15, W - 15, H - 15);
  pen(model_.TabLines());
  p.drawLine(tab, 15, tab, H - 15);
  // The middle line stands for the connection of two successive frames, so it is solid when they
  // are not separate.
  pen(!model_.SeparateFrames());
  p.drawLine(15, H / 2, W - 15, H / 2);
  // An outer line is solid just where its inner line is on too: with left on and doubled, the
  // other three outer lines stay dotted.
  const bool d = model_.DoubleLine();
  pen(d && model_.TopLine());
  p.drawLine(9, 9, W - 9, 9);
  pen(d && model_.RightLine());
  p.drawLine(W - 9, 9, W - 9, H - 9);
  pen(d && model_.BottomLine());
  p.drawLine(9, H - 9, W - 9, H - 9);
  pen(d && model_.LeftLine());
  p.drawLine(9, 9, 9, H - 9);
}

// Both results are written after OK only; on cancel the function returns false and the caller's
// values are untouched.
bool RunFrameDialog(QWidget* parent, uint16_t readFlags, int32_t& widthDistance, uint16_t& writeFlags) {
  TTXFrameDlg dlg(parent);
  dlg.Load(readFlags, widthDistance);
  if (dlg.exec() != QDialog::Accepted) return false;
  writeFlags = dlg.WriteFlags();
  widthDistance = dlg.WidthDistance();
  return true;
}

// ---- size dialog

TTXObjectSizeDlg::TTXObjectSizeDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Bildgröße ändern"));
  auto* grid = new QGridLayout(this);
  E_Breite = new TNumEdit(this);
  E_Breite->SetDecimals(TNumEditDecimals::edOne);
  E_Hoehe = new TNumEdit(this);
  E_Hoehe->SetDecimals(TNumEditDecimals::edOne);
  SpE_Breite = new QSpinBox(this);
  SpE_Hoehe = new QSpinBox(this);
  for (QSpinBox* s : {SpE_Breite, SpE_Hoehe}) {
    // Values outside 10..250 are shown (in the button colour), not cut.
    s->setRange(0, 999);
    s->setValue(100);
    s->setSuffix(QStringLiteral(" %"));
  }
  auto* lw = new QLabel(QStringLiteral("&Breite (mm)"), this);
  lw->setBuddy(E_Breite);
  grid->addWidget(lw, 0, 0);
  grid->addWidget(E_Breite, 0, 1);
  grid->addWidget(SpE_Breite, 0, 2);
  auto* lh = new QLabel(QStringLiteral("&Höhe (mm)"), this);
  lh->setBuddy(E_Hoehe);
  grid->addWidget(lh, 1, 0);
  grid->addWidget(E_Hoehe, 1, 1);
  grid->addWidget(SpE_Hoehe, 1, 2);
  CB_Proportional = new QCheckBox(QStringLiteral("Bildproportion beibehalten"), this);
  CB_Proportional->setChecked(true);
  grid->addWidget(CB_Proportional, 2, 0, 1, 3);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Hilfe"));
  grid->addWidget(buttons, 3, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OkClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  E_Breite->OnChangeValue = [this] { SizeChanged(true); };
  E_Hoehe->OnChangeValue = [this] { SizeChanged(false); };
  // Reacts to the user's own input: a change made while the box lacks the focus must not
  // recalculate the millimetres.
  connect(SpE_Breite, &QSpinBox::valueChanged, this, [this] {
    if (SpE_Breite->hasFocus()) SpinChanged(true);
  });
  connect(SpE_Hoehe, &QSpinBox::valueChanged, this, [this] {
    if (SpE_Hoehe->hasFocus()) SpinChanged(false);
  });
  // Uses clicked, which setChecked does not emit, so Prepare can set the box without changing the
  // height. When the user ticks it, the height takes over the percentage of the width.
  connect(CB_Proportional, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) return;
    SetSpin(SpE_Hoehe, SpE_Breite->value());
    E_Hoehe->SetValue(SpE_Hoehe->value() * heightMm_ / 100.0);
  });
  E_Breite->installEventFilter(this);
  E_Hoehe->installEventFilter(this);
}

bool TTXObjectSizeDlg::eventFilter(QObject* o, QEvent* e) {
  // The event is observed and passed on, so the field still handles its loss of focus.
  if (e->type() == QEvent::FocusOut && (o == E_Breite || o == E_Hoehe)) SizeLeft(o == E_Breite);
  return QDialog::eventFilter(o, e);
}

void TTXObjectSizeDlg::showEvent(QShowEvent* e) {
  // Reads the picture once; showing the dialog again keeps what was entered.
  if (!prepared_) Prepare();
  QDialog::showEvent(e);
}

// Signals are blocked so that setting one control from another does not come back through
// valueChanged into SpinChanged.
void TTXObjectSizeDlg::SetSpin(QSpinBox* s, int v) {
  QSignalBlocker block(s);
  s->setValue(std::clamp(v, 0, 999));
}

// Treats the size in the record as unscaled and the scale as percent: 80 mm at 50 % shows as 40
// mm. A picture whose two scales differ opens with the proportion box cleared, so its distortion
// is kept until the user asks otherwise.
void TTXObjectSizeDlg::Prepare() {
  prepared_ = true;
  tx::TxImageRecord rec;
  tx::SendTx(TextWindow, tx::TX_IMAGEGET, ObjectIndex, 0, &rec);
  widthTw_ = rec.widthTwips;
  heightTw_ = rec.heightTwips;
  widthMm_ = TwipsToMm(widthTw_);
  heightMm_ = TwipsToMm(heightTw_);
  scaleX_ = rec.scaleX;
  scaleY_ = rec.scaleY;
  attr_ = rec.attr;
  E_Breite->SetValue(scaleX_ * widthMm_ / 100.0);
  E_Hoehe->SetValue(scaleY_ * heightMm_ / 100.0);
  CB_Proportional->setChecked(scaleX_ == scaleY_);
  // The percentages come straight from the record, not from the rounded millimetres, because
  // OkClick compares them with the stored scale to detect a change.
  SetSpin(SpE_Breite, scaleX_);
  SetSpin(SpE_Hoehe, scaleY_);
}

bool TTXObjectSizeDlg::SpinInRange(bool width) const { return width ? inRangeX_ : inRangeY_; }

// Turns typed millimetres into whole percent. With proportions kept, both percentages take the
// same value and the other side is recalculated: for 80 x 60 mm, typing 40 as the width gives 50 %
// and a height of 30 mm. The edited field is not rewritten here, which would disturb typing;
// SizeLeft does that later.
void TTXObjectSizeDlg::SizeChanged(bool width) {
  TNumEdit* e = width ? E_Breite : E_Hoehe;
  int percent = PercentOfSize(e->CurrentValue(), width ? widthMm_ : heightMm_);
  bool ok = percent >= 10 && percent <= 250;
  bool prop = CB_Proportional->isChecked();
  if (prop || width) {
    SetSpin(SpE_Breite, percent);
    inRangeX_ = ok;
    ColourSpin(SpE_Breite, ok);
  }
  if (prop || !width) {
    SetSpin(SpE_Hoehe, percent);
    inRangeY_ = ok;
    ColourSpin(SpE_Hoehe, ok);
  }
  if (prop) {
    if (width)
      E_Hoehe->SetValue(SpE_Hoehe->value() * heightMm_ / 100.0);
    else
      E_Breite->SetValue(SpE_Breite->value() * widthMm_ / 100.0);
  }
}

// The control stores whole percent, so on leaving a field its millimetres are set to what the
// percentage really gives: 33 mm of 80 mm is 41.25 %, becomes 41 % and shows as 32.8 mm.
void TTXObjectSizeDlg::SizeLeft(bool width) {
  if (width)
    E_Breite->SetValue(SpE_Breite->value() * widthMm_ / 100.0);
  else
    E_Hoehe->SetValue(SpE_Hoehe->value() * heightMm_ / 100.0);
  if (width || CB_Proportional->isChecked()) {
    inRangeX_ = true;
    ColourSpin(SpE_Breite, true);
  }
  if (!width || CB_Proportional->isChecked()) {
    inRangeY_ = true;
    ColourSpin(SpE_Hoehe, true);
  }
}

void TTXObjectSizeDlg::SpinChanged(bool width) {
  QSpinBox* s = width ? SpE_Breite : SpE_Hoehe;
  // The millimetres follow the percentage limited to 10..250. While 120 is being typed, the first
  // digit 1 counts as 10, so a width of 80 mm briefly shows 8 mm.
  int v = std::clamp(s->value(), 10, 250);
  if (width)
    E_Breite->SetValue(v * widthMm_ / 100.0);
  else
    E_Hoehe->SetValue(v * heightMm_ / 100.0);
  if (CB_Proportional->isChecked()) {
    QSpinBox* o = width ? SpE_Hoehe : SpE_Breite;
    SetSpin(o, v);
    if (width)
      E_Hoehe->SetValue(v * heightMm_ / 100.0);
    else
      E_Breite->SetValue(v * widthMm_ / 100.0);
  }
}

void TTXObjectSizeDlg::OkClick() {
  auto x = static_cast<uint16_t>(std::clamp(SpE_Breite->value(), 0, 999));
  auto y = static_cast<uint16_t>(std::clamp(SpE_Hoehe->value(), 0, 999));
  // An unchanged scale is not sent, so OK without an edit leaves the picture alone.
  if (x == scaleX_ && y == scaleY_) {
    accept();
    return;
  }
  tx::TxImageRecord rec;
  rec.version = tx::TXGETVERSION();
  rec.scaleX = x;
  rec.scaleY = y;
  // The attributes read in Prepare go back unchanged, so that the call alters just the scale.
  rec.attr = attr_;
  // A result of 0 is taken as refusal. The record is then read afresh, given the old scale and
  // sent again, so the picture returns to its former size. The dialog still closes as accepted
  // after the message.
  if (tx::SendTx(TextWindow, tx::TX_IMAGESET, ObjectIndex, 0, &rec) == 0) {
    tx::TxImageRecord again;
    tx::SendTx(TextWindow, tx::TX_IMAGEGET, ObjectIndex, 0, &again);
    again.scaleX = scaleX_;
    again.scaleY = scaleY_;
    tx::SendTx(TextWindow, tx::TX_IMAGESET, ObjectIndex, 0, &again);
    const std::string msg =
        "Das Textfeld ist kleiner als die\r\ngewünschte Größe des Bildes.\r\nDie Größenänderung wird ignoriert.";
    // A caller can supply ShowMessage to receive the text in place of the modal message box.
    if (ShowMessage)
      ShowMessage(msg);
    else
      QMessageBox::information(this, windowTitle(), QString::fromStdString(msg));
  }
  accept();
}

}  // namespace txt
