#pragma once
// TEuroField: a money field whose stored value is always DM. While
// ValueAsEuro is set it reads and writes EUR, converting on the fly with the
// program's Euro factor and rounding (DMToEuro / EuroToDM). Everything else
// is the float field's behaviour: texts by DisplayFormat / EditFormat or the
// currency, fixed and general formats with Precision, the range check of
// MinValue / MaxValue (on the value handed in, before the conversion), and
// integer reads rounded with ties to even.
#include "platform/dataset/Field.h"

namespace ctl {

class TEuroField : public db::TFloatField {
 public:
  TEuroField(db::TTable* dataSet, std::string name, db::TFieldKind kind = db::TFieldKind::fkData);

  bool ValueAsEuro() const { return valueAsEuro_; }
  // Switches the view; the data set's controls show the new values.
  void SetValueAsEuro(bool on);
  // The stored DM value without conversion (0 when empty).
  double GetStoredFloat() const { return StoredNumber(); }

 protected:
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;

 private:
  bool valueAsEuro_ = false;
};

}  // namespace ctl
