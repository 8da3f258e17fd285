/*
 * Checks a file copy that carries over the modification time and can delete its source afterwards.
 * The tests work on real files in a temporary directory; to provoke faults they pass in a FileIo
 * whose overrides count, shorten or fail single calls and hand the rest to the base class. The
 * rule behind the failure tests is that a copy which fails midway returns false, leaves no partial
 * regular file as target and keeps the source, even if its deletion was requested.
 */
#include "core/helpers/CopyFileKeepTime.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

namespace {

using namespace kelvo;
namespace fs = std::filesystem;

class CopyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A source of n bytes with a recognisable pattern and an old time stamp.
  std::string MakeSource(std::size_t n, const std::string& name = "QUELLE.DBF") {
    std::string p = Path(name);
    std::string data(n, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so that swapped or
    // repeated blocks show up. Byte 0 is 0, while byte 16384, the first of the second block, is
    // 65; without the term both would be 0.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::ofstream(p, std::ios::binary) << data;
    // utimensat expects the access time first and the modification time second. They differ here,
    // so mixing them up would be noticed, and the nanoseconds show whether fractions of a second
    // survive.
    const struct timespec t[2] = {{1000000000, 0}, {946684800, 123456789}};  // 01.01.2000
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    return p;
  }

  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static struct timespec MTime(const std::string& p) {
    // Zeroed, so a failed stat yields the time 0, which no test expects.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim;
  }

  testsupport::TempDir tmp_{"kelvo-copy"};  // removed with the fixture
  std::string dir_;
};

TEST_F(CopyFile, CopiesContentAndTimeAtEverySize) {
  // The sizes lie around the block of 16384 bytes: empty, one below, exact, one above, two blocks,
  // and 100000 as six blocks with a rest of 1696.
  for (std::size_t n : {0u, 1u, 16383u, 16384u, 16385u, 32768u, 100000u}) {
    std::string src = MakeSource(n);
    std::string dst = Path("ZIEL.DBF");
    ASSERT_TRUE(CopyFileKeepTime(src, dst, false)) << n;
    EXPECT_EQ(Read(dst), Read(src)) << n;
    EXPECT_EQ(MTime(dst).tv_sec, 946684800) << n;
    EXPECT_EQ(MTime(dst).tv_nsec, 123456789) << n;
    EXPECT_TRUE(fs::exists(src));
    fs::remove(dst);
  }
}

// Counts the calls, passing them on.
struct CountingIo : FileIo {
  int reads = 0, emptyReads = 0, writes = 0;
  ssize_t Read(int fd, void* buf, std::size_t n) override {
    ++reads;
    ssize_t r = FileIo::Read(fd, buf, n);
    if (r == 0) ++emptyReads;
    return r;
  }
  ssize_t Write(int fd, const void* buf, std::size_t n) override {
    ++writes;
    // No single write may exceed one block.
    EXPECT_LE(n, 16384u);
    return FileIo::Write(fd, buf, n);
  }
};

// A full block does not tell whether the file ends there, so a second read has to return 0. That
// empty read must not lead to a further write.
TEST_F(CopyFile, ExactlyOneBlockEndsWithAnEmptyRead) {
  std::string src = MakeSource(16384);
  CountingIo io;
  ASSERT_TRUE(CopyFileKeepTime(src, Path("ZIEL"), false, io));
  EXPECT_EQ(io.writes, 1);
  EXPECT_EQ(io.emptyReads, 1);
  EXPECT_EQ(Read(Path("ZIEL")), Read(src));
}

TEST_F(CopyFile, DeletesTheSourceOnlyWhenAsked) {
  std::string src = MakeSource(20000);
  // Kept in memory because the source is gone when the second copy is compared.
  std::string want = Read(src);
  ASSERT_TRUE(CopyFileKeepTime(src, Path("A"), false));
  EXPECT_TRUE(fs::exists(src));
  ASSERT_TRUE(CopyFileKeepTime(src, Path("B"), true));
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(Read(Path("B")), want);
}

// The target has to be truncated; otherwise 49990 bytes of the old content would remain after the
// 10 new ones.
TEST_F(CopyFile, OverwritesALongerTarget) {
  std::string src = MakeSource(10);
  std::ofstream(Path("ZIEL"), std::ios::binary) << std::string(50000, 'x');
  ASSERT_TRUE(CopyFileKeepTime(src, Path("ZIEL"), false));
  EXPECT_EQ(Read(Path("ZIEL")), Read(src));
}

TEST_F(CopyFile, OpenFailuresTouchNothing) {
  std::string src = MakeSource(100);
  EXPECT_FALSE(CopyFileKeepTime(Path("FEHLT"), Path("ZIEL"), true));
  EXPECT_FALSE(fs::exists(Path("ZIEL")));
  EXPECT_FALSE(CopyFileKeepTime(src, Path("kein/verzeichnis/ZIEL"), true));
  EXPECT_TRUE(fs::exists(src));
}

// On Linux a directory can be opened for reading and only the read itself fails, so a successful
// open proves nothing about the source.
TEST_F(CopyFile, DirectoryAsSourceFailsWithoutLeavingATarget) {
  fs::create_directory(Path("VERZ"));
  EXPECT_FALSE(CopyFileKeepTime(Path("VERZ"), Path("ZIEL"), true));
  EXPECT_FALSE(fs::exists(Path("ZIEL")));
  EXPECT_TRUE(fs::is_directory(Path("VERZ")));
}

// Truncating the target would empty the source if both are one file. Comparing path texts is not
// enough: the detour over "./" and the hard link are different names for the same file.
TEST_F(CopyFile, SameFileIsRefusedNotEmptied) {
  std::string src = MakeSource(5000);
  std::string want = Read(src);
  EXPECT_FALSE(CopyFileKeepTime(src, src, true));
  EXPECT_FALSE(CopyFileKeepTime(src, dir_ + "/./QUELLE.DBF", true));
  ASSERT_EQ(::link(src.c_str(), Path("LINK").c_str()), 0);
  EXPECT_FALSE(CopyFileKeepTime(src, Path("LINK"), true));
  EXPECT_EQ(Read(src), want);
}

// A disk that fills up after `room` bytes.
struct FullDiskIo : FileIo {
  std::size_t room;
  // The errno to report once the room is used up; 0 makes the write return 0 instead of -1.
  int err;
  std::size_t written = 0;
  FullDiskIo(std::size_t r, int e) : room(r), err(e) {}
  ssize_t Write(int fd, const void* buf, std::size_t n) override {
    if (written >= room) {
      if (err == 0) return 0;
      errno = err;
      return -1;
    }
    // Like a real disk, this first accepts what still fits and fails only on the next call. With
    // room for 20000 bytes it takes 16384, then 3616, then nothing.
    std::size_t part = std::min(n, room - written);
    ssize_t w = FileIo::Write(fd, buf, part);
    if (w > 0) written += static_cast<std::size_t>(w);
    return w;
  }
};

TEST_F(CopyFile, FullDiskDeletesTheTargetAndKeepsTheSource) {
  struct Case {
    std::size_t size, room;
    int err;
  };
  const Case cases[] = {
      {100000, 20000, ENOSPC},  // short second block
      {100000, 16384, ENOSPC},  // first block fits exactly, second gets nothing
      {100, 50, ENOSPC},        // the only, short block
      {100, 0, ENOSPC},
      {100000, 20000, 0},       // a write that returns 0
      {100000, 30000, EIO},
  };
  for (const auto& c : cases) {
    std::string src = MakeSource(c.size);
    FullDiskIo io(c.room, c.err);
    EXPECT_FALSE(CopyFileKeepTime(src, Path("ZIEL"), true, io)) << c.size << "/" << c.room;
    EXPECT_FALSE(fs::exists(Path("ZIEL"))) << c.size << "/" << c.room;
    EXPECT_TRUE(fs::exists(src)) << c.size << "/" << c.room;
  }
}

// Partial writes that do go through are continued, not taken for a full disk.
struct DribbleIo : FileIo {
  // Takes at most 1000 bytes per call, so a block of 16384 needs 17 calls, each continuing where
  // the last one stopped.
  ssize_t Write(int fd, const void* buf, std::size_t n) override { return FileIo::Write(fd, buf, std::min<std::size_t>(n, 1000)); }
};

TEST_F(CopyFile, PartialWritesAreContinued) {
  std::string src = MakeSource(40000);
  DribbleIo io;
  ASSERT_TRUE(CopyFileKeepTime(src, Path("ZIEL"), false, io));
  EXPECT_EQ(Read(Path("ZIEL")), Read(src));
}

struct BrokenReadIo : FileIo {
  int calls = 0;
  ssize_t Read(int fd, void* buf, std::size_t n) override {
    // The first read succeeds, so the error arrives when the copy is already under way.
    if (++calls == 2) {
      errno = EIO;
      return -1;
    }
    return FileIo::Read(fd, buf, n);
  }
};

TEST_F(CopyFile, ReadErrorDeletesTheTarget) {
  std::string src = MakeSource(50000);
  BrokenReadIo io;
  EXPECT_FALSE(CopyFileKeepTime(src, Path("ZIEL"), true, io));
  EXPECT_FALSE(fs::exists(Path("ZIEL")));
  EXPECT_TRUE(fs::exists(src));
}

struct FailingCloseIo : FileIo {
  int target = -1;
  int Open(const std::string& path, int flags, mode_t mode) override {
    int fd = FileIo::Open(path, flags, mode);
    // The target is recognised by being opened for writing only; its descriptor is remembered for
    // Close.
    if (flags & O_WRONLY) target = fd;
    return fd;
  }
  int Close(int fd) override {
    // The descriptor is really closed before the error is reported, so the test leaks none.
    int r = FileIo::Close(fd);
    if (fd == target) {
      errno = EIO;
      return -1;
    }
    return r;
  }
};

// Some file systems report a failed write only on close, so the source may not be deleted before
// the target has been closed successfully.
TEST_F(CopyFile, FailedCloseOfTheTargetIsAFailure) {
  std::string src = MakeSource(1000);
  FailingCloseIo io;
  EXPECT_FALSE(CopyFileKeepTime(src, Path("ZIEL"), true, io));
  EXPECT_FALSE(fs::exists(Path("ZIEL")));
  EXPECT_TRUE(fs::exists(src));
}

// Writing to /dev/full fails with ENOSPC. The clean-up after a failure must not remove a target
// that is a device.
TEST_F(CopyFile, DeviceTargetThatIsFullIsNotDeleted) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Through a link of our own, so that even a wrong unlink would only hit the link.
  ASSERT_EQ(::symlink("/dev/full", Path("full").c_str()), 0);
  std::string src = MakeSource(20000);
  EXPECT_FALSE(CopyFileKeepTime(src, Path("full"), true));
  EXPECT_TRUE(fs::is_symlink(Path("full")));
  EXPECT_TRUE(fs::exists("/dev/full"));
  EXPECT_TRUE(fs::exists(src));
}

}  // namespace
