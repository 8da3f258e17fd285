#pragma once
// TTextDokForm: the text documents of DOKUMENT (ID "G"), picked by another
// program with request 3052 or 3057. The picked row goes to the caller as
// the first 213 bytes of a TDokumentUebernahme with 3025 (block, 3057); the
// hide answers 3025 (0, 3052), whichever of the two requests opened it.
#include <functional>
#include <memory>
#include <string>

#include "documents/dokument/DocList.h"

namespace kelvo {
struct FormCall;
}

namespace kelvo::docs {

inline constexpr int kTextViewBase = 48;  // STXT...
inline constexpr const char* kTextDokCaption = "tarvo - Textdokumente";
inline constexpr const char* kTextDokSection = "Textdokument ";

class TTextDokForm : public TDocListForm {
 public:
  TTextDokForm();
  ~TTextDokForm() override;

  // The opener's work for one request; false when the form could not be
  // shown (it has answered the caller once itself).
  bool Open(const FormCall& call);

  int SortTab() const { return CurrentOrder() - kTextViewBase; }
  void SetSortTab(int tab);
  // File name (order 48) and customer number (order 49), sought as typed.
  void SearchName(const std::string& text);
  void SearchKunde(const std::string& text);

  // Display texts of the current row.
  std::string ProjektText() const;
  std::string BezugText() const;
  // The customer box: FA_TITEL, NAME ... of the row's customer; false when
  // there is none.
  bool HasCustomer() { return SeekKundeOfRow(); }

  // Confirm: with a caller and not read-only the header of the row (offsets
  // 0 - 212, the rest zero) goes out as 3025 (block, 3057); then the form
  // hides (3025 (0, 3052)).
  void ButtonOkClick();
  void ButtonCancelClick();
  TDokumentUebernahme PickBlock() const;

  const std::string& Caption() const { return caption_; }
  bool FtsPanelEnabled() const { return !ExternalFilter; }
  struct Buttons {
    bool Ok = false, Langtext = false, FilterKunde = false, FtsPanel = false;
  };
  Buttons ButtonState() const;

 protected:
  bool FormShow() override;
  void FormHide() override;

 private:
  std::string caption_;
};

using TextDokFormFactory = std::function<std::unique_ptr<TTextDokForm>()>;
// The opener of 3052 and 3057.
bool ShowTextDokForm(const FormCall& call, const TextDokFormFactory& make);

}  // namespace kelvo::docs
