#pragma once
// The text-control tests' Qt application (the shared one of every Qt test
// program) and temporary directory.
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace txtest {

using TempDir = testsupport::TempDir;

}  // namespace txtest
