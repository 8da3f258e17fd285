// What a request to the master-data service costs across the process
// boundary: a real QUELM on a table of addresses, this process a client of
// its session. Three rates side by side:
//   Ipc3075     - 3075 for a random existing customer, the cached-set path;
//   IpcEmpty    - a round trip the service answers at once (3075 without a
//                 record, and a message number without any handler);
//   BareSocket  - a bare round trip of one packet to a child process over a
//                 Unix socket of the session's kind: the transport alone;
//   DirectSeek  - the same seek and field reads on the engine in-process;
//   InProcess3075 - the service routine itself, called in this process on a
//                 table set of its own: what a request costs without transport.
// The ratios printed at the end tell how much of a request is transport.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/options/KeIni.h"
#include "core/records/Records.h"
#include "core/syncservices/SyncServices.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10000;
constexpr int kRequests = 100000;
constexpr uint16_t kReadAdresse = suitelink::msg::ReadAdresse;
constexpr uint16_t kUnhandled = 0x7FF0;  // no handler anywhere in the service
constexpr std::size_t kBareFrameBytes = 24;  // a message packet of the session bus

std::string KuNr(int i) { return std::to_string(10000 + i); }  // five digits

struct Server {
  testsupport::TempDir tmp{"syncipc"};  // removed last
  std::string base, dir, session;
  pid_t pid = 0;
  win16::HWND wnd = 0;
  std::vector<std::string> keys;  // random existing KU_NR, one per request

  bool Start() {
    base = tmp.path();
    dir = base + "/T";
    session = base + "/session";
    fs::create_directory(dir);
    fs::create_directory(session);
    fs::permissions(session, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(MELDROS_EXE, base + "/MELDROS");
    for (const kelvo::TTableDesc* d : {&kelvo::kADRESSEN, &kelvo::kFLOSKEL, &kelvo::kMATERIAL, &kelvo::kLEISTUNG,
                                       &kelvo::kJUMBO, &kelvo::kDOKUMENT, &kelvo::kBESTELL})
      kelvo::testing::CreateFromDesc(dir, *d);
    {
      xb::WorkArea a(std::make_shared<xb::Environment>());
      a.Open(dir + "/ADRESSEN.DBF");
      for (int i = 0; i < kRows; ++i) {
        a.Append();
        a.SetRaw(a.F("KU_NR"), KuNr(i));
        a.SetRaw(a.F("SUCH"), "KUNDE" + std::to_string(i));
        a.SetRaw(a.F("NAME"), "Kunde Nummer " + std::to_string(i));
        a.SetRaw(a.F("STRASSE"), "Hauptstr. " + std::to_string(i % 200));
        a.SetRaw(a.F("PLZ"), "50667");
        a.SetRaw(a.F("ORT"), "K\xF6ln");
        a.SetNumber(a.F("RABATT"), 3.0);
        a.SetNumber(a.F("UMSATZ"), i * 1.5);
        a.SetRaw(a.F("LASTRDATE"), "20240315");
        a.Post();
      }
      a.Close();
    }
    {
      std::ofstream f(base + "/tarvo.INI", std::ios::binary);
      f << "[Konstanten]\r\nLaufwerk=" << base << "\r\n";
      for (const char* k : {"DIR_ADR", "DIR_FLO", "DIR_MAT", "DIR_STA", "DIR_JUM", "DIR_DATEN"}) f << k << "=\\T\r\n";
    }
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    keys.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) keys.push_back(KuNr(pick(rng)));

    std::vector<std::string> env = {"KELVO_SESSION_DIR=" + session, "KELVO_PROGDIR=" + base,
                                    "QT_QPA_PLATFORM=offscreen",     "LC_ALL=C",
                                    "PATH=/usr/bin:/bin",            "XDG_RUNTIME_DIR=" + session};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = QUELM_EXE;
    char* argv[] = {exe.data(), nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
      pid = 0;
      return false;
    }
    ::setenv("KELVO_SESSION_DIR", session.c_str(), 1);
    std::string why;
    if (!win16::JoinSession("BENCHIPC", &why)) {
      std::cerr << "JoinSession: " << why << "\n";
      return false;
    }
    for (int i = 0; i < 400 && wnd == 0; ++i) {
      wnd = suitelink::FindMasterDataWindow();
      if (wnd == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return wnd != 0;
  }

  void Stop() {
    if (pid > 0) {
      if (wnd != 0) win16::PostMessage(wnd, suitelink::msg::Shutdown, 0, 0);
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 100 && !gone; ++i) {
        gone = waitpid(pid, &status, WNOHANG) == pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!gone) {
        std::cerr << "QUELM beendet sich nicht, wird abgebrochen\n";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      pid = 0;
    }
    win16::LeaveSession();
  }
};

Server* g_server = nullptr;
std::map<std::string, double> g_rates;

void Report(benchmark::State& state, const char* name, int64_t failures) {
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
  if (failures != 0) state.SkipWithError("unexpected answers");
  (void)name;
}

void Ipc3075(benchmark::State& state) {
  suitelink::SharedRecord rec(kelvo::TAdressUebernahme::Size);
  const uint32_t fp = rec.FarPointer();
  uint8_t* data = rec.Record().data();
  int64_t failures = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& k = g_server->keys[i++ % g_server->keys.size()];
    data[0] = static_cast<uint8_t>(k.size());
    std::memcpy(data + 1, k.data(), k.size());
    const win16::LRESULT r = win16::SendMessage(g_server->wnd, kReadAdresse, 0, static_cast<win16::LPARAM>(fp));
    // The answer carries the row's own KU_NR.
    if (r != 1 || std::memcmp(data + 1, k.data(), k.size()) != 0) ++failures;
    benchmark::DoNotOptimize(data[10]);
  }
  Report(state, "Ipc3075", failures);
}

void IpcEmpty(benchmark::State& state) {
  const uint16_t msg = state.range(0) == 0 ? kReadAdresse : kUnhandled;
  int64_t failures = 0;
  for (auto _ : state) {
    if (win16::SendMessage(g_server->wnd, msg, 0, 0) != 0) ++failures;
  }
  Report(state, msg == kReadAdresse ? "IpcEmpty3075" : "IpcEmptyUnhandled", failures);
}

void DirectSeek(benchmark::State& state) {
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(g_server->dir + "/ADRESSEN.DBF");
  a.SetOrder(1);
  static const char* const kText[] = {"KU_NR", "SUCH",     "FA_TITEL", "NAME",     "NAME2",    "HERRFRAU",
                                      "ANSPRECH", "STRASSE", "PLZ",   "ORT",      "TEL",      "FAX",
                                      "FUNK_PRIV", "BRANCHE", "ART",  "KONTO",    "BLZ",      "BANK",
                                      "PREISGRP", "LASTRECH", "ZUSATZ_1", "ZUSATZ_2", "ZUSATZ_3", "ZUSATZ_4",
                                      "RECHANSCHR"};
  static const char* const kNum[] = {"RABATT", "SKONTO", "UMSATZ", "OFFEN", "KM"};
  std::vector<int> text, num;
  for (const char* f : kText) text.push_back(a.F(f));
  for (const char* f : kNum) num.push_back(a.F(f));
  const int date = a.F("LASTRDATE");
  int64_t failures = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& k = g_server->keys[i++ % g_server->keys.size()];
    if (!a.Seek(k)) {  // digits: the upper-cased key is the key itself
      ++failures;
      continue;
    }
    for (int f : text) benchmark::DoNotOptimize(a.GetString(f));
    for (int f : num) benchmark::DoNotOptimize(a.GetNumber(f));
    benchmark::DoNotOptimize(a.GetDate(date));
  }
  a.Close();
  Report(state, "DirectSeek", failures);
}

void InProcess3075(benchmark::State& state) {
  kelvo::TKeIniFile ini(g_server->base + "/tarvo.INI");
  std::array<kelvo::TableSetSlot, kelvo::kTableSetCount> slots;
  int64_t failures = 0;
  {
    kelvo::sync::SyncContext ctx(slots);
    ctx.MainIni = &ini;
    std::array<uint8_t, kelvo::TAdressUebernahme::Size> rec{};
    std::size_t i = 0;
    for (auto _ : state) {
      const std::string& k = g_server->keys[i++ % g_server->keys.size()];
      rec[0] = static_cast<uint8_t>(k.size());
      std::memcpy(rec.data() + 1, k.data(), k.size());
      if (kelvo::sync::ReadAdresse(ctx, std::span<uint8_t>(rec.data(), rec.size())) != 1) ++failures;
    }
  }
  for (auto& s : slots) s.Set.reset();
  Report(state, "InProcess3075", failures);
}

// The transport alone: one packet to another process over a Unix socket of
// the kind the session uses (SOCK_SEQPACKET) and one back, of the size of a
// message frame. The other process is a child of this one that echoes; the
// service's empty round trip is measured against it.
void BareSocket(benchmark::State& state) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    ::close(sv[0]);
    char buf[256];
    for (;;) {
      const ssize_t n = ::read(sv[1], buf, sizeof buf);
      if (n <= 0 || ::write(sv[1], buf, static_cast<std::size_t>(n)) != n) _exit(0);
    }
  }
  ::close(sv[1]);
  if (child < 0) {
    ::close(sv[0]);
    state.SkipWithError("fork");
    return;
  }
  char msg[kBareFrameBytes] = {};
  char back[256];
  int64_t failures = 0;
  for (auto _ : state) {
    if (::write(sv[0], msg, sizeof msg) != static_cast<ssize_t>(sizeof msg) ||
        ::read(sv[0], back, sizeof back) != static_cast<ssize_t>(sizeof msg))
      ++failures;
  }
  ::close(sv[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Report(state, "BareSocket", failures);
}

// Keeps the rates of the runs for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("rate");
      if (it != r.counters.end() && !r.error_occurred)
        g_rates[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server server;
  if (!server.Start()) {
    std::cerr << "QUELM nicht gestartet oder nicht gefunden\n";
    server.Stop();
    return 1;
  }
  g_server = &server;
  benchmark::RegisterBenchmark("Ipc3075", Ipc3075)->Iterations(kRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("IpcEmpty", IpcEmpty)
      ->ArgName("unhandled")
      ->Arg(0)
      ->Arg(1)
      ->Iterations(kRequests)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BareSocket", BareSocket)
      ->Iterations(kRequests)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("DirectSeek", DirectSeek)
      ->Iterations(kRequests)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("InProcess3075", InProcess3075)
      ->Iterations(kRequests)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  server.Stop();
  g_server = nullptr;

  auto rate = [](const std::string& k) {
    auto it = g_rates.find(k);
    return it == g_rates.end() ? 0.0 : it->second;
  };
  const double a = rate("Ipc3075"), b0 = rate("IpcEmpty/unhandled:0"), b1 = rate("IpcEmpty/unhandled:1"),
               c = rate("DirectSeek"), d = rate("InProcess3075"), e = rate("BareSocket");
  std::printf("\nrequests per second: 3075 %.0f, empty (3075 without record) %.0f, empty (no handler) %.0f, "
              "direct seek %.0f, 3075 in-process %.0f\n",
              a, b0, b1, c, d);
  if (b0 > 0 && c > 0) std::printf("ratio 3075/empty(3075 LParam 0) %.3f, 3075/direct %.4f\n", a / b0, a / c);
  if (b1 > 0) std::printf("ratio 3075/empty(no handler) %.3f\n", a / b1);
  if (d > 0) std::printf("ratio 3075/in-process 3075 %.4f\n", a / d);
  // Times, not rates: how many bare round trips one request costs.
  if (e > 0 && b1 > 0 && a > 0)
    std::printf("time of an empty round trip / bare socket round trip %.2fx (target 2x), "
                "of 3075 / bare socket round trip %.2fx (target 3x)\n",
                e / b1, e / a);
  benchmark::Shutdown();
  return 0;
}
