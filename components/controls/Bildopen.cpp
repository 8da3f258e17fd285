/*
 * Implements a dialog for choosing a picture file by drive, directory and mask, with an optional
 * preview. A change of directory or mask ends in FillLists, which rebuilds both lists from dir_
 * and the current masks and then refreshes the preview. The file name field holds either a
 * wildcard mask or a file name, and ImageFile yields a path only in the second case. The image
 * control behind preview_ decides what counts as a picture: both the preview and the OK button
 * load the file into it and take a size of zero as failure.
 */
#include "components/controls/Bildopen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "platform/dos/DosPath.h"
#include "platform/textcontrol/widgets/TxWidgets.h"
#include "platform/win16/GlobalMemory.h"

namespace ctl {

// Turns NUL-separated pairs of description and mask into a list separated by bars, headed by an
// entry that joins all masks. The pairs Bitmap, *.bmp, TIFF, *.tif give "Alle
// Bilder|*.bmp;*.tif|Bitmap|*.bmp|TIFF|*.tif". Empty input leaves the first entry with an empty
// mask, which Masks later replaces with kMask.
std::string BuildPictureFilter(std::string_view pairs) {
  std::string exts, list;
  std::size_t pos = 0;
  int index = 0;
  while (pos < pairs.size()) {
    std::size_t z = pairs.find('\0', pos);
    std::string_view one = pairs.substr(pos, z == std::string_view::npos ? std::string_view::npos : z - pos);
    if (one.empty()) break;  // the closing empty string
    if (!list.empty()) list += '|';
    list += one;
    // Odd positions hold the masks, even ones the descriptions.
    if (index % 2 == 1) {
      if (!exts.empty()) exts += ';';
      exts += one;
    }
    ++index;
    // Without a final NUL the last piece reaches to the end of the input and is still used.
    if (z == std::string_view::npos) break;
    pos = z + 1;
  }
  return "Alle Bilder|" + exts + "|" + list;
}

// Largest percentage at which a picture of pw by ph fits into cw by ch, with each ratio rounded to
// the nearest whole number. A 640 x 480 picture in 165 x 217 gives 26 and 45, so 26 is used. Small
// pictures get more than 100, huge ones at least 1, and a picture without a size gets 100.
int PreviewZoom(int cw, int ch, int pw, int ph) {
  if (pw <= 0 || ph <= 0) return 100;
  auto mulDiv = [](long a, long b, long c) { return static_cast<int>((a * b + c / 2) / c); };
  return std::max(1, std::min(mulDiv(100, cw, pw), mulDiv(100, ch, ph)));
}

// One hook for all dialogs of the process. While it is set, OkBtnClick passes its message there
// instead of opening a message box.
std::function<void(const QString&)>& TBildOpenDlg::ErrorHook() {
  static std::function<void(const QString&)> h;
  return h;
}

namespace {
constexpr const char* kMask = "*.bmp;*.wmf;*.tif;*.gif";

// An empty directory becomes the root "/".
std::string WithSlash(std::string d) {
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}
}  // namespace

TBildOpenDlg::TBildOpenDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Bild auswählen"));
  setGeometry(100, 100, 576, 271);
  setFixedSize(576, 271);
  auto label = [&](const QString& t, int x, int y, int w) {
    auto* l = new QLabel(t, this);
    l->setGeometry(x, y, w, 16);
    return l;
  };
  QLabel* lName = label(QStringLiteral("Datei&name:"), 8, 6, 140);
  FileEdit = new QLineEdit(QString::fromLatin1(kMask), this);
  FileEdit->setGeometry(8, 22, 145, 22);
  lName->setBuddy(FileEdit);
  FileListBox = new QListWidget(this);
  FileListBox->setGeometry(8, 48, 145, 180);
  QLabel* lDir = label(QStringLiteral("&Verzeichnisse:"), 162, 6, 140);
  L_CurrentDir = label(QString(), 162, 22, 140);
  DirectoryListBox = new QListWidget(this);
  DirectoryListBox->setGeometry(162, 48, 140, 130);
  lDir->setBuddy(DirectoryListBox);
  QLabel* lDrive = label(QStringLiteral("&Laufwerke:"), 162, 184, 140);
  DriveComboBox = new QComboBox(this);
  DriveComboBox->setGeometry(162, 202, 140, 22);
  lDrive->setBuddy(DriveComboBox);
  QLabel* lFilter = label(QStringLiteral("Datei&format:"), 8, 230, 140);
  FilterComboBox = new QComboBox(this);
  FilterComboBox->setGeometry(8, 246, 294, 22);
  lFilter->setBuddy(FilterComboBox);
  ImageBevel = new QFrame(this);
  ImageBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ImageBevel->setGeometry(312, 8, 168, 220);
  ImageBevel->lower();
  CB_Preview = new QCheckBox(QStringLiteral("Vorschau zeigen"), this);
  CB_Preview->setGeometry(312, 234, 168, 20);
  CB_Preview->setChecked(true);
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setGeometry(490, 8, 78, 26);
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
  CancelBtn->setGeometry(490, 40, 78, 26);
  HelpBtn = new QPushButton(QStringLiteral("&Hilfe"), this);
  HelpBtn->setGeometry(490, 72, 78, 26);
  HelpBtn->hide();

  // The preview sits one pixel inside the frame (two at the right and bottom).
  QRect r = ImageBevel->geometry();
  // QRect::right() is the last pixel inside, so + 1 gives the outer edge: 312 + 168 = 480, less 2
  // is 478.
  tx::TxRect tr{static_cast<int16_t>(r.left() + 1), static_cast<int16_t>(r.top() + 1),
                static_cast<int16_t>(r.right() + 1 - 2), static_cast<int16_t>(r.bottom() + 1 - 2)};
  preview_ = tx::CREATEIMAGECONTROL(this, 0, 5000, &tr);
  if (QWidget* pw = PreviewWidget()) pw->hide();

  // Filter list from the image library's pairs.
  win16::HGLOBAL h = tx::GETFILTERSTRINGS();
  std::string pairs;
  if (auto* p = static_cast<const char*>(win16::GlobalLock(h))) {
    // Copied by size because the text contains NULs. The closing empty string ends the parsing, so
    // bytes after it do no harm.
    pairs.assign(p, win16::GlobalSize(h));
    win16::GlobalUnlock(h);
  }
  win16::GlobalFree(h);
  fullFilter_ = QString::fromStdString(BuildPictureFilter(pairs));
  SetFilterList(fullFilter_);

  for (char d = 'C'; d <= 'Z'; ++d) {
    // Only drives whose root is mapped to an existing directory are offered.
    std::string root = dos::DriveRoot(d);
    if (!root.empty() && std::filesystem::is_directory(root)) DriveComboBox->addItem(QStringLiteral("%1:").arg(QChar(d)));
  }
  connect(DriveComboBox, &QComboBox::textActivated, this, [this](const QString& d) {
    SetDirectory(d.toStdString() + "\\");
  });
  connect(DirectoryListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    // Normalizing resolves the ".." entry: from /a/b it gives /a/, and SetDirectory drops the
    // trailing slash.
    SetDirectory((std::filesystem::path(dir_) / it->text().toStdString()).lexically_normal().string());
  });
  connect(FileListBox, &QListWidget::currentTextChanged, this, [this](const QString& t) {
    // The text is empty when no item is current; the mask or name in the field then stays.
    if (!t.isEmpty()) FileEdit->setText(t);
    ImageChange();
  });
  connect(FileListBox, &QListWidget::itemDoubleClicked, this, [this] { OkBtnClick(); });
  connect(FileEdit, &QLineEdit::returnPressed, this, [this] {
    if (FileEdit->text().contains('*') || FileEdit->text().contains('?'))
      FillLists();
    else
      OkBtnClick();
  });
  connect(FilterComboBox, &QComboBox::currentIndexChanged, this, [this] {
    // Puts the mask in place of any file name or typed mask, so that FillLists lists by the chosen
    // filter.
    FileEdit->setText(FilterComboBox->currentData().toString());
    FillLists();
  });
  connect(CB_Preview, &QCheckBox::clicked, this, [this] { ImageChange(); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it fills the lists and refreshes the preview, which needs the widgets and
  // preview_ in place.
  SetDirectory(QDir::currentPath().toStdString());
}

TBildOpenDlg::~TBildOpenDlg() = default;

QWidget* TBildOpenDlg::PreviewWidget() const { return tx::WidgetFromHandle(preview_); }

// Reads the filter as pairs of label and mask, keeping the mask as the item's data; a label
// without a mask at the end is dropped. Signals are blocked, so the file name field and the lists
// stay as they are until the caller refreshes them.
void TBildOpenDlg::SetFilterList(const QString& filter) {
  filter_ = filter;
  QSignalBlocker block(FilterComboBox);
  FilterComboBox->clear();
  QStringList parts = filter.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) FilterComboBox->addItem(parts[i], parts[i + 1]);
  FilterComboBox->setCurrentIndex(0);
}

bool TBildOpenDlg::EnablePreview() const { return CB_Preview->isChecked(); }
void TBildOpenDlg::SetEnablePreview(bool on) {
  CB_Preview->setChecked(on);
  ImageChange();
}

std::string TBildOpenDlg::Directory() const { return WithSlash(dir_); }

// Accepts DOS or Linux paths. One that does not lead to a directory is replaced by the process's
// current directory, so the dialog always moves somewhere it can try to list.
void TBildOpenDlg::SetDirectory(const std::string& dir) {
  std::string linux = dos::ToLinux(dir);
  std::error_code ec;
  if (linux.empty() || !std::filesystem::is_directory(linux, ec)) linux = std::filesystem::current_path(ec).string();
  // dir_ is kept without a trailing slash, except for the root itself; Directory() adds it back.
  if (linux.size() > 1 && linux.back() == '/') linux.pop_back();
  dir_ = linux;
  L_CurrentDir->setText(QString::fromStdString(dir_));
  FillLists();
}

// A wildcard typed in the name field wins over the selected filter, and kMask is the last resort.
// With a plain file name in the field the filter decides, so choosing a file does not narrow the
// list to it.
QStringList TBildOpenDlg::Masks() const {
  QString m = FileEdit->text();
  if (!m.contains('*') && !m.contains('?')) m = FilterComboBox->currentData().toString();
  if (m.isEmpty()) m = QString::fromLatin1(kMask);
  return m.split(';', Qt::SkipEmptyParts);
}

void TBildOpenDlg::FillLists() {
  QDir d(QString::fromStdString(dir_));
  DirectoryListBox->clear();
  if (!d.isRoot()) DirectoryListBox->addItem(QStringLiteral(".."));
  for (const QString& s : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
    DirectoryListBox->addItem(s);
  // Clearing and filling would otherwise report changes of the current item; the single
  // ImageChange at the end takes their place.
  QSignalBlocker block(FileListBox);
  FileListBox->clear();
  // Masks match without case: files from DOS media come in either.
  for (const QString& f : d.entryList(Masks(), QDir::Files, QDir::Name | QDir::IgnoreCase)) FileListBox->addItem(f);
  ImageChange();
}

// Full path of the named file, or an empty string if the field is empty, holds a wildcard or names
// no regular file. Callers take the empty string as "nothing to load".
std::string TBildOpenDlg::ImageFile() const {
  std::string name = FileEdit->text().toStdString();
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return {};
  std::string path = Directory() + name;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void TBildOpenDlg::SetImageFile(const std::string& path) {
  std::string linux = dos::ToLinux(path);
  std::filesystem::path p(linux);
  SetDirectory(p.parent_path().string());
  QString name = QString::fromStdString(p.filename().string());
  // MatchFixedString ignores case, so LOGO.BMP finds logo.bmp. A file that the current masks do
  // not list is not selected, though the directory has changed by then.
  auto found = FileListBox->findItems(name, Qt::MatchFixedString);
  if (!found.isEmpty()) {
    FileListBox->setCurrentItem(found.front());
    FileEdit->setText(found.front()->text());
    ImageChange();
  }
}

void TBildOpenDlg::SetOnlyWMF(bool on) {
  if (on == onlyWmf_) return;
  onlyWmf_ = on;
  // fullFilter_ keeps the list built in the constructor, so switching off restores it without
  // asking the image library again.
  SetFilterList(on ? QStringLiteral("Windows Metafiles|*.wmf") : fullFilter_);
  FillLists();
}

void TBildOpenDlg::ImageChange() {
  QWidget* pw = PreviewWidget();
  if (!pw) return;
  int32_t size = 0;
  std::string file = ImageFile();
  if (FileListBox->currentItem() && CB_Preview->isChecked() && !file.empty())
    size = static_cast<int32_t>(tx::SendTool(preview_, tx::IC_LOADFILE, 0, 0, std::string_view(file)));
  // Zero covers each case without a preview: box unchecked, no current item, no such file, or a
  // load that failed. Hiding the control uncovers the cross drawn by paintEvent.
  if (size == 0) {
    pw->hide();
    return;
  }
  // The size packs the width in the low word and the height in the high word.
  int zoom = PreviewZoom(pw->width(), pw->height(), tx::LoWord(size), tx::HiWord(size));
  tx::SendTool(preview_, tx::IC_SETZOOM, 0x4000, tx::MakeLong(static_cast<uint16_t>(zoom), static_cast<uint16_t>(zoom)));
  if (pw->isVisible())
    pw->update();
  else
    pw->show();
}

void TBildOpenDlg::OkBtnClick() {
  std::string file = ImageFile();
  int32_t size = 0;
  // Loads the file even when the preview is off, since this is the test of whether it is usable.
  // On failure the dialog stays open and pictureSize_ keeps its former value.
  if (!file.empty()) size = static_cast<int32_t>(tx::SendTool(preview_, tx::IC_LOADFILE, 0, 0, std::string_view(file)));
  if (size != 0) {
    pictureSize_ = size;
    accept();
    return;
  }
  QApplication::beep();
  QString msg = QStringLiteral("\nDiese Datei kann nicht als Bild verwendet werden.");
  if (ErrorHook())
    ErrorHook()(msg);
  else
    QMessageBox::critical(this, windowTitle(), msg);
}

void TBildOpenDlg::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  // A cross where the hidden preview would be.
  QPainter p(this);
  QRect r = ImageBevel->geometry();
  int l = r.left(), t = r.top(), rt = r.right() + 1, b = r.bottom() + 1;
  p.drawLine(l + 2, t + 2, rt - 2, b - 2);
  p.drawLine(l + 2, b - 3, rt - 2, t + 1);
}

}  // namespace ctl
