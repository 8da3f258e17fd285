#pragma once
// The run-time library's exception classes. Callers catch them by these
// names; every message is German and ready to show.
#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that is not a number or date, or a format string that does not fit
// its arguments.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Floating-point faults: raised where a result would be INF or NaN.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};

// Division by zero ("Gleitkommadivision durch Null").
class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Gleitkommadivision durch Null") {}
  using EMathError::EMathError;
};

// Invalid operation: NaN or a value out of range of the integer result
// ("Ungültige Gleitkommaoperation").
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Ungültige Gleitkommaoperation") {}
  using EMathError::EMathError;
};

}  // namespace rtl
