// Several QUELMs on one data directory, as the suite runs them (one per
// workstation), each asked by a fast client of its own at the same time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/syncservices/SyncFixture.h"
#include "tests/core/syncservices_e2e/Spawn.h"

namespace synctest {
namespace {

using namespace kelvo;
namespace fs = std::filesystem;

constexpr int kQuelms = 8;

// Reads from FD up to and including the line that starts with PREFIX;
// returns that line's rest, or "" at end of file.
std::string ReadLineStarting(int fd, const std::string& prefix, std::string& buffer) {
  for (;;) {
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return std::string();
    buffer.append(buf, static_cast<std::size_t>(n));
  }
}

class SharedDataDir : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    fs::create_symlink(MELDROS_EXE, base_ + "/MELDROS");
  }
  void TearDown() override {
    for (pid_t& p : quelms_) {
      if (p <= 0) continue;
      int status = 0;
      for (int i = 0; i < 200 && waitpid(p, &status, WNOHANG) != p; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, &status, 0);
      }
    }
    SyncFixture::TearDown();
  }
  std::vector<std::string> EnvOf(int i) {
    const std::string session = base_ + "/s" + std::to_string(i);
    fs::create_directory(session);
    fs::permissions(session, fs::perms::owner_all, fs::perm_options::replace);
    return {"KELVO_SESSION_DIR=" + session, "KELVO_PROGDIR=" + base_, "QT_QPA_PLATFORM=offscreen",
            "LC_ALL=C", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + session};
  }
  std::vector<pid_t> quelms_;
};

TEST_F(SharedDataDir, EightQuelmsAddToOneOrderListWithoutLossOrSecondRows) {
  // Every client runs through the same keys in the same order, so all
  // eight meet on each key: the first request for a key races to append
  // its row, the later ones to add to it.
  const int keys = 30, repeat = 8;
  const std::string go = base_ + "/go";
  struct Client {
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
  };
  std::vector<Client> clients(kQuelms);
  for (int i = 0; i < kQuelms; ++i) {
    const auto env = EnvOf(i);
    // Their lines on the locks that other QUELMs hold are expected here;
    // the others are shown when the test fails.
    quelms_.push_back(SpawnWith({QUELM_EXE}, env, nullptr, base_ + "/quelm" + std::to_string(i) + ".err"));
    ASSERT_GT(quelms_.back(), 0);
    clients[i].pid = SpawnWith({BESTELL_CLIENT_EXE, go, std::to_string(keys), std::to_string(repeat), "1.5"},
                               env, &clients[i].fd);
    ASSERT_GT(clients[i].pid, 0);
  }
  for (auto& c : clients) ASSERT_EQ(ReadLineStarting(c.fd, "ready", c.buffer), "") << "client without QUELM";
  std::ofstream(go) << "go";
  long acked = 0;
  std::string perClient;
  for (auto& c : clients) {
    const std::string n = ReadLineStarting(c.fd, "acked=", c.buffer);
    close(c.fd);
    int status = 0;
    waitpid(c.pid, &status, 0);
    ASSERT_FALSE(n.empty()) << "client failed";
    acked += std::stol(n);
    perClient += " " + n;
  }
  std::string ends;
  for (pid_t& p : quelms_) {
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !(ended = waitpid(p, &status, WNOHANG) == p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended) kill(p, SIGKILL), waitpid(p, &status, 0);
    ends += !ended ? " killed" : WIFEXITED(status) ? " exit " + std::to_string(WEXITSTATUS(status))
                                                   : " signal " + std::to_string(WTERMSIG(status));
    p = 0;
  }
  // What the QUELMs said besides the expected lock refusals.
  std::string said;
  for (int i = 0; i < kQuelms; ++i) {
    std::ifstream in(base_ + "/quelm" + std::to_string(i) + ".err");
    for (std::string line; std::getline(in, line);)
      if (line.find("anderen Anwender bearbeitet") == std::string::npos) said += std::to_string(i) + ": " + line + "\n";
  }
  SCOPED_TRACE("acknowledged per client:" + perClient + "; QUELMs ended:" + ends + "\n" + said);
  // A request refused for a lock held elsewhere answers 0 and adds
  // nothing; what was acknowledged must all be there, each key in one row.
  EXPECT_GT(acked, 0);
  std::map<std::string, int> rowsPerKey;
  double total = 0;
  xb::WorkArea a(std::make_shared<xb::Environment>());
  a.Open(Path(kBESTELL));
  for (std::uint32_t r = 1; r <= a.RecCount(); ++r) {
    a.GoTo(r);
    if (a.Deleted()) continue;
    ++rowsPerKey[a.GetString(a.F("MATNR"))];
    total += std::stod(a.GetString(a.F("MENGE")));
  }
  a.Close();
  int doubled = 0;
  for (const auto& [key, n] : rowsPerKey) doubled += n > 1 ? 1 : 0;
  EXPECT_EQ(doubled, 0) << "keys with a second row";
  EXPECT_LE(rowsPerKey.size(), static_cast<std::size_t>(keys));
  EXPECT_DOUBLE_EQ(total, 1.5 * static_cast<double>(acked));
}

}  // namespace
}  // namespace synctest
