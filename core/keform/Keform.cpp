/*
 * Connects a form to its two INI files and its calling window. The constructor opens the state INI
 * and then runs LoadIni, which picks the main INI through MainIniFileFor and has ReadMainIni fill
 * the form's fields. SaveFormState and RestoreFormState are a pair over one section of the state
 * INI, so a change to a key or its scaling must be made in both. The euro factor and the help file
 * are set outside the form and outlast it.
 */
#include "core/keform/Keform.h"

#include "core/keform/Params.h"
#include "core/keform/ScreenMetrics.h"
#include "core/keform/StateDir.h"
#include "core/money/Money.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Rounding.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/win16/Messages.h"

#include <mutex>

namespace kelvo {
namespace {

// Default for an entry that is missing. A missing position needs no test of its own, since this
// value lies beyond the edges of any ordinary screen.
constexpr int kNotSet = 32767;

// The first n characters of a UTF-8 text.
std::string CutChars(std::string s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only bytes that start a character are counted, and the cut falls on the start of character n
    // + 1, so no sequence is split: "Größe" cut to 3 keeps the 4 bytes of "Grö".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) {
        s.resize(i);
        break;
      }
      ++chars;
    }
  }
  return s;
}

// Guards HelpFile(). The getter returns a copy, which stays valid after the lock is released.
std::mutex g_help_mu;
std::string& HelpFile() {
  static std::string help;
  return help;
}

}  // namespace

std::string ApplicationHelpFile() {
  std::lock_guard<std::mutex> lock(g_help_mu);
  return HelpFile();
}

void SetApplicationHelpFile(std::string path) {
  std::lock_guard<std::mutex> lock(g_help_mu);
  HelpFile() = std::move(path);
}

std::string StateIniFileName() { return WritableFileDir() + "/taTEMP.INI"; }

TKeForm::TKeForm(std::string className) : className_(std::move(className)) {
  rtl::FormatSettings().ThousandSeparator = ' ';
  StateIni = std::make_unique<TKeIniFile>(StateIniFileName());
  // An empty name always resolves to a file name, so MainIni is set from here on and ReadMainIni
  // can dereference it.
  LoadIni("");
}

TKeForm::~TKeForm() = default;

std::optional<std::string> TKeForm::MainIniFileFor(std::string_view name) {
  if (!name.empty()) {
    if (!HasIniExtension(name)) return std::nullopt;
    return BesideProgram(name);
  }
  if (auto param = FirstIniParam()) return BesideProgram(*param);
  return BesideProgram("tarvo.INI");
}

std::optional<uint16_t> TKeForm::PageWidthOf(std::string_view value) {
  std::string_view s = value;
  if (auto semi = s.find(';'); semi != std::string_view::npos) s = s.substr(semi + 1);
  // For "Breite;90;x" the text after the first semicolon is cut to "90;" and then to "90", which
  // gives 90 * 56.7 = 5103 twips.
  s = s.substr(0, 3);
  if (auto semi = s.find(';'); semi != std::string_view::npos) s = s.substr(0, semi);
  int mm = 0;
  if (!rtl::TryStrToInt(s, mm)) return std::nullopt;
  const int64_t twips = rtl::Round(mm * 56.7);
  // A negative number such as "-5" parses but ends here, as the width is stored unsigned.
  if (twips < 0 || twips > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(twips);
}

void TKeForm::LoadIni(std::string_view name) {
  auto file = MainIniFileFor(name);
  if (!file && !MainIni) file = MainIniFileFor("");
  // A name that is no INI name keeps the INI selected before: the reads
  // below always have one.
  if (file) MainIni = std::make_unique<TKeIniFile>(*file);
  ReadMainIni();
}

void TKeForm::ReadMainIni() {
  const TKeIniFile& ini = *MainIni;
  // The current factor is the default, so an INI without the entry leaves the factor set earlier
  // in force.
  SetEuroFactor(IniReadFloat("Konstanten", "EuroFaktor", EuroFactor(), ini));

  const std::string bez = CutChars(ini.ReadString("Feldbeschreibung", "Bezeichnung", "90"), 30);
  TextPageWidth = PageWidthOf(bez).value_or(*PageWidthOf("90"));

  TextFontName = CutChars(ini.ReadString("Druckparameter", "Schriftart", "Times New Roman"), 30);
  TextFontSize = static_cast<uint8_t>(ini.ReadInteger("Druckparameter", "Schriftgroesse", 12));

  LohnSatzEinkauf = RoundMoney(IniReadFloat("Defaultwerte", "LohnSatz_Einkauf", 25, ini));
  LohnSatzVerkauf = RoundMoney(IniReadFloat("Defaultwerte", "LohnSatz_Verkauf", 45, ini));
  // The second and third rates fall back on the first, which must therefore be read before them:
  // with only LohnSatz_Verkauf=48 in the file, all three are 48. The material surcharges below
  // work the same way.
  LohnSatzVerkauf2 = RoundMoney(IniReadFloat("Defaultwerte", "LohnSatz_Verkauf2", LohnSatzVerkauf, ini));
  LohnSatzVerkauf3 = RoundMoney(IniReadFloat("Defaultwerte", "LohnSatz_Verkauf3", LohnSatzVerkauf, ini));
  AufschlagMaterial = IniReadFloat("Defaultwerte", "Preisaufschlag_Material", 30, ini);
  AufschlagMaterial2 = IniReadFloat("Defaultwerte", "Preisaufschlag_Material2", AufschlagMaterial, ini);
  AufschlagMaterial3 = IniReadFloat("Defaultwerte", "Preisaufschlag_Material3", AufschlagMaterial, ini);
  AufschlagGeraete = IniReadFloat("Defaultwerte", "Preisaufschlag_Geraete", 20, ini);
  SumCalcProportional = IniReadBool("Konstanten", "SumCalcProportional", true, ini);
}

void TKeForm::SetCallerWnd(win16::HWND wnd) {
  // The old caller is told before its handle is overwritten. Registering the same window again
  // posts nothing.
  if (wnd != CallerWnd && CallerWnd != 0 && Showing()) win16::PostMessage(CallerWnd, suitelink::msg::Reply, 0, suitelink::msg::ReplyTakenOver);
  CallerWnd = wnd;
  // A new caller does not lift the read-only state; that takes a separate SetReadOnly(false).
  if (wnd == 0) SetReadOnly(true);
}

void TKeForm::SetReadOnly(bool value) {
  if (value == ReadOnly) return;
  ReadOnly = value || CallerWnd == 0;
  UpdateControls();
}

void TKeForm::SetWindowPlacement(const TWindowPlacement& normal, bool maximised) {
  placement_ = normal;
  // The show command follows the flag alone; the ShowCmd passed in the placement is overwritten.
  placement_.ShowCmd = maximised ? 3 : 1;
}

void TKeForm::SaveFormState(TFormAccessor* accessor, const TTextHolder* searchEdit, std::string_view text1) {
  // SectionSuffix is part of the section name, so it must be the same when saving and when
  // restoring.
  const std::string section = StateSection();
  try {
    const TWindowPlacement p = GetWindowPlacement();
    StateIni->WriteInteger(section, "Show", p.ShowCmd);
    StateIni->WriteInteger(section, "Left", p.Left);
    StateIni->WriteInteger(section, "Top", p.Top);
    // Sizes are stored at 96 pixels per inch: 600 pixels at 120 per inch are written as 480 and
    // come back as 720 at 144 per inch. Left and Top stay in raw pixels.
    StateIni->WriteInteger(section, "Width", MulDiv(p.Width(), 96, ScreenPixelsPerInchX));
    StateIni->WriteInteger(section, "Height", MulDiv(p.Height(), 96, ScreenPixelsPerInchY));
    if (accessor != nullptr && accessor->Active()) {
      StateIni->WriteInteger(section, "Order", accessor->IndexOrd());
      // The bar keeps the key's trailing blanks, which the INI would trim.
      StateIni->WriteString(section, "Seek", accessor->Order1KeyValue() + "|");
    }
    if (searchEdit != nullptr) StateIni->WriteString(section, "FTS", searchEdit->Text());
    // An empty text keeps the entry saved before, whereas an empty search edit above overwrites
    // its entry.
    if (!text1.empty()) StateIni->WriteString(section, "Text1", text1);
  } catch (const ini::IniError&) {
    // The window state is a convenience; a state INI that cannot be written
    // (full disk, read-only copy) must not make hiding the form fail.
  }
}

void TKeForm::RestoreFormState(TFormAccessor* accessor, TTextHolder* searchEdit, std::string* text1) {
  const std::string section = StateSection();
  const TWindowPlacement cur = GetWindowPlacement();
  const int show = StateIni->ReadInteger(section, "Show", cur.ShowCmd);
  int width = cur.Width();
  int height = cur.Height();
  // A form with a dialog border keeps its present size; only its position is restored.
  if (!HasDialogBorder()) {
    const int w = StateIni->ReadInteger(section, "Width", kNotSet);
    const int h = StateIni->ReadInteger(section, "Height", kNotSet);
    if (w != kNotSet && w > 0) width = MulDiv(w, ScreenPixelsPerInchX, 96);
    if (h != kNotSet && h > 0) height = MulDiv(h, ScreenPixelsPerInchY, 96);
  }
  int left = StateIni->ReadInteger(section, "Left", kNotSet);
  int top = StateIni->ReadInteger(section, "Top", kNotSet);
  const TScreenSize screen = ScreenSize();
  // Beyond the right or bottom edge (which includes "not set"), and also
  // left of or above the screen, where the title bar could not be reached.
  if (left > screen.Width || top > screen.Height || left < 0 || top < 0) {
    // Both coordinates are replaced even if only one was out of range: a width of 600 on a 1024
    // pixel screen gives left 212.
    left = (screen.Width - width) / 2;
    top = (screen.Height - height) / 2;
  }
  // A form saved minimised (2) comes back as a normal window, because only 3 counts as maximised.
  SetWindowPlacement({0, left, top, left + width, top + height}, show == 3);

  if (accessor != nullptr && accessor->Active()) {
    // The saved key belongs to order 1, so that order must be current for the seek; the saved
    // order is set only afterwards.
    accessor->SetOrder(1);
    std::string seek = StateIni->ReadString(section, "Seek", "");
    // Empty means that no key was saved, as even an empty key is stored as "|". Otherwise the last
    // character is that bar and is removed before the seek.
    if (!seek.empty()) {
      seek.pop_back();
      if (!accessor->Seek(seek)) accessor->GoTop();
    }
    const int order = StateIni->ReadInteger(section, "Order", 0);
    if (order > 0) accessor->SetOrder(order);
  }
  if (searchEdit != nullptr) searchEdit->SetText(StateIni->ReadString(section, "FTS", ""));
  if (text1 != nullptr) {
    std::string t = StateIni->ReadString(section, "Text1", "");
    if (!t.empty()) *text1 = std::move(t);
  }
}

void TKeForm::Activate() {
  // A form without a help file leaves the one set before in place.
  if (!HelpFileName.empty()) SetApplicationHelpFile(HelpFileName);
}

}  // namespace kelvo
