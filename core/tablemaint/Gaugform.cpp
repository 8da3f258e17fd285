/*
 * Turns progress reports of a long table operation into one overall percentage and passes it to an
 * optional view. Report packs a percentage into a negative key, which FormKeyDown unpacks,
 * counting phases on the way. The replaceable factory decides whether a new form gets a view;
 * without one the form still keeps its state.
 */
#include "core/tablemaint/Gaugform.h"

#include <utility>

namespace kelvo {

TGaugeForm* GaugeForm = nullptr;

namespace {
GaugeViewFactory& Factory() {
  static GaugeViewFactory f;
  return f;
}
}  // namespace

GaugeViewFactory SetGaugeViewFactory(GaugeViewFactory factory) {
  GaugeViewFactory prev = std::move(Factory());
  Factory() = std::move(factory);
  return prev;
}

std::unique_ptr<TGaugeForm> MakeGaugeForm() {
  return std::make_unique<TGaugeForm>(Factory() ? Factory()() : nullptr);
}

TGaugeForm::TGaugeForm(std::unique_ptr<GaugeView> view) : view_(std::move(view)) { FormCreate(); }

TGaugeForm::~TGaugeForm() { Close(); }

void TGaugeForm::FormCreate() {
  PhaseNo = 0;
  LastKey = 0xFFFF;
  PhaseCount = 1;
}

void TGaugeForm::FormKeyDown(std::uint16_t& key) {
  const auto signedKey = static_cast<std::int16_t>(key);
  if (signedKey >= 0) return;
  const int p = -static_cast<int>(signedKey);
  // LastKey starts at the highest value, so the first report cannot open a phase. With PhaseCount
  // 2, 100 percent (65436) followed by 1 percent (65535) raises PhaseNo to 1 and gives (100 + 1) /
  // 2 = 50.
  if (key > LastKey) ++PhaseNo;
  LastKey = key;
  const int count = PhaseCount > 0 ? PhaseCount : 1;
  position_ = (PhaseNo * 100 + p) / count;
  key = 0;
  if (view_) {
    view_->SetPosition(position_);
    view_->ProcessMessages();
  }
}

void TGaugeForm::Report(int percent) {
  // A 0 would stay 0 when negated, and FormKeyDown ignores keys that are not negative.
  if (percent < 1) percent = 1;
  if (percent > 100) percent = 100;
  auto key = static_cast<std::uint16_t>(-percent);
  FormKeyDown(key);
}

void TGaugeForm::SetLabels(std::string oben, std::string unten) {
  oben_ = std::move(oben);
  unten_ = std::move(unten);
  if (view_) view_->SetLabels(oben_, unten_);
}

void TGaugeForm::Show() {
  shown_ = true;
  if (view_) {
    view_->Show();
    view_->ProcessMessages();
  }
}

void TGaugeForm::Close() {
  if (shown_ && view_) view_->Close();
  shown_ = false;
}

}  // namespace kelvo
