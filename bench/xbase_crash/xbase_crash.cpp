// Crash test of the xBase engine: a writer process is killed (SIGKILL) at a
// random moment, a few hundred times, while it appends records with memos,
// edits records and their memos (texts of the same, a shorter and a longer
// length), deletes records and packs the table. After each kill the table is
// opened again and checked against what the writer had acknowledged:
//   lost   an acknowledged append, edit or delete that is not in the table
//          (or a record that came back), or a record twice;
//   torn   a record whose memo is not the text of its own version, or that
//          cannot be read;
//   stale  the index was found half-written and reported (then rebuilt, as
//          the table maintenance does); "undetected" counts indexes that were
//          reported sound but disagree with the table (must stay 0).
// The operation cut off by the kill may have happened or not; both count as
// right. Not part of ctest (it runs for a minute or so): run it by hand,
//   build/bench/xbase_crash/xbase_crash [kills] [seed]
// It prints one line of figures and exits 1 when anything was lost, torn,
// undetected or the table did not open.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace {

enum Op : std::uint8_t { kReady = 1, kAppend, kEdit, kDelete, kPack };
const char* OpName(int op) {
  switch (op) {
    case kAppend: return "append";
    case kEdit: return "edit";
    case kDelete: return "delete";
    case kPack: return "pack";
    default: return "start";
  }
}

struct Message {
  std::uint8_t op = 0;
  std::uint8_t ack = 0;  // 0: about to start, 1: done (acknowledged)
  std::uint16_t pad = 0;
  std::uint32_t id = 0;
  std::uint32_t ver = 0;
};

struct Row {
  std::uint32_t ver = 0;
  bool deleted = false;
};

// The memo of record ID in version VER: three lengths, so that an edit
// writes a text of the same, a shorter or a longer length than before.
std::string MemoText(std::uint32_t id, std::uint32_t ver) {
  std::string s = "ID " + std::to_string(id) + " V " + std::to_string(ver) + ":";
  const std::size_t len = 60 + ((id + ver) % 3) * 70;
  while (s.size() < len) s += static_cast<char>('a' + (id * 31 + ver * 7 + s.size()) % 26);
  return s;
}

std::string NameOf(std::uint32_t id, std::uint32_t ver) { return "N" + std::to_string((id + ver) % 40); }

std::shared_ptr<xb::Environment> Env() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  env->SetExact(true);
  return env;
}

const std::vector<xb::TagDef> kTags = {
    {"QID", "ID", "", false, false},
    {"SNAME", "UPPER(NAME)", ".not.deleted()", true, false},
    {"QNAME", "UPPER(NAME)", "", false, false},
};

void BuildTags(const std::string& path) {
  std::filesystem::remove(path.substr(0, path.size() - 4) + ".NSX");
  xb::WorkArea wa(Env());
  wa.Open(path, {.exclusive = true});
  for (const xb::TagDef& t : kTags) wa.CreateTag(t);
}

void Send(int fd, Op op, bool ack, std::uint32_t id = 0, std::uint32_t ver = 0) {
  Message m;
  m.op = op;
  m.ack = ack ? 1 : 0;
  m.id = id;
  m.ver = ver;
  if (write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(3);
}

// The writer: random operations until it is killed. MODEL is the table as
// the parent checked it before this round; NEXTID the first unused number;
// PACKS whether this round packs now and then.
[[noreturn]] void Writer(const std::string& path, std::map<std::uint32_t, Row> model, std::uint32_t nextId,
                         unsigned seed, bool packs, int fd) {
  try {
    std::mt19937 rng(seed);
    auto wa = std::make_unique<xb::WorkArea>(Env());
    wa->Open(path);
    const int fId = wa->F("ID"), fVer = wa->F("VER"), fName = wa->F("NAME"), fMemo = wa->F("TXDATA");
    std::vector<std::uint32_t> live;
    for (const auto& [id, row] : model)
      if (!row.deleted) live.push_back(id);
    auto seek = [&](std::uint32_t id) {
      wa->SetOrder(wa->OrderByName("QID"));
      // numbers are never reused, so the record found is the live one
      if (!wa->Seek(xb::Value::Num(id)) || wa->Deleted()) _exit(5);
    };
    Send(fd, kReady, true);
    for (;;) {
      // A pack syncs its files and takes far longer than a change: only in
      // some rounds, so that the kills fall into all kinds of operation.
      const unsigned pick = rng() % 1000;
      if (packs && pick < 4 && !live.empty()) {
        Send(fd, kPack, false);
        wa->Close();
        wa->Open(path, {.exclusive = true});
        wa->Pack();
        wa->Close();
        wa->Open(path);
        Send(fd, kPack, true);
      } else if ((pick < 350 && live.size() < 3000) || live.size() < 20) {
        const std::uint32_t id = nextId++;
        Send(fd, kAppend, false, id, 1);
        wa->Append();
        wa->SetNumber(fId, id);
        wa->SetNumber(fVer, 1);
        wa->SetString(fName, NameOf(id, 1));
        wa->SetLogical(wa->F("INLAGER"), id % 2 == 0);
        wa->SetMemo(fMemo, MemoText(id, 1));
        wa->Post();
        live.push_back(id);
        model[id] = {1, false};
        Send(fd, kAppend, true, id, 1);
      } else if (pick < 750 || live.size() < 200) {
        const std::uint32_t id = live[rng() % live.size()];
        const std::uint32_t ver = model[id].ver + 1;
        Send(fd, kEdit, false, id, ver);
        seek(id);
        wa->Edit();
        wa->SetNumber(fVer, ver);
        wa->SetString(fName, NameOf(id, ver));
        wa->SetMemo(fMemo, MemoText(id, ver));
        wa->Post();
        model[id].ver = ver;
        Send(fd, kEdit, true, id, ver);
      } else {
        const std::size_t at = rng() % live.size();
        const std::uint32_t id = live[at];
        Send(fd, kDelete, false, id, model[id].ver);
        seek(id);
        wa->Delete();
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        model[id].deleted = true;
        Send(fd, kDelete, true, id, model[id].ver);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    _exit(4);
  }
}

struct Figures {
  int kills = 0;
  long acknowledged = 0;
  int lost = 0;
  int torn = 0;
  int stale = 0;
  int undetected = 0;
  int unopenable = 0;
  int writerErrors = 0;
  int cutOffApplied = 0;
  std::map<std::string, int> killedIn;
  std::set<std::pair<std::uint32_t, std::uint32_t>> tornSeen;
};

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261227u;
  const testsupport::TempDir tmp("xbcrash");  // removed however the run ends
  const std::string& dir = tmp.path();
  const std::string path = dir + "/CRASH.DBF";
  xb::CreateTable(path, {{"ID", 'N', 8, 0, 0},
                         {"VER", 'N', 8, 0, 0},
                         {"NAME", 'C', 20, 0, 0},
                         {"INLAGER", 'L', 1, 0, 0},
                         {"TXDATA", 'M', 10, 0, 0}});
  BuildTags(path);

  std::map<std::uint32_t, Row> model;
  std::uint32_t nextId = 1;
  Figures fig;
  std::mt19937 rng(seed);
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < kills; ++round) {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    const unsigned childSeed = static_cast<unsigned>(rng());
    const pid_t pid = fork();
    if (pid < 0) return 2;  // (kill(-1) below would end every process)
    if (pid == 0) {
      close(fds[0]);
      Writer(path, model, nextId, childSeed, round % 4 == 0, fds[1]);
    }
    close(fds[1]);
    // Wait for the writer to be ready, let it work a random while, kill it.
    Message m;
    std::vector<Message> log;
    if (read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m)) log.push_back(m);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 60000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    while (read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m)) log.push_back(m);
    close(fds[0]);
    if (!WIFSIGNALED(status)) {
      ++fig.writerErrors;
      std::fprintf(stderr, "round %d: the writer ended by itself (status %d)\n", round, status);
    } else {
      ++fig.kills;
    }

    // What the writer acknowledged, and the operation the kill cut off.
    Message pending;
    bool hasPending = false;
    for (const Message& x : log) {
      if (x.op == kReady) continue;
      if (!x.ack) {
        pending = x;
        hasPending = true;
        continue;
      }
      hasPending = false;
      ++fig.acknowledged;
      switch (x.op) {
        case kAppend: model[x.id] = {x.ver, false}; break;
        case kEdit: model[x.id].ver = x.ver; break;
        case kDelete: model[x.id].deleted = true; break;
        case kPack:
          for (auto it = model.begin(); it != model.end();) it = it->second.deleted ? model.erase(it) : std::next(it);
          break;
      }
      if (x.op == kAppend) nextId = std::max(nextId, x.id + 1);
    }
    if (hasPending && pending.op == kAppend) nextId = std::max(nextId, pending.id + 1);
    fig.killedIn[hasPending ? OpName(pending.op) : "between operations"]++;

    // The table as it is now.
    std::map<std::uint32_t, std::vector<Row>> found;
    try {
      xb::WorkArea wa(Env());
      wa.Open(path);
      if (wa.GetIndexState() == xb::IndexState::Stale) {
        ++fig.stale;
        wa.Close();
        BuildTags(path);
        wa.Open(path);
      } else if (wa.GetIndexState() != xb::IndexState::Ok) {
        std::fprintf(stderr, "round %d: no index\n", round);
        ++fig.undetected;
      } else {
        const std::vector<std::string> problems = xb::VerifyIndex(wa);
        if (!problems.empty()) {
          ++fig.undetected;
          std::fprintf(stderr, "round %d: index reported sound, but: %s\n", round, problems.front().c_str());
          wa.Close();
          BuildTags(path);
          wa.Open(path);
        }
      }
      const int fId = wa.F("ID"), fVer = wa.F("VER"), fMemo = wa.F("TXDATA");
      const std::uint32_t n = wa.RecCount();
      for (std::uint32_t r = 1; r <= n; ++r) {
        wa.GoTo(r);
        const auto id = static_cast<std::uint32_t>(wa.GetNumber(fId));
        const auto ver = static_cast<std::uint32_t>(wa.GetNumber(fVer));
        std::string memo;
        try {
          memo = wa.GetMemo(fMemo);
        } catch (const xb::EngineError& e) {
          memo = std::string("<") + e.what() + ">";
        }
        // (counted once: a torn record stays torn in the rounds after)
        if (memo != MemoText(id, ver) && fig.tornSeen.insert({id, ver}).second) {
          ++fig.torn;
          std::fprintf(stderr, "round %d: record %u (ID %u version %u) has a torn memo: %.60s\n", round, r, id, ver,
                       memo.c_str());
        }
        found[id].push_back({ver, wa.Deleted()});
      }
    } catch (const xb::EngineError& e) {
      ++fig.unopenable;
      std::fprintf(stderr, "round %d: the table does not open: %s\n", round, e.what());
      break;
    }

    // Compare, then take the table as the truth for the next round.
    bool pendingApplied = false;
    for (auto& [id, want] : model) {
      auto it = found.find(id);
      std::vector<Row> rows = it == found.end() ? std::vector<Row>{} : it->second;
      const bool isPending = hasPending && pending.id == id && pending.op != kPack;
      Row after = want;
      if (isPending && pending.op == kEdit) after.ver = pending.ver;
      if (isPending && pending.op == kDelete) after.deleted = true;
      auto matches = [&](const Row& w) {
        if (w.deleted) {
          // gone after a pack, or there and deleted
          return rows.empty() || (rows.size() == 1 && rows[0].deleted && rows[0].ver == w.ver);
        }
        return rows.size() == 1 && !rows[0].deleted && rows[0].ver == w.ver;
      };
      if (matches(want)) continue;
      if (isPending && matches(after)) {
        pendingApplied = true;
        continue;
      }
      ++fig.lost;
      std::fprintf(stderr, "round %d: ID %u should be version %u%s, the table has %zu record(s)%s\n", round, id,
                   want.ver, want.deleted ? " deleted" : "", rows.size(),
                   rows.empty() ? "" : (" first version " + std::to_string(rows[0].ver) +
                                        (rows[0].deleted ? " deleted" : ""))
                                           .c_str());
    }
    for (const auto& [id, rows] : found) {
      if (model.contains(id)) continue;
      if (hasPending && pending.op == kAppend && pending.id == id && rows.size() == 1 && !rows[0].deleted &&
          rows[0].ver == 1) {
        pendingApplied = true;
        continue;
      }
      ++fig.lost;
      std::fprintf(stderr, "round %d: ID %u is in the table but was never acknowledged\n", round, id);
    }
    if (hasPending && pending.op == kPack) pendingApplied = true;  // either way right; counted below as unknown
    if (pendingApplied) ++fig.cutOffApplied;
    model.clear();
    for (const auto& [id, rows] : found)
      if (!rows.empty()) model[id] = rows.back();
    for (const auto& [id, row] : model) nextId = std::max(nextId, id + 1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::size_t liveRecords = 0;
  for (const auto& [id, row] : model)
    if (!row.deleted) ++liveRecords;
  std::printf("kills %d, acknowledged operations %ld, lost %d, torn %d, stale index detected %d, "
              "undetected %d, unopenable %d, writer errors %d; cut-off operation found done %d times; "
              "%zu live records at the end; %.1f s\n",
              fig.kills, fig.acknowledged, fig.lost, fig.torn, fig.stale, fig.undetected, fig.unopenable,
              fig.writerErrors, fig.cutOffApplied, liveRecords, seconds);
  std::printf("killed in:");
  for (const auto& [what, n] : fig.killedIn) std::printf(" %s %d,", what.c_str(), n);
  std::printf("\n");
  return fig.lost + fig.torn + fig.undetected + fig.unopenable + fig.writerErrors == 0 ? 0 : 1;
}
