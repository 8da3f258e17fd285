#include "components/controls/logic/Eurfield.h"

#include "core/money/Money.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/Format.h"

namespace ctl {

TEuroField::TEuroField(db::TTable* dataSet, std::string name, db::TFieldKind kind)
    : db::TFloatField(dataSet, std::move(name), kind) {}

void TEuroField::SetValueAsEuro(bool on) {
  if (on == valueAsEuro_) return;
  valueAsEuro_ = on;
  if (DataSet() && DataSet()->Active()) DataSet()->DataEvent(db::TDataEvent::deDataSetChange);
}

double TEuroField::GetAsFloat() const {
  if (IsNull()) return 0.0;
  const double v = StoredNumber();
  return valueAsEuro_ ? kelvo::DMToEuro(v) : v;
}

void TEuroField::SetAsFloatImpl(double value) {
  if ((MinValue != 0.0 || MaxValue != 0.0) && (value < MinValue || value > MaxValue))
    throw db::EDatabaseError(
        rtl::Format("%g ist kein gültiger Wert für das Feld '%s'. Der zulässige Bereich ist  %g bis %g", value,
                    DisplayName(), MinValue, MaxValue),
        db::kErrFieldRange);
  StoreNumber(valueAsEuro_ ? kelvo::EuroToDM(value) : value);
}

}  // namespace ctl
