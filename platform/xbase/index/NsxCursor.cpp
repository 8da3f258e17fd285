// NSX index: cursors over a tag.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "platform/xbase/index/NsxImpl.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

using namespace nsx;

// ---------------------------------------------------------------------------
// Cursor

namespace {

class NsxCursor final : public idx::TreeCursor {
 public:
  NsxCursor(NsxIndex::Impl& ix, int tag) : ix_(ix), tag_(tag), name_(ix.tags[static_cast<std::size_t>(tag)].tagSpec.name) {}

  bool First() override { return Op([&] { return Edge(false); }); }
  bool Last() override { return Op([&] { return Edge(true); }); }

  bool Next() override {
    return Op([&] {
      if (state_ == kBof) return Edge(false);
      if (state_ == kEof) return false;
      if (!Revalidate()) return SetEof();
      if (after_) {
        after_ = false;
        return true;
      }
      return Step(true);
    });
  }

  bool Prev() override {
    return Op([&] {
      if (state_ == kEof) return Edge(true);
      if (state_ == kBof) return false;
      if (!Revalidate()) return Edge(true);
      after_ = false;
      return Step(false);
    });
  }

  SeekResult Seek(std::string_view key) override {
    SeekResult r = SeekResult::End;
    Op([&] {
      const TagMeta& t = Meta();
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(t.kl)));
      std::uint8_t k[256];
      for (int i = 0; i < len; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      if (!Lower(k, 0, len)) {
        r = SeekResult::End;
        return false;
      }
      r = std::memcmp(cur_.data(), k, static_cast<std::size_t>(len)) == 0 ? SeekResult::Found : SeekResult::After;
      return true;
    });
    return r;
  }

  bool SeekAfter(std::string_view key) override {
    return Op([&] {
      const TagMeta& t = Meta();
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(t.kl)));
      std::uint8_t k[256];
      for (int i = 0; i < len; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      return Lower(k, 0xFFFFFFFFU, len, true);
    });
  }

  bool GoTo(std::string_view key, std::uint32_t recno) override {
    bool found = false;
    Op([&] {
      const TagMeta& t = Meta();
      if (key.size() != static_cast<std::size_t>(t.kl)) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
      std::uint8_t k[256];
      for (int i = 0; i < t.kl; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      if (!Lower(k, recno, t.kl)) return false;
      found = curRec_ == recno && std::memcmp(cur_.data(), k, static_cast<std::size_t>(t.kl)) == 0;
      return true;
    });
    return found;
  }

  bool Valid() const override { return state_ == kOn; }
  bool Bof() const override { return state_ == kBof || empty_; }
  bool Eof() const override { return state_ == kEof; }
  std::string_view Key() const override {
    return std::string_view(reinterpret_cast<const char*>(raw_.data()), raw_.size());
  }
  std::uint32_t RecNo() const override { return curRec_; }

  void Ahead(int dir, std::size_t n, std::vector<std::uint32_t>& out) override {
    out.clear();
    if (n == 0) return;
    Op([&] {
      out.clear();
      if (state_ != kOn || after_ || seen_ != Meta().changes) return false;
      // Walks a copy of the position: only the record numbers are taken.
      Saved here;
      CopyPosition(here);
      struct Peeking {
        bool& on;
        ~Peeking() { on = false; }
      } peeking{peek_};
      peek_ = true;
      try {
        out.push_back(curRec_);
        while (out.size() < n && Step(dir > 0)) {
          out.push_back(curRec_);
          // A long look ahead passes more pages than the cache keeps.
          if ((out.size() & 1023) == 0) ix_.Trim();
        }
      } catch (const NeedLock&) {
        SetPosition(here);
        throw;
      } catch (const EngineError&) {
        // A damaged page ahead is reported when the walk gets there.
        out.clear();
      }
      SetPosition(here);
      return true;
    });
  }

 private:
  enum State { kEof, kBof, kOn };

  const TagMeta& Meta() { return ix_.tags[static_cast<std::size_t>(tag_)]; }

  // Runs one reading call. When the index file is unchanged since this
  // index last saw it, the call runs from the cache without the lock; when
  // it needs a page that is not cached, it starts again from the position
  // it had, under the lock.
  template <typename F>
  bool Op(F&& f) {
    ix_.Trim();
    if (ix_.BeginUnlockedRead()) {
      struct Unlocked {
        NsxIndex::Impl& ix;
        ~Unlocked() { ix.EndUnlockedRead(); }
      };
      SavePosition();
      try {
        Unlocked u{ix_};
        return Run(f);
      } catch (const NeedLock&) {
        RestorePosition();
      }
    }
    ix_.BeginRead();
    struct Guard {
      NsxIndex::Impl& ix;
      ~Guard() { ix.EndRead(); }
    } g{ix_};
    return Run(f);
  }

  template <typename F>
  bool Run(F& f) {
    // the tag list may have changed under us (another process)
    if (static_cast<std::size_t>(tag_) >= ix_.tags.size() || ix_.tags[static_cast<std::size_t>(tag_)].tagSpec.name != name_) {
      const int t = ix_.TagNumber(name_);
      if (t < 0) Fail(kErrNoTag, "Der Tag " + name_ + " fehlt im Index " + ix_.path + ".");
      tag_ = t;
      seen_ = 0;
    }
    empty_ = false;
    return f();
  }

  // The position a call may change, kept while it runs without the lock.
  struct Saved {
    int tag = 0;
    State state = kEof;
    bool after = false;
    bool empty = false;
    std::uint64_t seen = 0;
    int depth = 0;
    Frame f[kMaxDepth] = {};
    std::vector<std::uint8_t> cur;
    std::vector<std::uint8_t> raw;
    std::uint32_t rec = 0;
  };
  void SavePosition() { CopyPosition(saved_); }
  void RestorePosition() { SetPosition(saved_); }

  // Into s in place: a cursor call without the lock saves its position
  // each time, so the buffers of the copy are kept.
  void CopyPosition(Saved& s) const {
    s.tag = tag_;
    s.state = state_;
    s.after = after_;
    s.empty = empty_;
    s.seen = seen_;
    s.depth = depth_;
    std::copy(f_, f_ + kMaxDepth, s.f);
    s.cur = cur_;
    s.raw = raw_;
    s.rec = curRec_;
  }
  void SetPosition(const Saved& s) {
    tag_ = s.tag;
    state_ = s.state;
    after_ = s.after;
    empty_ = s.empty;
    seen_ = s.seen;
    depth_ = s.depth;
    std::copy(s.f, s.f + kMaxDepth, f_);
    cur_ = s.cur;
    raw_ = s.raw;
    curRec_ = s.rec;
  }

  bool SetEof() {
    state_ = kEof;
    depth_ = 0;
    after_ = false;
    return false;
  }

  void Capture(const Node& nd, int i) {
    if (peek_) {
      curRec_ = nd.recs[static_cast<std::size_t>(i)];
      state_ = kOn;
      return;
    }
    const TagMeta& t = Meta();
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    cur_.assign(nd.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * kl),
                nd.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i + 1) * kl));
    raw_.resize(kl);
    for (std::size_t j = 0; j < kl; ++j) raw_[j] = t.unmap[cur_[j]];
    curRec_ = nd.recs[static_cast<std::size_t>(i)];
    state_ = kOn;
    seen_ = t.changes;
  }

  // Re-finds the entry after a change of the tag. Returns false when no
  // entry is at or after it. Sets after_ when it now stands on the entry
  // following the vanished one.
  bool Revalidate() {
    if (seen_ == Meta().changes) return true;
    const std::vector<std::uint8_t> key = cur_;
    const std::uint32_t rec = curRec_;
    if (!Lower(key.data(), rec, Meta().kl)) return false;
    after_ = !(curRec_ == rec && cur_ == key);
    return true;
  }

  Node* At(int d) { return ix_.LoadAt(tag_, f_, d); }

  // First entry >= (key, rec) on len bytes (rec 0 and len < kl: prefix).
  bool Lower(const std::uint8_t* key, std::uint32_t rec, int len, bool past = false) {
    const TagMeta& t = Meta();
    after_ = false;
    depth_ = 0;
    f_[0] = {t.root, 0};
    int d = 0;
    Node* nd = At(0);
    while (true) {
      const int i = ix_.LowerIndex(t, *nd, key, rec, len, past);
      if (nd->leaf) {
        if (i < nd->n) {
          f_[d].i = i;
          depth_ = d + 1;
          Capture(*nd, i);
          return true;
        }
        break;
      }
      f_[d].i = i;
      if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, ix_.Name() + " ist beschädigt (Baumtiefe).");
      f_[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
      ++d;
      nd = At(d);
    }
    // nothing in the leaf: the answer is the next entry in order
    depth_ = d + 1;
    f_[d].i = nd->n - 1;
    if (nd->n == 0) {
      // position "before" an empty leaf: climb
      return Climb(true);
    }
    return Climb(true);
  }

  // After the end (forward) / start (backward) of the page at depth_-1:
  // climb to the next branch entry.
  bool Climb(bool forward) {
    int d = depth_ - 1;
    while (d > 0) {
      --d;
      Node* b = At(d);
      const int c = f_[d].i;  // child index we came from
      if (forward && c < b->n) {
        f_[d].i = c;  // separator c
        depth_ = d + 1;
        Capture(*b, c);
        return true;
      }
      if (!forward && c > 0) {
        f_[d].i = c - 1;
        depth_ = d + 1;
        Capture(*b, c - 1);
        return true;
      }
    }
    if (forward) return SetEof();
    state_ = kBof;
    depth_ = 0;
    return false;
  }

  // Descends from child index f_[d].i of the branch at depth d to the
  // first (forward) or last entry below; climbs when all is empty.
  bool Descend(int d, bool forward) {
    while (true) {
      Node* b = At(d);
      if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, ix_.Name() + " ist beschädigt (Baumtiefe).");
      f_[d + 1] = {b->kids[static_cast<std::size_t>(f_[d].i)], 0};
      ++d;
      Node* nd = At(d);
      if (nd->leaf) {
        depth_ = d + 1;
        if (nd->n == 0) {
          f_[d].i = 0;
          return Climb(forward);
        }
        f_[d].i = forward ? 0 : nd->n - 1;
        Capture(*nd, f_[d].i);
        return true;
      }
      f_[d].i = forward ? 0 : nd->n;
    }
  }

  bool Edge(bool last) {
    const TagMeta& t = Meta();
    after_ = false;
    f_[0] = {t.root, 0};
    Node* nd = At(0);
    if (nd->leaf) {
      depth_ = 1;
      if (nd->n == 0) {
        empty_ = true;
        return SetEof();
      }
      f_[0].i = last ? nd->n - 1 : 0;
      Capture(*nd, f_[0].i);
      return true;
    }
    f_[0].i = last ? nd->n : 0;
    if (Descend(0, !last)) return true;
    if (state_ == kEof || state_ == kBof) {
      empty_ = true;
      return SetEof();
    }
    return false;
  }

  bool Step(bool forward) {
    const int d = depth_ - 1;
    Node* nd = At(d);
    if (nd->leaf) {
      const int i = f_[d].i + (forward ? 1 : -1);
      if (i >= 0 && i < nd->n) {
        f_[d].i = i;
        Capture(*nd, i);
        return true;
      }
      return Climb(forward);
    }
    // on a branch entry (separator k): go into the subtree on that side
    const int k = f_[d].i;
    f_[d].i = forward ? k + 1 : k;
    return Descend(d, forward);
  }

  NsxIndex::Impl& ix_;
  int tag_;
  std::string name_;
  State state_ = kEof;
  bool after_ = false;
  bool empty_ = false;
  std::uint64_t seen_ = 0;
  Frame f_[kMaxDepth] = {};
  int depth_ = 0;
  std::vector<std::uint8_t> cur_;
  std::vector<std::uint8_t> raw_;
  std::uint32_t curRec_ = 0;
  bool peek_ = false;  // Ahead() walks: Capture takes the record number only
  Saved saved_;
};

}  // namespace

std::unique_ptr<idx::TreeCursor> NewTreeCursor(NsxIndex::Impl& ix, int tag) { return std::make_unique<NsxCursor>(ix, tag); }

}  // namespace xb
