#include "platform/dataset/Errors.h"

namespace db {

ELockError::ELockError(const std::string& message) : EDBEngineError(xb::kErrLock, message) {}

void ThrowEngineError(const xb::EngineError& e) {
  if (dynamic_cast<const xb::LockError*>(&e) || e.code() == xb::kErrLock) throw ELockError(e.what());
  throw EDBEngineError(e.code(), e.what());
}

void FieldNotFound(const std::string& name) { throw EDatabaseError("Feld '" + name + "' nicht gefunden"); }

}  // namespace db
