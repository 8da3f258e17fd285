// A fast client of one QUELM for the tests of several QUELMs on one data
// directory: joins the session of $KELVO_SESSION_DIR, finds its QUELM,
// prints "ready", waits until the file named by its first argument exists
// (so that every client starts at once), then sends 3095 for each key "K<n>"
// (n = 0 .. KEYS-1), REPEAT times per key in a row, each adding MENGE.
// Prints "acked=<number of answers 1>" and asks its QUELM to end (3024).
//   bestell_client GOFILE KEYS REPEAT MENGE
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/records/Records.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string go = argv[1];
  const int keys = std::atoi(argv[2]), repeat = std::atoi(argv[3]);
  const double menge = std::atof(argv[4]);
  std::string error;
  if (!win16::JoinSession("BESTCLI", &error)) {
    std::fprintf(stderr, "bestell_client: %s\n", error.c_str());
    return 1;
  }
  win16::HWND quelm = 0;
  for (int i = 0; i < 600 && quelm == 0; ++i) {
    quelm = suitelink::FindMasterDataWindow();
    if (quelm == 0) ::usleep(50 * 1000);
  }
  if (quelm == 0) {
    std::fprintf(stderr, "bestell_client: QUELM nicht gefunden\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  struct stat st;
  for (int i = 0; i < 6000 && ::stat(go.c_str(), &st) != 0; ++i) ::usleep(5 * 1000);
  suitelink::SharedRecord rec(kelvo::TBestellEintrag::Size);
  if (!rec.ok()) return 1;
  long acked = 0;
  for (int k = 0; k < keys; ++k) {
    kelvo::TBestellEintrag e;
    e.LIEFERANT = "ABC";
    e.MATNR = "K" + std::to_string(k);
    e.MENGE = menge;
    for (int r = 0; r < repeat; ++r) {
      e.Write(rec.Record().data(), rec.Record().size());
      auto result = win16::TrySendMessage(quelm, suitelink::msg::AddBestellEintrag, 0, static_cast<win16::LPARAM>(rec.FarPointer()), 30000);
      if (result && *result == 1) ++acked;
    }
  }
  std::printf("acked=%ld\n", acked);
  std::fflush(stdout);
  win16::PostMessage(quelm, suitelink::msg::Shutdown, 0, 0);
  win16::LeaveSession();
  return 0;
}
