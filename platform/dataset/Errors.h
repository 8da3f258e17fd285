#pragma once
// The exceptions of the data-set layer.
//
//   rtl::Exception
//     EDatabaseError        the class library's database error: a field that
//                           does not exist, a conversion a field refuses, an
//                           operation in the wrong state
//       EDBEngineError      a failure of the xBase engine, with its number
//                           (xb::ErrorCode: 11011 file cannot be opened ...)
//         ELockError        a record, append or file lock held by another
//                           user (number 11030): "somebody else is editing"
//
// Exclusive use refused (the table is open elsewhere, engine number 11025)
// is a plain EDatabaseError with code() 11025, not an EDBEngineError: the
// table maintenance reports "wird zur Zeit ... benutzt" for every error that
// is not the engine's.
//
// Every call of this layer that reaches the engine turns the engine's
// xb::EngineError into EDBEngineError (xb::LockError into ELockError), so a
// form needs one handler chain: catch ELockError / EDBEngineError first, then
// EDatabaseError, then rtl::Exception. Messages are German and ready to show.
#include <string>

#include "platform/rtl/Exceptions.h"

namespace xb {
class EngineError;
}

namespace db {

// Numbers of the class library's messages that callers test for.
inline constexpr int kErrFieldRange = 61966;    // "%g ist kein gültiger Wert für das Feld ..."
inline constexpr int kErrInvalidFloat = 61968;  // "'%s' ist kein gültiger Gleitkommawert für Feld '%s'"

class EDatabaseError : public rtl::Exception {
 public:
  explicit EDatabaseError(const std::string& message, int code = 0) : rtl::Exception(message), code_(code) {}
  // The message number where the class library gives one (kErrFieldRange,
  // kErrInvalidFloat), the engine's number for engine errors and for
  // exclusive use refused (11025), else 0.
  int code() const noexcept { return code_; }

 private:
  int code_;
};

class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(int errorCode, const std::string& message) : EDatabaseError(message, errorCode) {}
  // The engine's number (xb::ErrorCode), e.g. 11011 for a table file that
  // cannot be opened.
  int ErrorCode() const noexcept { return code(); }
};

class ELockError : public EDBEngineError {
 public:
  explicit ELockError(const std::string& message);
};

// Throws the data-set form of an engine error (ELockError for a lock).
[[noreturn]] void ThrowEngineError(const xb::EngineError& e);

// Runs F and turns engine errors into EDBEngineError / ELockError.
template <class F>
decltype(auto) EngineCall(F&& f);

// Raises EDatabaseError "Feld '<name>' nicht gefunden".
[[noreturn]] void FieldNotFound(const std::string& name);

}  // namespace db

#include "platform/xbase/base/Error.h"

namespace db {

template <class F>
decltype(auto) EngineCall(F&& f) {
  try {
    return f();
  } catch (const xb::EngineError& e) {
    ThrowEngineError(e);
  }
}

}  // namespace db
