/*
 * Moves long texts between memo fields, the text control window, global memory blocks and files. A
 * memo holds either a formatted document, which goes through TX_LOAD and TX_SAVE, or plain text,
 * which is inserted up to its first NUL; IsFormattedDocument decides which on reading. Results
 * pass to other programs as shareable memory blocks with a NUL at the end. The file and image
 * functions ask for a name through a hook, or through a dialog if none is set, and then insert
 * into the window.
 */
#include "components/text/LongText.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "components/controls/Bildopen.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/dos/DosPath.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/format/TxFormat.h"
#include "platform/win16/GlobalMemory.h"

namespace txt {

using namespace tx;

namespace {

std::span<const uint8_t> Span(std::string_view s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A shareable block holding BYTES and a NUL after them; 0 when none can be had.
HGLOBAL BlockWith(std::string_view bytes, uint32_t size) {
  HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, size);
  if (!h) return 0;
  if (auto* p = static_cast<char*>(win16::GlobalLock(h))) {
    std::memcpy(p, bytes.data(), std::min<std::size_t>(bytes.size(), size));
    win16::GlobalUnlock(h);
  }
  return h;
}

void ShowError(const std::string& text) {
  if (Hooks().showError) {
    Hooks().showError(text);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QString(), QString::fromStdString(text));
}

void Redraw(HWND w) { SendTx(w, WM_VSCROLL, 0, 0); }

}  // namespace

// One shared set for the whole program, created on first use. A hook that is set replaces the
// matching dialog or message box, so the code can run without user interaction.
LongTextHooks& Hooks() {
  static LongTextHooks h;
  return h;
}

// ---- the accessor ----------------------------------------------------------

uint32_t ApolloMemoTable::BlobLength(std::string_view f) { return apollo_.BlobLength(f); }
std::string ApolloMemoTable::GetBlob(std::string_view f) { return apollo_.GetBlob(f); }
// A failed write is reported as 0 bytes instead of an exception; SaveTxMemo sees it as a count
// that differs from the document's length.
uint32_t ApolloMemoTable::PutBlob(std::string_view f, std::string_view bytes) {
  try {
    apollo_.PutBlob(f, bytes);
  } catch (const std::exception&) {
    return 0;
  }
  return static_cast<uint32_t>(bytes.size());
}
std::string ApolloMemoTable::TrimmedText(std::string_view f) {
  std::string s = apollo_.Table().FieldByName(f).AsString();
  // Only blanks are trimmed, not tabs or line ends. "  ab c " has its first other character at 2
  // and its last at 5, so 4 characters from 2 remain: "ab c". A text of blanks alone becomes
  // empty.
  std::size_t a = s.find_first_not_of(' ');
  std::size_t e = s.find_last_not_of(' ');
  s = a == std::string::npos ? std::string() : s.substr(a, e - a + 1);
  return charset::Utf8ToAnsi(s);
}
uint32_t ApolloMemoTable::RecNo() { return apollo_.RecNo(); }
void ApolloMemoTable::GoTo(uint32_t r) { apollo_.GoTo(r); }

// ---- emptiness -------------------------------------------------------------

bool TxMemoIsEmptyBytes(std::string_view b) {
  if (b.empty()) return true;
  if (b.size() >= 256) return false;
  auto s = Span(b);
  return (txf::FirstWord(s) >> 8) < 3 && txf::WordAt14(s) == 0;
}

bool TxMemoIsEmpty(MemoTable& table, std::string_view field) {
  if (table.BlobLength(field) == 0) return true;
  return TxMemoIsEmptyBytes(table.GetBlob(field));
}

// ---- the window -----------------------------------------------------------

void ResetTextControl(HWND w, HGLOBAL emptyDoc) {
  if (!FromHandle(w)) return;
  bool loaded = false;
  if (emptyDoc) {
    // The view passed to TX_LOAD points straight into the locked block, so the load has to finish
    // before the unlocking. If there is no block or it is refused, setting an empty text clears
    // the window instead.
    uint32_t size = win16::GlobalSize(emptyDoc);
    if (auto* p = static_cast<const char*>(win16::GlobalLock(emptyDoc))) {
      loaded = SendTx(w, TX_LOAD, 0, 0, std::string_view(p, size)) != 0;
      // unlock completely: the block stays the form's, unlocked
      while (win16::GlobalUnlock(emptyDoc)) {
      }
    }
  }
  if (!loaded) SendTx(w, TX_SETTEXT, 0, 0, std::string_view());
  Redraw(w);
}

bool LoadTxMemo(MemoTable& table, std::string_view field, HWND w, HGLOBAL emptyDoc) {
  uint32_t len = table.BlobLength(field);
  std::string data;
  bool loaded = false;
  if (len > 0) {
    data = table.GetBlob(field);
    // A read that delivers another length than announced counts as failed, so a partly read memo
    // is not shown as if it were the whole text.
    loaded = data.size() == len;
  }
  if (!loaded) {
    ResetTextControl(w, emptyDoc);
    return false;
  }
  SendTx(w, WM_VSCROLL, SB_TOP, 0);
  if (txf::IsFormattedDocument(Span(data))) {
    if (SendTx(w, TX_LOAD, 0, 0, std::string_view(data)) == 0) {
      // Damaged, or a document of a format this program does not know: an
      // empty window. The memo is only replaced if the user saves a text.
      ResetTextControl(w, emptyDoc);
      return false;
    }
    Redraw(w);
    return true;
  }
  // TX_INSERTTEXT adds to what the window holds, so the previous record's text has to go first.
  ResetTextControl(w, emptyDoc);
  // Plain memos need not end in a NUL: the text goes by its length, up to
  // an embedded NUL as the old readers saw it.
  std::string_view text(data);
  // Without a NUL find gives npos and the whole text remains; "abc", NUL, "def" is shown as "abc".
  text = text.substr(0, text.find('\0'));
  SendTx(w, TX_INSERTTEXT, 0, 0, text);
  return true;
}

bool SaveTxMemo(MemoTable& table, std::string_view field, HWND w) {
  if (!FromHandle(w)) return false;
  std::string doc;
  SendTx(w, TX_SAVE, 0, 0, &doc);
  // The record number is noted before the write and restored after it, so the caller stays on the
  // same record even if the write moves the table.
  uint32_t recno = table.RecNo();
  uint32_t written = table.PutBlob(field, doc);
  table.GoTo(recno);
  // An empty document needs its own check: 0 bytes written would equal its size 0 and pass for
  // success.
  return !doc.empty() && written == doc.size();
}

HGLOBAL CopyTextControlToHandle(HWND w) {
  if (!FromHandle(w)) return 0;
  std::string doc;
  SendTx(w, TX_SAVE, 0, 0, &doc);
  return BlockWith(doc, static_cast<uint32_t>(doc.size()) + 1);
}

void TextControlSelectAll(HWND w) {
  TxSelection all{0, -1};
  SendTx(w, TX_SETSEL, 1, 0, &all);
}

// ---- hand-over -------------------------------------------------------------

std::optional<std::string> DocumentToHandOverText(std::string_view document) {
  // A hidden window as the other programs' reader would use.
  HWND hidden = CREATETEXTCONTROL(0, 1000, nullptr);
  if (!hidden) return std::nullopt;
  std::optional<std::string> out;
  if (SendTx(hidden, TX_LOAD, 0, 0, document)) {
    std::string plain;
    SendTx(hidden, TX_GETTEXT, 0, 0, &plain);
    std::string t;
    t.reserve(plain.size() + plain.size() / 16 + 1);
    for (char c : plain) {
      if (c == '\t') c = ' ';
      if (c == '\n') t += '\r';
      t += c;
    }
    out = std::move(t);
  }
  DestroyTextControl(hidden);
  return out;
}

void GetMemoTextHandle(MemoTable& table, std::string_view memoField, std::string_view fallbackField, HGLOBAL& handle,
                       bool& isPlain, bool wantPlain, bool forceFallback) {
  // Cleared first, so the handle stays 0 when the memo is empty and no fallback field is named;
  // isPlain then keeps the caller's value. A handle other than 0 belongs to the receiver.
  handle = 0;
  auto fallback = [&] {
    if (fallbackField.empty()) return;
    std::string t = table.TrimmedText(fallbackField);
    // 79 characters and the NUL fill the block of 80 exactly.
    if (t.size() > 79) t.resize(79);
    // The receiver frees it: shareable like every handed-over block.
    handle = BlockWith(t, 80);
    isPlain = true;
  };
  if (forceFallback || TxMemoIsEmpty(table, memoField)) {
    fallback();
    return;
  }
  std::string data = table.GetBlob(memoField);
  bool formatted = txf::IsFormattedDocument(Span(data));
  if (wantPlain && formatted) {
    std::optional<std::string> text = DocumentToHandOverText(data);
    if (!text) {
      fallback();
      return;
    }
    handle = BlockWith(*text, static_cast<uint32_t>(text->size()) + 1);
    isPlain = true;
    return;
  }
  // One byte more than the memo: plain text arrives NUL-terminated.
  handle = BlockWith(data, static_cast<uint32_t>(data.size()) + 1);
  isPlain = !formatted;
}

// ---- files -----------------------------------------------------------------

InsertResult InsertTextFileFrom(HWND w, const std::string& path) {
  if (!FromHandle(w)) return InsertResult::NoWindow;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    ShowError("Die Datei \"" + charset::AnsiToUtf8(dos::ExtractFileName(path)) + "\" kann nicht geöffnet werden.");
    return InsertResult::CannotOpen;
  }
  std::string buf(kMaxTextFile, '\0');
  std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
  // A full buffer may mean that more follows, so a file of exactly kMaxTextFile bytes is refused
  // too; the largest one accepted is a byte shorter.
  if (n >= kMaxTextFile) {
    ShowError("Die Datei ist zu groß.");
    return InsertResult::TooLarge;
  }
  if (std::ferror(f.get())) {
    ShowError("Die Datei \"" + charset::AnsiToUtf8(dos::ExtractFileName(path)) + "\" kann nicht gelesen werden.");
    return InsertResult::CannotOpen;
  }
  buf.resize(n);
  std::string_view text(buf);
  text = text.substr(0, text.find('\0'));
  SendTx(w, TX_INSERTTEXT, 0, 0, text);
  return InsertResult::Inserted;
}

InsertResult InsertTextFile(HWND w) {
  std::optional<std::string> file;
  if (Hooks().chooseTextFile) {
    file = Hooks().chooseTextFile();
  } else {
    QFileDialog dlg(QApplication::activeWindow());
    dlg.setDirectory(QString::fromStdString(dos::ToLinux("C:\\")));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("Textdateien (*.TXT *.txt)"));
    dlg.setOption(QFileDialog::ReadOnly, false);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
      file = dlg.selectedFiles().front().toStdString();
  }
  if (!file) return InsertResult::Cancelled;
  return InsertTextFileFrom(w, *file);
}

InsertResult InsertImageFileFrom(HWND w, const std::string& path) {
  TxImageRecord rec;
  rec.version = TXGETVERSION();
  rec.fileName = path;
  if (!FromHandle(w)) return InsertResult::NoWindow;
  return SendTx(w, TX_IMAGEINSERT, 0, 0, &rec) ? InsertResult::Inserted : InsertResult::NotAPicture;
}

InsertResult InsertImageFile(HWND w) {
  std::optional<std::string> file;
  if (Hooks().chooseImageFile) {
    file = Hooks().chooseImageFile();
  } else {
    ctl::TBildOpenDlg dlg(QApplication::activeWindow());
    dlg.SetDirectory("C:\\");
    if (dlg.exec() == QDialog::Accepted) file = dlg.ImageFile();
  }
  // An empty name counts as cancelled, so the control is not asked to insert a picture without a
  // file.
  if (!file || file->empty()) return InsertResult::Cancelled;
  return InsertImageFileFrom(w, *file);
}

}  // namespace txt
