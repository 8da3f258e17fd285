#pragma once
// TGaugeForm: the progress of a long table operation (upgrade,
// reorganisation). The logic is this plain class; a window (core/ui_gui)
// shows it through a GaugeView.
//
// Progress protocol: the engine, the full-text build and the upgrade report
// "minus P percent of the current phase" as a key-down whose key, read as a
// signed 16-bit number, is negative. A key that, read unsigned, is greater
// than the last one means that a new phase began (P fell). The bar shows
// (PhaseNo * 100 + P) / PhaseCount.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvo {

// What shows the progress: a window, or nothing (headless).
class GaugeView {
 public:
  virtual ~GaugeView() = default;
  virtual void SetLabels(const std::string& oben, const std::string& unten) = 0;
  virtual void Show() = 0;
  virtual void SetPosition(int percent) = 0;
  // Lets pending window messages run (other requests are served meanwhile).
  virtual void ProcessMessages() {}
  virtual void Close() = 0;
};

class TGaugeForm {
 public:
  // VIEW may be null (no window).
  explicit TGaugeForm(std::unique_ptr<GaugeView> view = nullptr);
  ~TGaugeForm();
  TGaugeForm(const TGaugeForm&) = delete;
  TGaugeForm& operator=(const TGaugeForm&) = delete;

  void FormCreate();
  // Handles one key-down: a negative KEY is a progress report and is set to
  // 0; any other key is left alone.
  void FormKeyDown(std::uint16_t& key);
  // The engine's gauge callback form: percent 1..100 of the current phase.
  void Report(int percent);

  void SetLabels(std::string oben, std::string unten);
  void Show();
  void Close();

  int PhaseNo = 0;
  std::uint16_t LastKey = 0xFFFF;
  int PhaseCount = 1;

  int Position() const { return position_; }
  const std::string& LabelOben() const { return oben_; }
  const std::string& LabelUnten() const { return unten_; }

 private:
  std::unique_ptr<GaugeView> view_;
  int position_ = 0;
  std::string oben_, unten_;
  bool shown_ = false;
};

// How the table maintenance makes its progress windows; the default makes
// none. The GUI library installs one that makes a window.
using GaugeViewFactory = std::function<std::unique_ptr<GaugeView>()>;
GaugeViewFactory SetGaugeViewFactory(GaugeViewFactory factory);
std::unique_ptr<TGaugeForm> MakeGaugeForm();

// The progress window of a running reorganisation (nullptr otherwise).
extern TGaugeForm* GaugeForm;

}  // namespace kelvo
