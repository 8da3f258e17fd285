#pragma once
// TBildOpenDlg, "Bild auswählen": picks a picture file with a scaled
// preview. The long-text forms open it to put a picture into a text.
//
// Paths are Linux paths; Directory ends in "/". A DOS path written to
// Directory or ImageFile ("C:\") goes through the drive map.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win16/Types.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ctl {

// The filter list built from the image library's pairs (NUL-separated name
// and extensions, ending with an empty string): "Alle Bilder|" + every
// extension list joined by ";" + "|" + name1 + "|" + ext1 + ...
std::string BuildPictureFilter(std::string_view pairs);
// The preview zoom in percent: the picture fits the client area (also
// enlarged); 100 for a picture without size.
int PreviewZoom(int clientW, int clientH, int pictureW, int pictureH);

class TBildOpenDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TBildOpenDlg(QWidget* owner = nullptr);
  ~TBildOpenDlg() override;

  bool EnablePreview() const;
  void SetEnablePreview(bool on);
  std::string Directory() const;
  void SetDirectory(const std::string& dir);
  std::string ImageFile() const;
  void SetImageFile(const std::string& path);
  bool OnlyWMF() const { return onlyWmf_; }
  void SetOnlyWMF(bool on);
  // Width in the low word, height in the high word of the picture accepted by OK.
  int32_t PictureSize() const { return pictureSize_; }
  win16::HWND PreviewWindow() const { return preview_; }
  QString Filter() const { return filter_; }

  // Test seam for the error box of OK (empty: a message box).
  static std::function<void(const QString&)>& ErrorHook();

  // Controls, named as in the form.
  QLineEdit* FileEdit = nullptr;
  QListWidget* FileListBox = nullptr;
  QListWidget* DirectoryListBox = nullptr;
  QLabel* L_CurrentDir = nullptr;
  QComboBox* DriveComboBox = nullptr;
  QComboBox* FilterComboBox = nullptr;
  QCheckBox* CB_Preview = nullptr;
  QFrame* ImageBevel = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 public slots:
  void ImageChange();
  void OkBtnClick();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void FillLists();
  void SetFilterList(const QString& filter);
  QStringList Masks() const;
  QWidget* PreviewWidget() const;
  std::string dir_;
  bool onlyWmf_ = false;
  int32_t pictureSize_ = 0;
  win16::HWND preview_ = 0;
  QString filter_;
  QString fullFilter_;
};

}  // namespace ctl
