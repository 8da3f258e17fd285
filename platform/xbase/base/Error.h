#pragma once
// Errors of the xBase engine. Every failure of the engine is an EngineError
// with a number; callers catch it (the forms show it as a German message box).
#include <stdexcept>
#include <string>

namespace xb {

// Engine error numbers. 11011 is fixed by the callers (a table file that
// cannot be opened); the others are the engine's own and stable.
enum ErrorCode : int {
  kErrOpen = 11011,          // table, memo or index file cannot be opened
  kErrCreate = 11012,        // file cannot be created
  kErrRead = 11013,          // read failed or the file is shorter than its header says
  kErrWrite = 11014,         // write failed (disk full ...)
  kErrCorrupt = 11015,       // damaged header, page or memo block
  kErrIndexStale = 11016,    // index left half-written or out of date: rebuild it
  kErrTagMissing = 11017,    // index file lacks a tag that the caller expects
  kErrNoTag = 11018,         // no such tag / order number
  kErrField = 11019,         // no such field, or wrong field type
  kErrSyntax = 11020,        // expression syntax error (see ExprError for the position)
  kErrType = 11021,          // expression type mismatch
  kErrUnique = 11022,        // reserved: the engine's unique tags never raise it
  kErrReadOnly = 11023,      // write on a table opened read-only
  kErrNotEditing = 11024,    // field write or post without edit state
  kErrExclusive = 11025,     // exclusive use refused: the table is open elsewhere
  kErrRange = 11026,         // a number that no numeric field can hold (not finite, or beyond it when scaled)
  kErrLock = 11030,          // record, append or file lock held by another user
  kErrArgument = 11040,      // invalid argument (record number out of range ...)
};

class EngineError : public std::runtime_error {
 public:
  EngineError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// A lock held by another process or cursor. Its own class, so that callers
// can tell "somebody else is editing" from every other failure.
class LockError : public EngineError {
 public:
  explicit LockError(const std::string& message) : EngineError(kErrLock, message) {}
};

// An expression that does not compile; position is 1-based in the text.
class ExprError : public EngineError {
 public:
  ExprError(int code, const std::string& message, int position)
      : EngineError(code, message), position_(position) {}
  int position() const noexcept { return position_; }

 private:
  int position_;
};

}  // namespace xb
