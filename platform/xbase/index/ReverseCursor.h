#pragma once
// Descending tags. Internal to the index library.
//
// Other xBase engines keep the tree of a descending tag in ascending order,
// exactly like an ascending one, and only walk it backwards (the header's
// descending flag says so); so do we, which keeps such files interchangeable.
// The descending order is the tree order reversed, entries with equal keys
// included (higher record numbers first).
#include <memory>

#include "platform/xbase/index/KeyCursor.h"

namespace xb::idx {

// A cursor in tree (ascending) order that can also position behind a key.
class TreeCursor : public KeyCursor {
 public:
  // Positions on the first entry whose key sorts after `key` (compared on
  // min(key.size(), key length) bytes); false at Eof().
  virtual bool SeekAfter(std::string_view key) = 0;
};

// Presents a tree cursor in reverse order, with KeyCursor's contract.
class ReverseCursor final : public KeyCursor {
 public:
  explicit ReverseCursor(std::unique_ptr<TreeCursor> inner) : in_(std::move(inner)) {}

  bool First() override { return Edge(in_->Last()); }
  bool Last() override { return Edge(in_->First()); }
  bool Next() override {
    if (state_ == kBof) return First();
    if (state_ == kEof) return false;
    return Set(in_->Prev(), kEof);
  }
  bool Prev() override {
    if (state_ == kEof) return Last();
    if (state_ == kBof) return false;
    return Set(in_->Next(), kBof);
  }

  SeekResult Seek(std::string_view key) override {
    empty_ = false;
    // the last tree entry that does not sort after the key
    const bool on = in_->SeekAfter(key) ? in_->Prev() : in_->Last();
    if (!Set(on, kEof)) return SeekResult::End;
    const std::string_view k = in_->Key();
    const std::size_t n = std::min(key.size(), k.size());
    return k.substr(0, n) == key.substr(0, n) ? SeekResult::Found : SeekResult::After;
  }

  bool GoTo(std::string_view key, std::uint32_t recno) override {
    empty_ = false;
    if (in_->GoTo(key, recno)) return Set(true, kEof);
    // the entry that would follow it in our order is the one before in the tree
    Set(in_->Valid() ? in_->Prev() : in_->Last(), kEof);
    return false;
  }

  bool Valid() const override { return state_ == kOn; }
  bool Bof() const override { return state_ == kBof || empty_; }
  bool Eof() const override { return state_ == kEof; }
  std::string_view Key() const override { return in_->Key(); }
  std::uint32_t RecNo() const override { return in_->RecNo(); }
  void Ahead(int dir, std::size_t n, std::vector<std::uint32_t>& out) override {
    if (state_ != kOn) {
      out.clear();
      return;
    }
    in_->Ahead(-dir, n, out);
  }

 private:
  enum State { kEof, kBof, kOn };

  bool Set(bool on, State otherwise) {
    state_ = on ? kOn : otherwise;
    return on;
  }
  bool Edge(bool on) {
    empty_ = !on;
    return Set(on, kEof);
  }

  std::unique_ptr<TreeCursor> in_;
  State state_ = kEof;
  bool empty_ = false;
};

}  // namespace xb::idx
