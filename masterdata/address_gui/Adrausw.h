#pragma once
// TAuswDlg: the dialog "Auswahl festlegen" of the address form. It only
// builds the selection (masterdata/address Auswahl); the address form
// applies it.
//
// One thread: the GUI thread.
#include <QDialog>

#include "masterdata/address/Auswahl.h"

class QComboBox;
class QPushButton;

namespace ini {
class IniFile;
}
namespace ctl {
class TMOKEdit;
class TDateEdit;
}  // namespace ctl

namespace kelvo::address {

class TAuswDlg : public QDialog {
  Q_OBJECT
 public:
  // STATEINI (taTEMP.INI) gives the branch and type lists ("AdrBranchen",
  // "AdrArten"); it must outlive the dialog.
  TAuswDlg(QWidget* parent, const ini::IniFile* stateIni);
  ~TAuswDlg() override;

  // Valid after OK; empty after Cancel.
  const TAuswahl& Result() const { return result_; }

  ctl::TMOKEdit* Edit_FilterKu_Nr = nullptr;
  ctl::TMOKEdit* Edit_FilterSuch = nullptr;
  ctl::TMOKEdit* Edit_FilterPLZ = nullptr;
  ctl::TMOKEdit* Edit_FilterOrt = nullptr;
  ctl::TMOKEdit* Edit_FilterTel = nullptr;
  QComboBox* ComboBox_FilterBranche = nullptr;
  QComboBox* ComboBox_FilterArt = nullptr;
  ctl::TDateEdit* DateEdit_TermineVon = nullptr;
  ctl::TDateEdit* DateEdit_TermineBis = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // The handlers under their names.
  void OKBtnClick();
  void CancelBtnClick();
  void ComboBox_FilterBrancheEnter();
  void ComboBox_FilterArtEnter();
  void DateEdit_TermineVonChange();

  // What the fields hold.
  TAuswahlEingabe Eingabe() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillFromIni(QComboBox* box, const char* section);
  const ini::IniFile* stateIni_;
  TAuswahl result_;
};

}  // namespace kelvo::address
