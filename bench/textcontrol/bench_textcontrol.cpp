/*
 * Times the text control on a large generated document, loaded and saved, and the handing over of
 * many short memos as global memory handles. LargeDocument builds its text once through the
 * control's own messages, and the load and save benchmarks each work on a copy. The controls and
 * images need the QApplication made in main, and the picture file needs gDir, so both must be
 * there before the benchmarks run.
 */
#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "components/text/LongText.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/support/TempDir.h"

namespace {

std::string gDir;

// 20 pages of about 50 lines, 50 fields spread over them, 5 pictures of
// 200 x 150 pixels.
std::string LargeDocument() {
  // The lambda runs at the first call only; later calls return the same bytes, so load and save
  // are measured on one document.
  static std::string doc = [] {
    tx::TextControl c(0, 1);
    std::string pic = gDir + "/bild.bmp";
    QImage img(200, 150, QImage::Format_RGB32);
    // The mask keeps blue within 0 to 255, as QColor requires: at x = 100, y = 50 the product 5000
    // becomes 136. Red and green stay below 200 anyway.
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) img.setPixelColor(x, y, QColor(x, y, (x * y) & 0xFF));
    img.save(QString::fromStdString(pic));
    const std::string line = "Montage der Unterverteilung mit Fehlerstromschutzschalter und Leitungsschutz";
    int fields = 0, pictures = 0;
    for (int l = 0; l < 1000; ++l) {
      if (l % 7 == 0) c.Send(tx::TX_SETSTYLE, 4, 0);
      c.Send(tx::TX_INSERTTEXT, 0, 0, std::string_view(line));
      if (l % 7 == 0) c.Send(tx::TX_SETSTYLE, 0x0400, 0);
      if (l % 20 == 10 && fields < 50) {
        c.Send(tx::TX_FIELDINSERT, 3, 0, std::string_view("{Name1}"));
        ++fields;
      }
      if (l % 200 == 100 && pictures < 5) {
        tx::TxImageRecord r;
        r.fileName = pic;
        c.Send(tx::TX_IMAGEINSERT, 0, 0, &r);
        ++pictures;
      }
      // The line break comes last, so that a field or picture stands at the end of its own line of
      // text.
      c.Send(tx::TX_INSERTTEXT, 0, 0, std::string_view("\r\n"));
    }
    std::string d;
    c.Send(tx::TX_SAVE, 0, 0, &d);
    return d;
  }();
  return doc;
}

void BM_LoadLargeDocument(benchmark::State& state) {
  std::string doc = LargeDocument();
  tx::TextControl c(0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(c.Send(tx::TX_LOAD, 0, 0, std::string_view(doc)));
  state.counters["bytes"] = static_cast<double>(doc.size());
  state.counters["fields"] = static_cast<double>(c.FieldIds().size());
}
BENCHMARK(BM_LoadLargeDocument)->Unit(benchmark::kMillisecond);

void BM_SaveLargeDocument(benchmark::State& state) {
  std::string doc = LargeDocument();
  tx::TextControl c(0, 1);
  // Loaded once outside the loop, so the timing holds only the zoom message, the size query and
  // the save.
  c.Send(tx::TX_LOAD, 0, 0, std::string_view(doc));
  std::string out;
  for (auto _ : state) {
    c.Send(tx::TX_SETZOOM, 100, 0);  // any change: the next save is computed afresh
    benchmark::DoNotOptimize(c.Send(tx::TX_GETSIZE, 0, 0));
    c.Send(tx::TX_SAVE, 0, 0, &out);
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SaveLargeDocument)->Unit(benchmark::kMillisecond);

class MemoSet : public txt::MemoTable {
 public:
  std::vector<std::string> memos;
  std::size_t current = 0;
  uint32_t BlobLength(std::string_view) override { return static_cast<uint32_t>(memos[current].size()); }
  std::string GetBlob(std::string_view) override { return memos[current]; }
  uint32_t PutBlob(std::string_view, std::string_view) override { return 0; }
  std::string TrimmedText(std::string_view) override { return "Kurztext"; }
  uint32_t RecNo() override { return static_cast<uint32_t>(current + 1); }
  void GoTo(uint32_t r) override { current = r - 1; }
};

void BM_HandOver10000ShortMemos(benchmark::State& state) {
  MemoSet set;
  // A hundred different memos are prepared untimed; each timed round goes through them a hundred
  // times.
  for (int i = 0; i < 100; ++i) {
    tx::TextControl c(0, 1);
    c.Send(tx::TX_SETSTYLE, 4, 0);
    c.Send(tx::TX_INSERTTEXT, 0, 0, std::string_view("Kabelkanal 60x40 mm\r\n"));
    c.Send(tx::TX_SETSTYLE, 0x0400, 0);
    c.Send(tx::TX_INSERTTEXT, 0, 0, std::string_view("inkl.\tBefestigung, Nr. " + std::to_string(i)));
    std::string d;
    c.Send(tx::TX_SAVE, 0, 0, &d);
    set.memos.push_back(d);
  }
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      set.current = static_cast<std::size_t>(i % 100);
      win16::HGLOBAL h = 0;
      bool plain = false;
      txt::GetMemoTextHandle(set, "TXDATA", "KURZTEXT", h, plain, true, false);
      // The handle is this loop's to free; otherwise each round would leave 10,000 memory blocks
      // behind.
      win16::GlobalFree(h);
    }
  }
  // kIsRate divides by the elapsed time: 3 rounds in 0.5 s show as 60,000 memos per second.
  state.counters["memos/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandOver10000ShortMemos)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform when constructed. The 0 leaves a value
  // already set in the environment alone.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The documents' pictures; removed at the end (made after Initialize,
  // which ends the program itself on --help).
  const testsupport::TempDir dir("benchtx");
  gDir = dir.path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
