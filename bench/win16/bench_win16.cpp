// A send to another program (forked, joined to the same private session),
// posting to oneself, and the life of a shared block.
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using namespace win16;

HWND g_echo = 0;

void BM_SendToAnotherProgram(benchmark::State& state) {
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(g_echo, WM_USER, ++i, 0));
}
BENCHMARK(BM_SendToAnotherProgram);

void BM_PostToAnotherProgram(benchmark::State& state) {
  // Posts in batches, then one send that drains the receiver's queue.
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) PostMessage(g_echo, WM_USER + 1, 0, 0);
    SendMessage(g_echo, WM_USER + 2, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PostToAnotherProgram);

void BM_PostToSelf(benchmark::State& state) {
  HWND self = RegisterWindow("self", "BENCH", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  for (auto _ : state) {
    PostMessage(self, WM_USER, 0, 0);
    ProcessMessages();
  }
  DestroyWindow(self);
}
BENCHMARK(BM_PostToSelf);

void BM_SharedBlockLife(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, size);
    std::memset(GlobalLock(h), 1, size);
    GlobalUnlock(h);
    GlobalFree(h);
  }
}
BENCHMARK(BM_SharedBlockLife)->Arg(608)->Arg(65536);

void BM_ResolveFarPointer(benchmark::State& state) {
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE, 294);
  for (auto _ : state) {
    FarPointerScope scope;
    benchmark::DoNotOptimize(ResolveFarPointer(MakeFarPointer(h, 0), 294));
  }
  GlobalFree(h);
}
BENCHMARK(BM_ResolveFarPointer);

}  // namespace

// The echo program: killed and reaped however main ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

int main(int argc, char** argv) {
  const testsupport::TempDir session("kelvo-bench");  // the private session, removed at the end
  ::setenv("KELVO_SESSION_DIR", session.path().c_str(), 1);
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  Child child;  // after the session: it ends before its directory goes
  child.pid = ::fork();
  if (child.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!JoinSession("ECHO")) _exit(2);
    HWND h = RegisterWindow("echo", "ECHO", [](HWND, uint16_t m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_USER + 2) ProcessMessages();
      return w;
    });
    if (::write(fds[1], &h, sizeof h) != sizeof h) _exit(2);
    for (;;) {
      WaitMessage(-1);
      ProcessMessages();
    }
  }
  if (::read(fds[0], &g_echo, sizeof g_echo) != sizeof g_echo || !JoinSession("BENCH")) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LeaveSession();
  return 0;
}
