#include "platform/dataset/Errors.h"

namespace db {

ELockError::ELockError(const std::string& message) : EDBEngineError(xb::kErrLock, message) {}

void ThrowEngineError(const xb::EngineError& e) {
  if (dynamic_cast<const xb::LockError*>(&e) || e.code() == xb::kErrLock) throw ELockError(e.what());
  // Exclusive use refused is the class library's error, not the engine's:
  // the table maintenance tells "in use by someone else" by that.
  if (e.code() == xb::kErrExclusive) throw EDatabaseError(e.what(), xb::kErrExclusive);
  throw EDBEngineError(e.code(), e.what());
}

void FieldNotFound(const std::string& name) { throw EDatabaseError("Feld '" + name + "' nicht gefunden"); }

}  // namespace db
