// Opening a document list the way a request does: the tables opened, the
// view's order selected, positioned, the first screen of 30 rows read with
// their calculated columns (number, customer's search term, open amount),
// and the form hidden again (tables closed). Each view of the requests
// 3044 - 3048 and 3051, and the text documents of 3052, on a register of
// 100,000 documents and on one of 1,000, in the same run: the cost must not
// grow with the register. A second pair opens with a request key (order 1
// seek, back to the view) and with a customer filter expression from the
// caller (a full scan of the register by the expression language).
//
// The registers live in private temporary directories; the first open
// builds their full-text index (outside the timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/keform/Params.h"
#include "core/service/Requests.h"
#include "core/tables/TableRegistry.h"
#include "documents/dokument/Dokument.h"
#include "documents/dokument/Textdok.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kScreenRows = 30;

void CreateFromDesc(const std::string& dir, const kelvo::TTableDesc& desc, bool withTags) {
  std::vector<xb::FieldDef> fields;
  for (int i = 0; i < desc.FieldCount; ++i) {
    xb::FieldDef f;
    f.name = desc.Fields[i].Name;
    f.type = desc.Fields[i].FieldType;
    f.len = desc.Fields[i].Width;
    f.dec = desc.Fields[i].DecimalPlaces;
    fields.push_back(f);
  }
  xb::CreateTable(dir + "/" + desc.Name + ".DBF", fields);
  (void)withTags;
}

void CreateTags(const std::string& path, const kelvo::TTableDesc& desc) {
  xb::WorkArea area(std::make_shared<xb::Environment>());
  xb::OpenOptions o;
  o.exclusive = true;
  area.Open(path, o);
  for (int i = 0; i < desc.TagCount; ++i) {
    xb::TagDef t;
    t.name = desc.Tags[i].Name;
    t.key = desc.Tags[i].KeyExpr;
    t.condition = desc.Tags[i].Condition;
    t.unique = desc.Tags[i].Unique;
    area.CreateTag(t);
  }
  area.Close();
}

// A firm with N documents of every type and 500 customers.
class Firm {
 public:
  explicit Firm(int documents) : tmp_("dokbench"), dir_(tmp_.path()) {
    std::filesystem::create_directory(dir_ + "/QUELM");
    std::filesystem::create_directory(dir_ + "/DATEN");
    CreateFromDesc(dir_ + "/QUELM", kelvo::kADRESSEN, true);
    CreateFromDesc(dir_ + "/DATEN", kelvo::kDOKUMENT, true);
    CreateFromDesc(dir_ + "/DATEN", kelvo::kKONTO, true);
    {
      xb::WorkArea a(std::make_shared<xb::Environment>());
      a.Open(dir_ + "/QUELM/ADRESSEN.DBF");
      char buf[32];
      for (int i = 0; i < 500; ++i) {
        a.Append();
        std::snprintf(buf, sizeof buf, "%05d", 10001 + i);
        a.SetRaw(a.F("KU_NR"), buf);
        std::snprintf(buf, sizeof buf, "KUNDE%03d", i);
        a.SetRaw(a.F("SUCH"), buf);
        a.SetRaw(a.F("NAME"), buf);
        a.Post();
      }
      a.Close();
    }
    CreateTags(dir_ + "/QUELM/ADRESSEN.DBF", kelvo::kADRESSEN);
    {
      xb::WorkArea d(std::make_shared<xb::Environment>());
      d.Open(dir_ + "/DATEN/DOKUMENT.DBF");
      const char ids[] = {'0', '1', '2', '3', '3', '4', 'G', '6'};
      const char letters[] = {'P', 'A', 'B', 'R', 'R', 'S', 'T', 'N'};
      char buf[64];
      for (int i = 0; i < documents; ++i) {
        const int t = i % 8;
        d.Append();
        d.SetRaw(d.F("ID"), std::string(1, ids[t]));
        std::snprintf(buf, sizeof buf, "%cF%05dA", letters[t], i / 8 % 100000);
        d.SetRaw(d.F("NAME"), buf);
        std::snprintf(buf, sizeof buf, "%05d", 10001 + (i * 7) % 500);
        d.SetRaw(d.F("KUNDE"), buf);
        std::snprintf(buf, sizeof buf, "Betreff %d Heizung Bad Dach", i);
        d.SetRaw(d.F("BETREFF"), buf);
        std::snprintf(buf, sizeof buf, "2005%02d%02d", 1 + i % 12, 1 + i % 28);
        d.SetRaw(d.F("DATUM"), buf);
        d.SetNumber(d.F("BETRAG"), t == 4 ? -116.0 : 100.0 + i % 9000);
        if (t == 3) {
          d.SetRaw(d.F("FAELLIG"), buf);
          d.SetNumber(d.F("BEZAHLUNG"), (i % 3) * 50.0);
        }
        d.Post();
      }
      d.Close();
    }
    CreateTags(dir_ + "/DATEN/DOKUMENT.DBF", kelvo::kDOKUMENT);
    std::ofstream(dir_ + "/tarvo.INI", std::ios::binary) << "[Konstanten]\r\nLaufwerk=" << dir_ << "\r\n";
  }
  std::string Ini() const { return dir_ + "/tarvo.INI"; }

 private:
  testsupport::TempDir tmp_;
  std::string dir_;
};

struct Env {
  Env() {
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    dos::SetProgramDir(prog.path());
    kelvo::SetProgramParams({});
    client = std::make_unique<win16::Window>("Client", "CLIENT",
                                             [](win16::HWND, uint16_t, win16::WPARAM, win16::LPARAM) {
                                               return win16::LRESULT{0};
                                             });
  }
  testsupport::TempDir prog{"dokbench-prog"};  // the program's directory (its TEMP.INI), removed at the end
  std::unique_ptr<win16::Window> client;
  rtl::FormatSettingsScope german{rtl::TFormatSettings::German()};
};

Env& E() {
  static Env e;
  return e;
}
Firm& FirmOf(int size) {
  static Firm big(100000), small(1000);
  return size == 0 ? big : small;
}

constexpr uint16_t kRequests[] = {3044, 3045, 3046, 3047, 3048, 3051, 3052};

kelvo::FormCall CallFor(uint16_t number, const Firm& firm) {
  kelvo::FormCall c;
  c.Number = number;
  c.Caller = E().client->Handle();
  c.DocType = kelvo::DocTypeOfRequest(number);
  kelvo::TFormRequest r;
  r.IniName = firm.Ini();
  c.Request = r;
  return c;
}

template <class Form>
void ReadScreen(Form& f, benchmark::State& state) {
  // From the current row on (Eof is also set on the last row).
  int rows = 0;
  if (!f.Empty()) {
    while (rows < kScreenRows) {
      for (const char* field : {"NAME", "BETREFF", "KUNDESUCH"})
        benchmark::DoNotOptimize(f.Table_Main.FieldByName(field).DisplayText());
      ++rows;
      if (f.Table_Main.MoveBy(1) == 0) break;
    }
  }
  if (rows == 0) {
    state.SkipWithError(("empty view, order " + std::to_string(f.Apollo_Main.Order())).c_str());
  }
}

// One open of a view: args (register: 0 = 100,000, 1 = 1,000; request).
void BM_OpenView(benchmark::State& state) {
  E();
  const Firm& firm = FirmOf(static_cast<int>(state.range(0)));
  const uint16_t n = kRequests[state.range(1)];
  kelvo::FormCall call = CallFor(n, firm);
  if (n == 3052) {
    kelvo::docs::TTextDokForm f;
    for (auto _ : state) {
      f.Open(call);
      ReadScreen(f, state);
      f.Hide();
      win16::ProcessPostedMessages();
    }
  } else {
    kelvo::docs::TDokumentForm f;
    f.Open(call);  // the first open builds the full-text index
    f.Hide();
    for (auto _ : state) {
      f.Open(call);
      ReadScreen(f, state);
      f.Hide();
      win16::ProcessPostedMessages();
    }
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "100000 docs " : "1000 docs ") + std::to_string(n));
}
BENCHMARK(BM_OpenView)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6}})->Unit(benchmark::kMillisecond);

// The invoice list with a request key and with the caller's filter
// expression: args (register; 0 key, 1 filter).
void BM_OpenInvoicesWith(benchmark::State& state) {
  E();
  const Firm& firm = FirmOf(static_cast<int>(state.range(0)));
  kelvo::FormCall call = CallFor(3047, firm);
  if (state.range(1) == 0)
    call.Request->SeekKey = "3RF00050A";
  else
    call.FilterText = "KUNDE='10022'";
  kelvo::docs::TDokumentForm f;
  f.Open(call);
  f.Hide();
  for (auto _ : state) {
    f.Open(call);
    ReadScreen(f, state);
    f.Hide();
    win16::ProcessPostedMessages();
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "100000 docs " : "1000 docs ") +
                 (state.range(1) == 0 ? "key" : "filter"));
}
BENCHMARK(BM_OpenInvoicesWith)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
