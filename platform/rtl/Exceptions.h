#pragma once
// The run-time library's exception classes. Callers catch them by the
// Delphi names; every message is German and ready to show.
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

// Floating-point faults that the FPU would have trapped in the original.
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
