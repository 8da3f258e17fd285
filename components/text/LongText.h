#pragma once
// Long texts of phrases, Jumbos, services and materials in the memo field
// TXDATA: a formatted document of the text control (format TXD, see
// platform/textcontrol/FORMAT.md) or plain ANSI text with CR LF from older
// data. Routines without a class, used by the data forms and the
// synchronous requests.
//
// Tables are reached through MemoTable: the engine accessor of a form
// (ApolloMemoTable) or a stand-in in tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win16/Types.h"

namespace db {
class TApollo;
}

namespace txt {

using win16::HGLOBAL;
using win16::HWND;

class MemoTable {
 public:
  virtual ~MemoTable() = default;
  // Bytes of the memo on the current record (0 when there is none).
  virtual uint32_t BlobLength(std::string_view field) = 0;
  virtual std::string GetBlob(std::string_view field) = 0;
  // Writes the memo of the current record; returns the bytes written (0 on failure).
  virtual uint32_t PutBlob(std::string_view field, std::string_view bytes) = 0;
  // The field's text, blanks trimmed at both ends, Windows-1252.
  virtual std::string TrimmedText(std::string_view field) = 0;
  virtual uint32_t RecNo() = 0;
  virtual void GoTo(uint32_t recno) = 0;
};

// The accessor of a form as a MemoTable; engine errors of a write count as
// nothing written.
class ApolloMemoTable : public MemoTable {
 public:
  explicit ApolloMemoTable(db::TApollo& apollo) : apollo_(apollo) {}
  uint32_t BlobLength(std::string_view field) override;
  std::string GetBlob(std::string_view field) override;
  uint32_t PutBlob(std::string_view field, std::string_view bytes) override;
  std::string TrimmedText(std::string_view field) override;
  uint32_t RecNo() override;
  void GoTo(uint32_t recno) override;

 private:
  db::TApollo& apollo_;
};

// True when the memo holds no text: no bytes, or a blob shorter than 256
// bytes whose second byte is below 3 and whose word at offset 14 is 0 (bytes
// missing in a blob shorter than 16 bytes count as 0). 256 bytes and more are
// never empty.
bool TxMemoIsEmpty(MemoTable& table, std::string_view memoField);
bool TxMemoIsEmptyBytes(std::string_view bytes);

// Clears the text window to the empty document EMPTYDOC (a block made by
// CopyTextControlToHandle); without a usable block the window is emptied.
void ResetTextControl(HWND textWindow, HGLOBAL emptyDoc);

// Loads the memo into the window; false (and the window cleared to the
// empty document) when the memo is empty, cannot be read completely, or is
// a formatted document this program cannot read. The memo itself is never
// changed here.
bool LoadTxMemo(MemoTable& table, std::string_view memoField, HWND textWindow, HGLOBAL emptyDoc);

// Writes the window's document into the memo of the current record and
// returns to that record; true when the full length was written.
bool SaveTxMemo(MemoTable& table, std::string_view memoField, HWND textWindow);

// The memo as a block for another program (shareable; the receiver frees
// it). Empty memo or FORCEFALLBACK: an 80-byte block with the trimmed text
// of FALLBACKFIELD (at most 79 characters, NUL-terminated) and ISPLAIN
// true; with an empty FALLBACKFIELD name, HANDLE 0 and ISPLAIN unchanged.
// Otherwise the memo's bytes (NUL-terminated) with ISPLAIN telling plain
// text; with WANTPLAIN a formatted document becomes its plain text, TAB as
// a blank and lines separated by CR LF. A formatted document this program
// cannot read is handed over as the fallback text when WANTPLAIN is set.
void GetMemoTextHandle(MemoTable& table, std::string_view memoField, std::string_view fallbackField, HGLOBAL& handle,
                       bool& isPlain, bool wantPlain, bool forceFallback);

// The plain text of a formatted document as handed over: TAB as blank, CR
// before each LF. nullopt when the document cannot be read.
std::optional<std::string> DocumentToHandOverText(std::string_view document);

// A block with the window's document (size from 2025 plus 1 byte), unlocked;
// 0 when the window does not exist.
HGLOBAL CopyTextControlToHandle(HWND textWindow);

void TextControlSelectAll(HWND textWindow);

// ---- inserting files (the long-text forms' popup menu)

// Largest text file inserted: a file of this size or more is refused.
inline constexpr uint32_t kMaxTextFile = 65534;

enum class InsertResult { Inserted, Cancelled, TooLarge, CannotOpen, NoWindow, NotAPicture };

// Inserts the text file PATH (ANSI) at the caret. Refuses files of 65534
// bytes or more ("Die Datei ist zu groß.") and files that cannot be opened
// ("Die Datei ... kann nicht geöffnet werden."), showing the message.
InsertResult InsertTextFileFrom(HWND textWindow, const std::string& path);
// The open dialog ("Textdateien|*.TXT", starting in the program's "C:\"),
// then InsertTextFileFrom.
InsertResult InsertTextFile(HWND textWindow);
// Inserts the picture file PATH at the caret through the picture record.
InsertResult InsertImageFileFrom(HWND textWindow, const std::string& path);
// The picture-file dialog, then InsertImageFileFrom.
InsertResult InsertImageFile(HWND textWindow);

// Test seams: the message box of the routines above and the two dialogs
// (return the chosen file, nullopt for cancel). Empty: the real ones.
struct LongTextHooks {
  std::function<void(const std::string& text)> showError;
  std::function<std::optional<std::string>()> chooseTextFile;
  std::function<std::optional<std::string>()> chooseImageFile;
};
LongTextHooks& Hooks();

}  // namespace txt
