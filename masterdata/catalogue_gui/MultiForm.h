#pragma once
// The quantity dialogs of the hand-over: TMultiForm asks for the quantity
// of a position going into the caller's document, TBestMengeForm for the
// quantity of a material going into the order list.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <optional>

#include "components/controls/Mok_edit.h"
#include "masterdata/catalogue/Handover.h"

namespace kelvo::catalogue {

class TMultiForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMultiForm(QWidget* parent = nullptr);
  QLabel* Label_Oben = nullptr;
  QLabel* Label1 = nullptr;
  ctl::TNumEdit* NumEdit_Menge = nullptr;
  QLabel* Label_ME = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Button_OK = nullptr;
  QPushButton* Button_Cancel = nullptr;
};

class TBestMengeForm : public TMultiForm {
  Q_OBJECT
 public:
  explicit TBestMengeForm(QWidget* parent = nullptr);
};

// TMultiForm with the texts of the form, modal: the quantity on OK, nothing
// on Abbruch.
std::optional<double> AskMultiQuantity(QWidget* parent, const TQuantityDialogText& text);

}  // namespace kelvo::catalogue
