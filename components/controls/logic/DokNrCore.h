#pragma once
// The digit-by-digit input of the document-number edit (TMOKDokNrEdit):
// what a typed key does to the text under the number mask of the document
// type ("nnnnnb/jj": "n" a digit, "b" the optional letter, "j" a year digit,
// "m" a month digit, anything else a literal).
//
// Digits overwrite the character under the caret, so the number keeps its
// form; nothing can be deleted except the letter. Year positions take every
// digit (numbers of 2010 to 2099 must be typeable); month positions take
// only 01 to 12.
#include <string>
#include <string_view>

namespace ctl {

inline constexpr const char* kDokNrNoDelete =
    "Die Dokument-Nr kann nicht gelöscht werden.\r\nUm sie zu ändern, überschreiben Sie einfach die vorhandenen "
    "Ziffern.";

struct TDokNrKey {
  enum Action {
    Applied,   // text and caret below; the edit's change event is swallowed unless ChangeEvent
    Refused,   // beep
    Explain,   // beep and the information box kDokNrNoDelete
    Ignored,   // dropped silently (Enter, Escape)
  };
  Action action = Refused;
  std::string text;
  int caret = 0;
  bool changeEvent = false;  // the deletion of the letter is an ordinary change
};

// KEY: the typed character ('\b' Backspace, '\r' Enter, '\x1b' Escape);
// SELSTART: the caret (a selection collapses to its start).
TDokNrKey DokNrKeyPress(std::string_view mask, std::string_view text, int selStart, char key);

}  // namespace ctl
