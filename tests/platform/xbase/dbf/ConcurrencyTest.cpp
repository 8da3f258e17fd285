// Several processes appending and editing one shared table at once: no
// record number is taken twice, no record or memo is lost or mixed up.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "TestUtil.h"

namespace {

using namespace xbtest;
using xb::Dbf;

TEST(Concurrency, ParallelAppendersWithMemos) {
  TempDir d;
  const std::string path = d / "C.DBF";
  // Closes the new table before the forks, so each child opens its own instead of inheriting this
  // one.
  Dbf::Create(path, SampleFields(true)).reset();
  constexpr int kProcs = 4;
  constexpr int kEach = 400;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        auto t = Dbf::Open(path);
        const int tf = t->FieldIndex("TEXT");
        std::vector<char> rec(static_cast<size_t>(t->recordLength()));
        for (int i = 0; i < kEach; ++i) {
          t->BlankRecord(rec.data());
          const std::string key = std::to_string(p) + "-" + std::to_string(i);
          PutField(*t, rec, "NAME", key);
          // The padding runs from 0 to 320 bytes, so memos of different lengths are written side
          // by side by the processes.
          t->WriteMemo(rec.data(), tf, "memo of " + key + std::string(static_cast<size_t>(i % 9) * 40, 'x'));
          // Even i keep the new record locked for the edit below, while odd i leave it as
          // appended. Both paths thus run interleaved.
          std::uint32_t r = t->Append(rec.data(), /*keepLocked=*/i % 2 == 0);
          if (i % 2 == 0) {
            // edit the new record under its lock; the memo moves to new blocks
            t->WriteMemo(rec.data(), tf, "edited " + key);
            t->WriteRecord(r, rec.data());
            t->UnlockRecord(r);
          }
        }
      } catch (...) {
        rc = 1;
      }
      // Leaves without running the parent's destructors in the child, which would include that of
      // the shared TempDir. The exit code carries a caught exception to the parent.
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = Dbf::Open(path, {.readOnly = true});
  // 4 processes times 400 appends make 1600 records. A lower count would mean that two appends
  // took the same number.
  ASSERT_EQ(t->RecordCount(), static_cast<uint32_t>(kProcs * kEach));
  std::set<std::string> seen;
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
    t->ReadRecordBuffered(r, rec.data());
    const std::string key = Trim(FieldText(*t, rec, "NAME"));
    ASSERT_TRUE(seen.insert(key).second) << "twice: " << key;
    // The key alone tells which text belongs to the record. Key 2-7 gives i = 7, which is odd, so
    // its memo is the original text followed by 7 * 40 = 280 x characters. A memo swapped between
    // records would fail the comparison.
    const int i = std::stoi(key.substr(key.find('-') + 1));
    const std::string want =
        i % 2 == 0 ? "edited " + key : "memo of " + key + std::string(static_cast<size_t>(i % 9) * 40, 'x');
    ASSERT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), want) << "record " << r;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kEach));
}

}  // namespace
