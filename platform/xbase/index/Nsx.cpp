#include "platform/xbase/index/Nsx.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/TempFile.h"
#include "platform/xbase/index/NsxImpl.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

using namespace nsx;

// ---------------------------------------------------------------------------
// KeyBuffer

KeyBuffer::KeyBuffer(int keyLength, std::size_t chunkBytes)
    : keyLength_(keyLength), stride_(static_cast<std::size_t>(keyLength) + 4), chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
  if (keyLength < 1 || keyLength > kMaxKeyLength) {
    Fail(kErrArgument, "Ungültige Schlüssellänge " + std::to_string(keyLength) + ".");
  }
}

KeyBuffer::~KeyBuffer() { Clear(); }

void KeyBuffer::Clear() noexcept {
  data_.clear();
  count_ = 0;
  maxRec_ = 0;
  chunkEnds_.clear();
  if (spillFd_ >= 0) ::close(spillFd_);
  spillFd_ = -1;
}

void KeyBuffer::Reserve(std::size_t count) {
  data_.reserve(std::min(count * stride_, chunkBytes_ + stride_));
}

void KeyBuffer::Add(std::string_view key, std::uint32_t recno) {
  if (key.size() != static_cast<std::size_t>(keyLength_)) {
    Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  }
  if (data_.size() >= chunkBytes_) Spill();
  const std::size_t at = data_.size();
  data_.resize(at + stride_);
  std::memcpy(data_.data() + at, key.data(), key.size());
  Put32(data_.data() + at + static_cast<std::size_t>(keyLength_), recno);
  maxRec_ = std::max(maxRec_, recno);
  ++count_;
}

void KeyBuffer::Spill() {
  if (spillFd_ < 0) {
    spillFd_ = CreateUnlinkedTempFile("kelvo-keys");
    if (spillFd_ < 0) Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht angelegt werden.");
  }
  const std::uint64_t start = chunkEnds_.empty() ? 0 : chunkEnds_.back();
  if (!WriteFullyAt(spillFd_, data_.data(), data_.size(), start)) {
    Fail(kErrWrite,
         std::string("Die temporäre Datei für den Indexaufbau kann nicht geschrieben werden: ") + std::strerror(errno));
  }
  chunkEnds_.push_back(start + data_.size());
  data_.clear();
}

namespace {
// The file layer's messages say "Die Datei ..."; these name the index file.
[[noreturn]] void FailAsIndex(const EngineError& e) {
  std::string m = e.what();
  if (m.rfind("Die Datei ", 0) == 0) m = "Die Indexdatei " + m.substr(10);
  throw EngineError(e.code(), m);
}
}  // namespace

// ---------------------------------------------------------------------------
// Public interface

NsxIndex::NsxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NsxIndex::~NsxIndex() = default;

std::unique_ptr<NsxIndex> NsxIndex::Open(const std::string& path, Mode mode) { return Open(path, mode, Options{}); }

std::unique_ptr<NsxIndex> NsxIndex::Open(const std::string& path, Mode mode, const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  impl->opt = options;
  // Never through a symbolic link (the file layer refuses them): a link
  // planted in a shared data directory would lead index writes outside it.
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  try {
    impl->file = fs.Open(path, mode == Mode::ReadOnly ? OpenAccess::ReadOnly : OpenAccess::ReadWrite);
  } catch (const EngineError& e) {
    FailAsIndex(e);
  }
  impl->ShareLock(mode == Mode::Exclusive);
  if (impl->file->Size() < static_cast<std::uint64_t>(kPageSize)) {
    Fail(kErrCorrupt, "Die Indexdatei " + path + " ist keine NSX-Indexdatei oder beschädigt.");
  }
  if (impl->Locking()) impl->Lock(RangeLock::Shared);
  try {
    std::uint8_t buf[kPageSize];
    impl->ReadAt(buf, kPageSize, 0);
    if (Impl::Marked(buf)) {
      Fail(kErrIndexStale, "Die Indexdatei " + path + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
    }
    impl->ParseHeader(buf);
  } catch (...) {
    if (impl->Locking()) impl->Unlock();
    throw;
  }
  if (impl->Locking()) impl->Unlock();
  // The file never shrinks below its root page while it is open: RebuildAll
  // cuts it to one page, Create empties it only in exclusive use.
  if (impl->Locking()) impl->head = impl->file->MapHead(kPageSize);
  return std::unique_ptr<NsxIndex>(new NsxIndex(std::move(impl)));
}

std::unique_ptr<NsxIndex> NsxIndex::Create(const std::string& path, Mode mode) { return Create(path, mode, Options{}); }

std::unique_ptr<NsxIndex> NsxIndex::Create(const std::string& path, Mode mode, const Options& options) {
  if (mode == Mode::ReadOnly) Fail(kErrArgument, "Eine Indexdatei kann nicht schreibgeschützt angelegt werden.");
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  impl->opt = options;
  // An existing file is emptied only under the exclusive share mode.
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  try {
    impl->file = fs.Exists(path) ? fs.Open(path, OpenAccess::ReadWrite) : fs.Create(path);
  } catch (const EngineError& e) {
    if (e.code() == kErrOpen) FailAsIndex(EngineError(kErrCreate, e.what()));
    FailAsIndex(e);
  }
  impl->ShareLock(true);  // nobody else may have the file open while it is emptied
  if (impl->Locking()) impl->Lock(RangeLock::Exclusive);
  try {
    try {
      impl->file->Truncate(0);
    } catch (const EngineError& e) {
      FailAsIndex(EngineError(kErrCreate, e.what()));
    }
    impl->fileSize = kPageSize;
    impl->freeHead = kNoPage;
    impl->version = 0;
    std::uint8_t buf[kPageSize] = {};
    impl->SerializeHeader(buf);
    impl->WriteAt(buf, kPageSize, 0);
    std::memcpy(impl->rootPage, buf, kPageSize);
    impl->headerValid = true;
  } catch (...) {
    if (impl->Locking()) impl->Unlock();
    throw;
  }
  if (impl->Locking()) impl->Unlock();
  if (mode != Mode::Exclusive) impl->ShareLock(false);
  if (impl->Locking()) impl->head = impl->file->MapHead(kPageSize);
  return std::unique_ptr<NsxIndex>(new NsxIndex(std::move(impl)));
}

const std::string& NsxIndex::path() const noexcept { return impl_->path; }
NsxIndex::Mode NsxIndex::mode() const noexcept { return impl_->mode; }

namespace {
struct ReadScope {
  NsxIndex::Impl& ix;
  explicit ReadScope(NsxIndex::Impl& i) : ix(i) {
    ix.Trim();
    ix.BeginRead();
  }
  ~ReadScope() { ix.EndRead(); }
};
}  // namespace

int NsxIndex::TagCount() {
  ReadScope s(*impl_);
  return static_cast<int>(impl_->tags.size());
}

TagSpec NsxIndex::Tag(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  return impl_->tags[static_cast<std::size_t>(tag)].tagSpec;
}

std::vector<std::string> NsxIndex::TagNames() {
  ReadScope s(*impl_);
  std::vector<std::string> names;
  for (const auto& t : impl_->tags) names.push_back(t.tagSpec.name);
  return names;
}

int NsxIndex::FindTag(std::string_view name) {
  ReadScope s(*impl_);
  return impl_->TagNumber(name);
}

std::vector<std::string> NsxIndex::MissingTags(const std::vector<std::string>& expected) {
  ReadScope s(*impl_);
  std::vector<std::string> missing;
  for (const auto& e : expected) {
    if (impl_->TagNumber(e) < 0) missing.push_back(e);
  }
  return missing;
}

void NsxIndex::RequireTags(const std::vector<std::string>& expected) {
  const auto missing = MissingTags(expected);
  if (missing.empty()) return;
  std::string list;
  for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
  Fail(kErrTagMissing, "Im Index " + impl_->path + " fehlen " + std::to_string(missing.size()) +
                           (missing.size() == 1 ? " Tag: " : " Tags: ") + list + ".");
}

NsxIndex::Update::Update(NsxIndex& index) : index_(&index) { index_->impl_->BeginWrite(); }

NsxIndex::Update::~Update() {
  if (!index_) return;
  try {
    index_->impl_->EndWrite();
  } catch (...) {
    // a failed write leaves the mark set: the next use reports the index stale
  }
}

void NsxIndex::Update::Commit() {
  NsxIndex* ix = index_;
  if (!ix) return;
  index_ = nullptr;
  ix->impl_->EndWrite();
}

void NsxIndex::Update::MarkNow() {
  Impl& ix = *index_->impl_;
  ix.Touch();
  ix.Sync();
}

void NsxIndex::Update::Abandon() {
  NsxIndex* ix = index_;
  if (!ix) return;
  index_ = nullptr;
  try {
    ix->impl_->Touch();
  } catch (...) {
  }
  ix->impl_->broken = true;
  try {
    ix->impl_->EndWrite();
  } catch (...) {
  }
}

namespace {
// Runs a change inside an update; a failure half-way marks the file stale.
template <typename F>
auto Change(NsxIndex::Impl& ix, F&& f) {
  ix.Trim();
  ix.BeginWrite();
  try {
    auto r = f();
    ix.EndWrite();
    return r;
  } catch (const EngineError& e) {
    // Refusals come before anything is changed; any other failure may have
    // left the cached pages half-changed.
    const int c = e.code();
    const bool refused = c == kErrArgument || c == kErrNoTag || c == kErrReadOnly || c == kErrLock ||
                         c == kErrExclusive || c == kErrIndexStale;
    ix.broken = ix.broken || (ix.marked && !refused);
    try {
      ix.EndWrite();
    } catch (...) {
    }
    throw;
  } catch (...) {
    ix.broken = ix.broken || ix.marked;
    try {
      ix.EndWrite();
    } catch (...) {
    }
    throw;
  }
}

std::vector<std::uint8_t> SortedKey(const TagMeta& t, std::string_view key) {
  if (key.size() != static_cast<std::size_t>(t.kl)) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  std::vector<std::uint8_t> k(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) k[i] = t.map[static_cast<std::uint8_t>(key[i])];
  return k;
}
}  // namespace

bool NsxIndex::Insert(int tag, std::string_view key, std::uint32_t recno) {
  return Change(*impl_, [&] {
    impl_->CheckTag(tag);
    TagMeta& t = impl_->tags[static_cast<std::size_t>(tag)];
    if (recno == 0) Fail(kErrArgument, "Satznummer 0 im Index.");
    const auto k = SortedKey(t, key);
    if (t.tagSpec.unique) {
      const auto c = NewTreeCursor(*impl_, tag);
      if (c->Seek(key) == SeekResult::Found) return false;
    }
    return impl_->Insert(tag, k.data(), recno);
  });
}

bool NsxIndex::Remove(int tag, std::string_view key, std::uint32_t recno) {
  return Change(*impl_, [&] {
    impl_->CheckTag(tag);
    const auto k = SortedKey(impl_->tags[static_cast<std::size_t>(tag)], key);
    return impl_->Remove(tag, k.data(), recno);
  });
}

bool NsxIndex::Contains(int tag, std::string_view key, std::uint32_t recno) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  const auto k = SortedKey(impl_->tags[static_cast<std::size_t>(tag)], key);
  Frame f[kMaxDepth];
  return impl_->FindExact(tag, k.data(), recno, f) >= 0;
}

std::uint64_t NsxIndex::KeyCount(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  TagMeta& t = impl_->tags[static_cast<std::size_t>(tag)];
  if (t.countAt != t.changes) {
    Frame f[kMaxDepth];
    f[0] = {t.root, 0};
    t.count = impl_->CountSubtree(tag, f, 0);
    t.countAt = t.changes;
  }
  return t.count;
}

std::unique_ptr<KeyCursor> NsxIndex::NewCursor(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  auto cur = NewTreeCursor(*impl_, tag);
  if (impl_->tags[static_cast<std::size_t>(tag)].tagSpec.descending) {
    return std::make_unique<idx::ReverseCursor>(std::move(cur));
  }
  return cur;
}

std::string NsxIndex::Verify(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  return impl_->VerifyTag(tag);
}

namespace {
std::atomic<int> gBuildThreads{0};

TagSpec CheckedSpec(const TagSpec& specIn, const KeyBuffer& keys) {
  TagSpec tagSpec = specIn;
  tagSpec.name = UpperAscii(tagSpec.name);
  NsxIndex::Impl::CheckSpec(tagSpec);
  if (keys.keyLength() != tagSpec.keyLength) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  return tagSpec;
}

// Puts one tag into the file (inside a change): its header page first when
// it is new, as other engines do, then its tree, which tree(t) writes at the
// end of the file (advancing fileSize) and whose root it returns; a tag of
// the same name is replaced in its place.
template <typename Tree>
int PlaceTag(NsxIndex::Impl& ix, const TagSpec& tagSpec, KeyBuffer& keys, Tree&& tree) {
  int no = ix.TagNumber(tagSpec.name);
  if (no < 0 && static_cast<int>(ix.tags.size()) >= kMaxTags) {
    Fail(kErrArgument, "Der Index " + ix.path + " hat schon " + std::to_string(kMaxTags) + " Tags.");
  }
  ix.Touch();
  std::uint32_t oldRoot = 0;
  std::uint32_t headerPage;
  if (no >= 0) {
    oldRoot = ix.tags[static_cast<std::size_t>(no)].root;
    headerPage = ix.tags[static_cast<std::size_t>(no)].headerPage;
  } else {
    headerPage = ix.fileSize;  // the header page comes first, as other engines do
    ix.fileSize += kPageSize;
  }
  TagMeta t;
  t.tagSpec = tagSpec;
  t.headerPage = headerPage;
  ix.SetupTag(t);
  // build under a temporary number so the old tree stays readable until the swap
  ix.tags.push_back(t);
  const int buildNo = static_cast<int>(ix.tags.size()) - 1;
  try {
    ix.tags[static_cast<std::size_t>(buildNo)].root = tree(ix.tags[static_cast<std::size_t>(buildNo)]);
  } catch (...) {
    ix.tags.pop_back();
    keys.Clear();
    throw;
  }
  // keys were mapped in place; the buffer is consumed
  keys.Clear();
  TagMeta built = ix.tags.back();
  ix.tags.pop_back();
  if (no >= 0) {
    // free the old tree, then put the new definition in place
    ix.FreeSubtree(no, oldRoot, 0);
    built.changes = ++ix.globalChanges;
    ix.tags[static_cast<std::size_t>(no)] = built;
  } else {
    ix.tags.push_back(built);
    no = static_cast<int>(ix.tags.size()) - 1;
  }
  ix.tags[static_cast<std::size_t>(no)].headerDirty = true;
  // pages of the build were written directly; their cache slots are empty
  return no;
}

// The trees of several tags built at the same time, on `threads` threads,
// each tag sorted and its tree built by one thread into an image; the
// images are then placed one after the other in the order given, where a
// build on one thread writes them, so the file is the same byte for byte.
// Nothing reaches the file before every tree is built. Progress comes on
// the calling thread, at every hundredth of all keys, as the one-thread
// build reports it; a progress call that throws stops the build.
std::vector<int> BuildTogether(NsxIndex::Impl& ix, const std::vector<TagSpec>& specs, const std::vector<TagMeta>& metas,
                               const std::vector<KeyBuffer*>& keys, std::size_t threads, std::uint64_t all,
                               const ProgressFn& progress) {
  const std::size_t n = specs.size();
  struct Stopped {};
  struct Job {
    std::unique_ptr<NsxIndex::Impl::TreeOut> tree;
    std::uint32_t root = 0;
    std::exception_ptr sortFailed, buildFailed;
    std::atomic<std::uint64_t> done{0};
  };
  std::vector<Job> jobs(n);
  std::mutex mu;
  std::condition_variable wake;
  std::size_t finished = 0;
  std::atomic<bool> stop{false};
  // the merges of spilled runs share what one merge on its own would use
  const std::size_t mergeBytes = std::max<std::size_t>(std::size_t{1} << 20, (std::size_t{8} << 20) / threads);
  auto buildOne = [&](std::size_t i) {
    Job& job = jobs[i];
    ProgressFn hook;
    if (progress) {
      hook = [&](std::uint64_t done, std::uint64_t) {
        if (stop) throw Stopped{};
        job.done = done;
        { std::lock_guard<std::mutex> lock(mu); }
        wake.notify_one();
      };
    }
    {
      NsxIndex::Impl::SortedKeys sorted;
      try {
        NsxIndex::Impl::SortKeys(metas[i], *keys[i], sorted);
      } catch (...) {
        job.sortFailed = std::current_exception();
      }
      if (!job.sortFailed) {
        try {
          job.tree = std::make_unique<NsxIndex::Impl::TreeOut>(ix);
          job.root = ix.BuildSorted(metas[i], *keys[i], sorted, *job.tree, hook, mergeBytes);
        } catch (...) {
          job.buildFailed = std::current_exception();
        }
      }
    }
    // the keys are in the tree now; their memory goes at once
    const std::uint64_t size = keys[i]->size();
    keys[i]->Clear();
    job.done = size;
    {
      std::lock_guard<std::mutex> lock(mu);
      ++finished;
    }
    wake.notify_one();
  };
  // the largest first, so that no thread starts a big tag last
  std::vector<std::size_t> queue(n);
  for (std::size_t i = 0; i < n; ++i) queue[i] = i;
  std::stable_sort(queue.begin(), queue.end(), [&](std::size_t a, std::size_t b) {
    return keys[a]->size() * static_cast<std::size_t>(keys[a]->keyLength() + 4) >
           keys[b]->size() * static_cast<std::size_t>(keys[b]->keyLength() + 4);
  });
  std::atomic<std::size_t> nextJob{0};
  auto work = [&] {
    for (std::size_t j; (j = nextJob.fetch_add(1)) < n;) buildOne(queue[j]);
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t k = 0; k < threads; ++k) pool.emplace_back(work);
  } catch (...) {
    // no more threads to be had: the ones running do the work
  }
  if (pool.empty()) work();
  // progress: a call at every hundredth of all keys, the last one when the
  // trees are in the file
  std::exception_ptr progressFailed;
  int step = 0;
  auto sum = [&] {
    std::uint64_t s = 0;
    for (const Job& j : jobs) s += j.done;
    return s;
  };
  auto threshold = [&](int k) { return static_cast<std::uint64_t>(k) * all / 100; };
  auto due = [&](std::uint64_t upTo, int last) {
    return progress && all > 0 && !progressFailed && step < last && threshold(step + 1) <= upTo;
  };
  auto report = [&](std::uint64_t upTo, int last) {
    try {
      while (due(upTo, last)) {
        ++step;
        progress(threshold(step), all);
      }
    } catch (...) {
      progressFailed = std::current_exception();
      stop = true;
    }
  };
  {
    std::unique_lock<std::mutex> lock(mu);
    while (finished < n) {
      wake.wait(lock, [&] { return finished == n || due(sum(), 99); });
      const std::uint64_t s = sum();
      lock.unlock();
      report(s, 99);
      lock.lock();
    }
  }
  for (std::thread& th : pool) th.join();
#ifdef __GLIBC__
  // The sorts and merges freed tens of MiB in the threads' own heaps, where
  // the program's thread does not reuse them: back to the system with them.
  malloc_trim(0);
#endif
  if (progressFailed) std::rethrow_exception(progressFailed);
  // the error a build on one thread meets first: the sorts come before the trees
  for (const Job& j : jobs)
    if (j.sortFailed) std::rethrow_exception(j.sortFailed);
  for (const Job& j : jobs)
    if (j.buildFailed) std::rethrow_exception(j.buildFailed);
  std::vector<int> numbers;
  for (std::size_t i = 0; i < n; ++i) {
    Job& job = jobs[i];
    numbers.push_back(PlaceTag(ix, specs[i], *keys[i], [&](const TagMeta&) {
      const std::uint32_t base = ix.fileSize;
      job.tree->PlaceAt(base, metas[i].kl);
      ix.fileSize += static_cast<std::uint32_t>(job.tree->bytes());
      job.tree.reset();
      return base + job.root;
    }));
  }
  report(all, 100);
  if (progressFailed) std::rethrow_exception(progressFailed);
  return numbers;
}
}  // namespace

void NsxIndex::SetBuildThreads(int threads) { gBuildThreads = std::max(0, threads); }

int NsxIndex::BuildThreads() {
  const int n = gBuildThreads.load();
  if (n > 0) return n;
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

int NsxIndex::CreateTag(const TagSpec& specIn, KeyBuffer& keys, const ProgressFn& progress) {
  const TagSpec tagSpec = CheckedSpec(specIn, keys);
  return Change(*impl_, [&] {
    Impl& ix = *impl_;
    return PlaceTag(ix, tagSpec, keys, [&](const TagMeta& t) {
      Impl::TreeOut out(ix, ix.fileSize);
      const std::uint32_t root = ix.BuildFrom(t, keys, out, progress);
      ix.fileSize += static_cast<std::uint32_t>(out.bytes());
      return root;
    });
  });
}

std::vector<int> NsxIndex::CreateTags(const std::vector<TagSpec>& specsIn, const std::vector<KeyBuffer*>& keys,
                                      const ProgressFn& progress) {
  const std::size_t n = specsIn.size();
  if (keys.size() != n) Fail(kErrArgument, "Zu jedem Tag gehört ein Schlüsselpuffer.");
  struct ClearAll {
    const std::vector<KeyBuffer*>& keys;
    ~ClearAll() {
      for (KeyBuffer* k : keys) k->Clear();
    }
  } clearAll{keys};
  std::vector<TagSpec> specs;
  for (std::size_t i = 0; i < n; ++i) {
    specs.push_back(CheckedSpec(specsIn[i], *keys[i]));
    for (std::size_t j = 0; j < i; ++j) {
      if (specs[j].name == specs[i].name) Fail(kErrArgument, "Der Tag " + specs[i].name + " ist doppelt angegeben.");
    }
  }
  return Change(*impl_, [&] {
    Impl& ix = *impl_;
    int added = 0;
    for (const TagSpec& s : specs) added += ix.TagNumber(s.name) < 0 ? 1 : 0;
    if (static_cast<int>(ix.tags.size()) + added > kMaxTags) {
      Fail(kErrArgument, "Der Index " + ix.path + " hätte mehr als " + std::to_string(kMaxTags) + " Tags.");
    }
    std::vector<TagMeta> metas(n);
    for (std::size_t i = 0; i < n; ++i) {
      metas[i].tagSpec = specs[i];
      ix.SetupTag(metas[i]);
    }
    std::uint64_t all = 0;
    for (KeyBuffer* k : keys) all += k->size();
    const std::size_t threads = std::min<std::size_t>(n, static_cast<std::size_t>(BuildThreads()));
    std::vector<int> numbers;
    if (threads <= 1) {
      // One thread: the keys of all tags sorted, then the trees written one
      // after the other in the order given, straight into the file.
      std::vector<Impl::SortedKeys> sorted(n);
      for (std::size_t i = 0; i < n; ++i) Impl::SortKeys(metas[i], *keys[i], sorted[i]);
      std::uint64_t before = 0;
      for (std::size_t i = 0; i < n; ++i) {
        ProgressFn sub;
        if (progress) {
          sub = [&progress, before, all](std::uint64_t done, std::uint64_t) { progress(before + done, all); };
        }
        before += keys[i]->size();
        numbers.push_back(PlaceTag(ix, specs[i], *keys[i], [&](const TagMeta& t) {
          Impl::TreeOut out(ix, ix.fileSize);
          const std::uint32_t root = ix.BuildSorted(t, *keys[i], sorted[i], out, sub);
          ix.fileSize += static_cast<std::uint32_t>(out.bytes());
          return root;
        }));
      }
    } else {
      numbers = BuildTogether(ix, specs, metas, keys, threads, all, progress);
    }
    if (progress && all == 0) progress(0, 0);
    return numbers;
  });
}

void NsxIndex::DropTag(std::string_view name) {
  Change(*impl_, [&] {
    Impl& ix = *impl_;
    const int no = ix.TagNumber(name);
    if (no < 0) Fail(kErrNoTag, "Der Index " + ix.path + " hat keinen Tag " + std::string(name) + ".");
    ix.FreeSubtree(no, ix.tags[static_cast<std::size_t>(no)].root, 0);
    ix.FreePage(ix.tags[static_cast<std::size_t>(no)].headerPage);
    // cached pages carry tag numbers: drop them, the numbers shift
    for (auto& slot : ix.byPage) {
      if (slot && !slot->dirty) {
        slot.reset();
        --ix.resident;
      }
    }
    for (auto& slot : ix.byPage) {
      if (slot && !slot->free) {
        if (slot->tag > no) --slot->tag;
      }
    }
    ix.tags.erase(ix.tags.begin() + no);
    for (auto& t : ix.tags) t.changes = ++ix.globalChanges;
    return 0;
  });
}

void NsxIndex::RebuildAll(const std::vector<TagSpec>& specs,
                          const std::function<void(const std::vector<KeyBuffer*>& keys)>& collect,
                          const ProgressFn& progress) {
  if (static_cast<int>(specs.size()) > kMaxTags) Fail(kErrArgument, "Zu viele Tags für einen Index.");
  for (const auto& s : specs) {
    TagSpec u = s;
    u.name = UpperAscii(u.name);
    Impl::CheckSpec(u);
  }
  Impl& ix = *impl_;
  // The file is emptied: nobody else may have it open meanwhile.
  const bool shared = ix.mode != Mode::Exclusive;
  if (shared) {
    try {
      ix.ShareLock(true);
    } catch (...) {
      ix.ShareLock(false);
      throw;
    }
  }
  struct BackToShared {
    Impl& ix;
    bool on;
    ~BackToShared() {
      if (!on) return;
      try {
        ix.ShareLock(false);
      } catch (...) {
      }
    }
  } back{ix, shared};
  Update update(*this);
  ix.Touch();
  ix.DropCache();
  ix.tags.clear();
  ix.freeHead = kNoPage;
  ix.fileSize = kPageSize;
  try {
    ix.file->Truncate(kPageSize);
  } catch (...) {
    ix.broken = true;
    throw;
  }
  std::vector<std::unique_ptr<KeyBuffer>> buffers;
  std::vector<KeyBuffer*> keys;
  for (const TagSpec& s : specs) {
    buffers.push_back(std::make_unique<KeyBuffer>(s.keyLength, KeyBuffer::ChunkFor(specs.size())));
    keys.push_back(buffers.back().get());
  }
  collect(keys);
  CreateTags(specs, keys, progress);
  update.Commit();
}

}  // namespace xb
